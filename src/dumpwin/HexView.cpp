/*
 * Draws one message of a document as lines of decimal offset, hex digits and ASCII, and turns keys
 * and mouse into a caret, a selection and requests to edit. The view never changes bytes itself:
 * EditKey describes the change in an EditWish and emits it, and the receiver edits the document
 * and puts the caret back with SetCaret. Anchor and caret are the shared state behind painting,
 * selection, typing and accessibility. Text, painting and hit testing take their columns from the
 * same few functions, so these must change together. Scroll bar ranges depend on message size,
 * font and viewport and are set anew in UpdateScrollBars.
 */
#include "dumpwin/HexView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace kavrel::dumpwin {

namespace {

const char kDigits[] = "0123456789ABCDEF";
constexpr int kMargin = 4; // pixels left of the text

const QColor kCoveredFill(0xCF, 0xE3, 0xFF);
const QColor kChecksumFill(0xFF, 0xC8, 0x50);

// Sorted, with overlapping or touching ranges joined, so that a binary search finds a byte.
std::vector<HexView::Range> Merged(std::vector<HexView::Range> ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](const HexView::Range& a, const HexView::Range& b) { return a.first < b.first; });
    std::vector<HexView::Range> out;
    for (const HexView::Range& r : ranges) {
        // A range holds both its ends, so first beyond last means an empty one.
        if (r.first > r.last)
            continue;
        // The + 1 joins ranges that touch: 2 to 5 and 6 to 8 become 2 to 8. The max below keeps 2
        // to 9 whole when 3 to 4 follows it.
        if (!out.empty() && r.first <= out.back().last + 1)
            out.back().last = std::max(out.back().last, r.last);
        else
            out.push_back(r);
    }
    return out;
}

// Needs ranges from Merged. The one range that can hold the byte is the last that starts at or
// before it: with 2 to 8 and 12 to 13, byte 9 leads to 2 to 8, which ends too early, so the answer
// is no.
bool Contains(const std::vector<HexView::Range>& ranges, std::size_t byte) {
    const auto after =
        std::upper_bound(ranges.begin(), ranges.end(), byte,
                         [](std::size_t b, const HexView::Range& r) { return b < r.first; });
    return after != ranges.begin() && std::prev(after)->last >= byte;
}

QChar AsciiOf(std::uint8_t b) {
    return b >= 0x20 && b < 0x7F ? QLatin1Char(static_cast<char>(b)) : QLatin1Char('.');
}

// What screen readers get: the view's text, read a range at a time, with the caret and the
// selection mapped onto it.
class HexViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit HexViewAccessible(HexView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    // The cast to the text interface must come before the pointer turns into void*, because with
    // two base classes the addresses differ.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        // Limited to 4096 characters, so asking for the value of a large message does not build
        // all its lines. The rest can be read through text(start, end).
        if (t == QAccessible::Value)
            return View()->Text(0, std::min(View()->TextLength(), 4096));
        return QAccessibleWidget::text(t);
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || View()->SelectionCount() == 0)
            return;
        // The end is behind the second digit of the last byte. With five offset digits the hex
        // column is 7, so bytes 3 and 4 of the first line give 16 to 21.
        const std::size_t first = View()->SelectionStart();
        *start = View()->TextOffsetOf(first);
        *end = View()->TextOffsetOf(first + View()->SelectionCount() - 1) + 2;
    }
    int selectionCount() const override { return View()->SelectionCount() > 0 ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { View()->SelectBytes(View()->CaretByte(), 0); }
    void setSelection(int, int start, int end) override {
        const std::size_t first = View()->ByteAtTextOffset(std::min(start, end));
        // The end offset is exclusive, hence the - 1. Offsets 16 to 21 in the example of
        // selection() lead back to bytes 3 and 4.
        const std::size_t last = View()->ByteAtTextOffset(std::max(start, end) - 1);
        View()->SelectBytes(first, last >= first ? last - first + 1 : 0);
    }
    int cursorPosition() const override {
        // A caret behind the last byte is reported just after that byte's digits. When the last
        // line is full, TextOffsetOf(caret) would point into a line that does not exist.
        const std::size_t caret = View()->CaretByte();
        return caret >= View()->ByteCount() && caret > 0 ? View()->TextOffsetOf(caret - 1) + 2
                                                         : View()->TextOffsetOf(caret);
    }
    void setCursorPosition(int position) override {
        View()->SelectBytes(View()->ByteAtTextOffset(position), 0);
    }
    QString text(int start, int end) const override { return View()->Text(start, end); }
    int characterCount() const override { return View()->TextLength(); }
    // Gives the whole two-digit cell of the byte in screen coordinates, also for an offset in the
    // ASCII column.
    QRect characterRect(int offset) const override {
        const QRect r = View()->HexRect(View()->ByteAtTextOffset(offset));
        return QRect(View()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int start, int) override {
        View()->ScrollToByte(View()->ByteAtTextOffset(start));
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

private:
    // The constructor accepts nothing but a HexView, so the cast holds.
    HexView* View() const { return static_cast<HexView*>(widget()); }
};

// Null for other objects lets Qt go on to the other factories.
QAccessibleInterface* HexViewFactory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<HexView*>(object))
        return new HexViewAccessible(view);
    return nullptr;
}

} // namespace

HexView::HexView(QWidget* parent) : QAbstractScrollArea(parent) {
    // A static local is initialised once, so the factory is installed with the first view and not
    // again for later ones.
    static const bool factory = [] {
        QAccessible::installFactory(&HexViewFactory);
        return true;
    }();
    Q_UNUSED(factory);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void HexView::SetMessage(std::shared_ptr<const Document> document, std::size_t record,
                         std::vector<Range> covered, std::vector<Range> checksums) {
    // The same message again (its row moved in a sort): selection and place stay.
    if (document == document_ && record == record_ && document_) {
        covered_ = Merged(std::move(covered));
        checksums_ = Merged(std::move(checksums));
        viewport()->update();
        return;
    }
    // Taken before the caret is reset. The fields are set directly here and not through
    // SetSelection, so the signal has to be sent by hand, last, when listeners see the new
    // message.
    const bool hadSelection = SelectionCount() > 0;
    document_ = std::move(document);
    record_ = record;
    covered_ = Merged(std::move(covered));
    checksums_ = Merged(std::move(checksums));
    anchor_ = caret_ = 0;
    lowNibble_ = false;
    dragging_ = false;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    UpdateScrollBars();
    viewport()->update();
    if (hadSelection)
        emit SelectionChanged();
}

void HexView::Clear() {
    const bool hadSelection = SelectionCount() > 0;
    // Without a document ByteCount is 0 and Bytes null, which the other methods treat as an empty
    // view.
    document_.reset();
    covered_.clear();
    checksums_.clear();
    anchor_ = caret_ = 0;
    UpdateScrollBars();
    viewport()->update();
    if (hadSelection)
        emit SelectionChanged();
}

// No document and a record past the end of the list both count as an empty message.
std::size_t HexView::ByteCount() const {
    if (!document_ || record_ >= document_->records.size())
        return 0;
    return document_->records[record_].size;
}

const std::uint8_t* HexView::Bytes() const {
    if (!document_ || record_ >= document_->records.size())
        return nullptr;
    return document_->Bytes(document_->records[record_]);
}

HexView::Mark HexView::MarkAt(std::size_t byte) const {
    // Asked first, so a checksum byte that also lies in a covered range shows as a checksum.
    if (Contains(checksums_, byte))
        return Mark::Checksum;
    if (Contains(covered_, byte))
        return Mark::Covered;
    return Mark::None;
}

// The selection runs from the lower of anchor and caret up to, but not including, the higher.
// Anchor 8 and caret 5 select bytes 5, 6 and 7.
std::size_t HexView::SelectionStart() const {
    return std::min(anchor_, caret_);
}

std::size_t HexView::SelectionCount() const {
    return std::max(anchor_, caret_) - std::min(anchor_, caret_);
}

void HexView::SelectBytes(std::size_t first, std::size_t count) {
    const std::size_t size = ByteCount();
    // first is limited before count, or size - first could wrap round. In a message of 20 bytes, 5
    // bytes from 18 become 2.
    first = std::min(first, size);
    count = std::min(count, size - first);
    SetSelection(first, first + count);
    // The caret stands one behind the last byte selected. Scrolling to it would go a line too far
    // when the selection ends at the end of a line.
    ScrollToByte(caret_ > 0 && count > 0 ? caret_ - 1 : caret_);
}

void HexView::SelectAll() {
    // Does not scroll, so the part on show stays where it is.
    SetSelection(0, ByteCount());
}

void HexView::SetEditable(bool on) {
    if (editable_ == on)
        return;
    editable_ = on;
    // A byte half typed is given up: the next digit is a first digit again.
    lowNibble_ = false;
    viewport()->update();
}

void HexView::SetInsertMode(bool on) {
    if (insert_ == on)
        return;
    insert_ = on;
    lowNibble_ = false;
    viewport()->update();
    emit InsertModeChanged(on);
}

void HexView::SetAsciiSide(bool on) {
    asciiSide_ = on;
    lowNibble_ = false;
    viewport()->update();
}

void HexView::SetCaret(std::size_t caret, bool lowNibble) {
    caret = std::min(caret, ByteCount());
    SetSelection(caret, caret);
    // At the end of the message there is no byte to finish, so the next digit is a first one.
    lowNibble_ = lowNibble && caret < ByteCount();
    // At the end the last byte is scrolled to, as a full last line has no line below it.
    ScrollToByte(caret > 0 && caret == ByteCount() ? caret - 1 : caret);
    viewport()->update();
}

// Returns true when the key was taken, even if the receiver then refuses the edit. False leaves
// the key to keyPressEvent for moving the caret.
bool HexView::EditKey(QKeyEvent* e) {
    // Shift is not in the list, because capitals and many signs need it.
    if (!editable_ || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    const std::size_t size = ByteCount();
    const std::size_t first = SelectionStart(), count = SelectionCount();
    EditWish wish;
    switch (e->key()) {
    case Qt::Key_Insert:
        SetInsertMode(!insert_);
        return true;
    case Qt::Key_Delete:
        // A selection goes whole. Without one, Delete takes the byte at the caret, and at the end
        // it removes nothing.
        wish.at = count > 0 ? first : caret_;
        wish.remove = count > 0 ? count : (caret_ < size ? 1 : 0);
        wish.caret = wish.at;
        break;
    case Qt::Key_Backspace:
        // Without a selection Backspace takes the byte before the caret; at byte 0 there is none,
        // so the wish is empty.
        wish.at = count > 0 ? first : (caret_ > 0 ? caret_ - 1 : 0);
        wish.remove = count > 0 ? count : (caret_ > 0 ? 1 : 0);
        wish.caret = wish.at;
        break;
    default: {
        const QString text = e->text();
        // Keys without a single printable character, such as the arrows, are not typing.
        if (text.size() != 1 || !text[0].isPrint())
            return false;
        const char16_t c = text[0].unicode();
        const std::size_t at = count > 0 ? first : caret_;
        const std::uint8_t* bytes = Bytes();
        wish.typing = true;
        if (asciiSide_) {
            // What the ASCII column can show: a printable character of 7 bits.
            if (c < 0x20 || c > 0x7E)
                return false;
            wish.at = at;
            wish.remove = count > 0 ? count : (insert_ ? 0 : 1);
            wish.insert = {static_cast<std::uint8_t>(c)};
            wish.caret = at + 1;
            break;
        }
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return false;
        const auto d = static_cast<std::uint8_t>(digit);
        if (count == 0 && lowNibble_ && caret_ < size) {
            // The second digit of the byte begun.
            wish.at = caret_;
            wish.remove = 1;
            // Keeps the high digit: typing 5 on a begun A0 gives A5.
            wish.insert = {static_cast<std::uint8_t>((bytes[caret_] & 0xF0) | d)};
            wish.caret = caret_ + 1;
        } else if (count > 0 || insert_) {
            wish.at = at;
            wish.remove = count;
            // Typing replaces the selection with, or inserts, a byte holding the first digit and a
            // low 0. The caret stays on it with lowNibble set, so 4 then 1 gives 40, then 41
            // through the branch above, in insert mode too.
            wish.insert = {static_cast<std::uint8_t>(d << 4)};
            wish.caret = at;
            wish.lowNibble = true;
        } else {
            wish.at = at;
            wish.remove = at < size ? 1 : 0;
            // Overwriting keeps the old low digit until the second key: A on 3C gives AC. At the
            // end of the message there is no old byte, so one is added with a low 0.
            const std::uint8_t low = at < size ? static_cast<std::uint8_t>(bytes[at] & 0x0F) : 0;
            wish.insert = {static_cast<std::uint8_t>((d << 4) | low)};
            wish.caret = at;
            wish.lowNibble = true;
        }
    }
    }
    // A directly connected receiver may edit the document before this returns, so the bytes
    // pointer must not be used after it.
    emit EditWanted(wish);
    return true;
}

void HexView::SetSelection(std::size_t anchor, std::size_t caret) {
    const std::size_t oldStart = SelectionStart(), oldCount = SelectionCount();
    anchor_ = anchor;
    caret_ = caret;
    viewport()->update();
    // Moving the caret with nothing selected also changes the start and so sends the signal.
    // Swapping the two ends over the same bytes does not.
    if (oldStart != SelectionStart() || oldCount != SelectionCount())
        emit SelectionChanged();
}

int HexView::LineCount() const {
    const std::size_t size = ByteCount();
    // Rounds up: a full line of bytes is one line, one byte more makes two, and an empty message
    // has none.
    return static_cast<int>((size + kBytesPerLine - 1) / kBytesPerLine);
}

int HexView::OffsetDigits() const {
    int digits = 1;
    // Counts the digits of the last byte's offset. 123456 bytes end at 123455, which needs 6;
    // short messages still get 5, so the columns stay put.
    for (std::size_t last = ByteCount() > 0 ? ByteCount() - 1 : 0; last >= 10; last /= 10)
        ++digits;
    return std::max(5, digits);
}

int HexView::HexColumn() const {
    return OffsetDigits() + 2;
}

int HexView::AsciiColumn() const {
    // Three characters a byte less the space after the last one, then a gap of two.
    return HexColumn() + 3 * kBytesPerLine - 1 + 2;
}

int HexView::LineChars() const {
    return AsciiColumn() + kBytesPerLine;
}

QString HexView::LineText(int line) const {
    const std::size_t size = ByteCount();
    const std::uint8_t* bytes = Bytes();
    if (!bytes || line < 0 || line >= LineCount())
        return {};
    const std::size_t first = static_cast<std::size_t>(line) * kBytesPerLine;
    const std::size_t end = std::min(size, first + kBytesPerLine);
    // Starts as all spaces, so the gaps are in place and a short line keeps its ASCII part in the
    // right column.
    QString s(LineChars(), QLatin1Char(' '));
    const QString offset = QString::number(first);
    const int digits = OffsetDigits();
    // Aligned to the right: with five digits, offset 48 fills places 3 and 4.
    for (int i = 0; i < offset.size(); ++i)
        s[digits - static_cast<int>(offset.size()) + i] = offset[i];
    const int hex = HexColumn(), ascii = AsciiColumn();
    for (std::size_t i = first; i < end; ++i) {
        const int col = static_cast<int>(i - first);
        s[hex + 3 * col] = QLatin1Char(kDigits[bytes[i] >> 4]);
        s[hex + 3 * col + 1] = QLatin1Char(kDigits[bytes[i] & 15]);
        s[ascii + col] = AsciiOf(bytes[i]);
    }
    if (end < first + kBytesPerLine) // a short last line ends with its last character
        s.truncate(ascii + static_cast<int>(end - first));
    return s;
}

int HexView::TextLength() const {
    const int lines = LineCount();
    if (lines == 0)
        return 0;
    const std::size_t lastBytes = ByteCount() - static_cast<std::size_t>(lines - 1) * kBytesPerLine;
    // Has to agree with Text: full lines count a line feed each, while the last line ends with its
    // last character and has none.
    return (lines - 1) * (LineChars() + 1) + AsciiColumn() + static_cast<int>(lastBytes);
}

QString HexView::Text(int from, int to) const {
    const int length = TextLength();
    // A negative end means up to the end of the text.
    if (to < 0 || to > length)
        to = length;
    from = std::clamp(from, 0, to);
    QString out;
    const int stride = LineChars() + 1;
    // Starts at the line that holds from and stops at to, so a reader asking for a short range
    // does not build the whole text.
    for (int line = from / stride; line < LineCount() && line * stride < to; ++line) {
        const QString text = LineText(line) + QLatin1Char('\n');
        const int lineStart = line * stride;
        const int a = std::max(from, lineStart) - lineStart;
        const int b = std::min(to, lineStart + static_cast<int>(text.size())) - lineStart;
        out += text.mid(a, b - a);
    }
    return out;
}

int HexView::TextOffsetOf(std::size_t byte) const {
    const int line = static_cast<int>(byte / kBytesPerLine);
    // The + 1 is the line feed. ByteAtTextOffset leads back from here, so both must use the same
    // line length.
    return line * (LineChars() + 1) + HexColumn() + 3 * static_cast<int>(byte % kBytesPerLine);
}

std::size_t HexView::ByteAtTextOffset(int offset) const {
    const std::size_t size = ByteCount();
    if (size == 0 || offset <= 0)
        return 0;
    const int stride = LineChars() + 1;
    const int line = offset / stride;
    const int col = offset % stride;
    int inLine = 0;
    // Offsets in the decimal column give the first byte of the line. The space after a byte's
    // digits belongs to that byte: with the hex column at 7, place 9 is still byte 0. A line feed
    // gives the last byte.
    if (col >= AsciiColumn())
        inLine = std::min(col - AsciiColumn(), kBytesPerLine - 1);
    else if (col >= HexColumn())
        inLine = std::min((col - HexColumn()) / 3, kBytesPerLine - 1);
    const std::size_t byte =
        static_cast<std::size_t>(line) * kBytesPerLine + static_cast<std::size_t>(inLine);
    // May return size itself, one behind the last byte, unlike ByteAt.
    return std::min(byte, size);
}

int HexView::CharWidth() const {
    // Columns are multiples of the width of one digit, so the layout expects a fixed-width font.
    // At least 1, because ByteAt divides by it.
    return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0')));
}

int HexView::LineHeight() const {
    return std::max(1, fontMetrics().lineSpacing());
}

int HexView::VisibleLines() const {
    // Counts full lines, so a line cut off at the bottom is not taken as visible.
    return std::max(1, viewport()->height() / LineHeight());
}

QRect HexView::HexRect(std::size_t byte) const {
    // In viewport coordinates, so a byte scrolled out above gets a negative top.
    const int line = static_cast<int>(byte / kBytesPerLine) - verticalScrollBar()->value();
    const int col = HexColumn() + 3 * static_cast<int>(byte % kBytesPerLine);
    return QRect(kMargin + col * CharWidth() - horizontalScrollBar()->value(), line * LineHeight(),
                 2 * CharWidth(), LineHeight());
}

QRect HexView::AsciiRect(std::size_t byte) const {
    const int line = static_cast<int>(byte / kBytesPerLine) - verticalScrollBar()->value();
    const int col = AsciiColumn() + static_cast<int>(byte % kBytesPerLine);
    return QRect(kMargin + col * CharWidth() - horizontalScrollBar()->value(), line * LineHeight(),
                 CharWidth(), LineHeight());
}

void HexView::UpdateScrollBars() {
    const int lines = LineCount();
    const int visible = VisibleLines();
    // The last line stops at the bottom of the view. Qt moves the current value into the new range
    // if it falls outside.
    verticalScrollBar()->setRange(0, std::max(0, lines - visible));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    const int width = 2 * kMargin + LineChars() * CharWidth();
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(CharWidth());
}

void HexView::ScrollToByte(std::size_t byte) {
    const int line = static_cast<int>(std::min(byte, ByteCount()) / kBytesPerLine);
    const int top = verticalScrollBar()->value();
    if (line < top)
        verticalScrollBar()->setValue(line);
    else if (line >= top + VisibleLines())
        verticalScrollBar()->setValue(line - VisibleLines() + 1);
}

void HexView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    linesPainted_ = 0;
    const std::uint8_t* bytes = Bytes();
    if (!bytes)
        return;
    const std::size_t size = ByteCount();
    const int lh = LineHeight(), cw = CharWidth();
    const int ascent = fontMetrics().ascent();
    const int top = verticalScrollBar()->value();
    // One more than the full lines, for the line cut off at the bottom.
    const int shown = viewport()->height() / lh + 1;
    const int x0 = kMargin - horizontalScrollBar()->value();
    const std::size_t selFirst = SelectionStart();
    const std::size_t selEnd = selFirst + SelectionCount();
    const QPalette& pal = palette();
    QFont bold = font();
    bold.setBold(true);
    bold.setUnderline(true);
    QColor dim = pal.color(QPalette::Text);
    dim.setAlphaF(0.55f);
    for (int k = 0; k < shown && top + k < LineCount(); ++k) {
        const int line = top + k;
        const QString text = LineText(line);
        ++linesPainted_;
        const int y = k * lh;
        p.setPen(dim);
        p.setFont(font());
        p.drawText(x0, y + ascent, text.left(OffsetDigits()));
        const std::size_t first = static_cast<std::size_t>(line) * kBytesPerLine;
        const std::size_t end = std::min(size, first + kBytesPerLine);
        for (std::size_t i = first; i < end; ++i) {
            const int col = static_cast<int>(i - first);
            const Mark mark = MarkAt(i);
            // The selection goes before the marks: a selected byte joins to a selected neighbour,
            // a marked one to an unselected neighbour with the same mark. The last byte of a line
            // does not join.
            const bool selected = i >= selFirst && i < selEnd;
            // A run of marked or selected bytes is filled across the spaces between them.
            const bool joinNext =
                i + 1 < end && (selected ? (i + 1 < selEnd)
                                         : (!(i + 1 >= selFirst && i + 1 < selEnd) &&
                                            mark != Mark::None && MarkAt(i + 1) == mark));
            const int hx = x0 + (HexColumn() + 3 * col) * cw;
            const int ax = x0 + (AsciiColumn() + col) * cw;
            QColor fill;
            QColor ink = pal.color(QPalette::Text);
            if (selected) {
                fill = pal.color(QPalette::Highlight);
                ink = pal.color(QPalette::HighlightedText);
            } else if (mark == Mark::Checksum) {
                fill = kChecksumFill;
                ink = Qt::black;
            } else if (mark == Mark::Covered) {
                fill = kCoveredFill;
                ink = Qt::black;
            }
            if (fill.isValid()) {
                // Three characters wide takes in the space before the next byte; two covers just
                // the digits.
                p.fillRect(QRect(hx, y, (joinNext ? 3 : 2) * cw, lh), fill);
                p.fillRect(QRect(ax, y, cw, lh), fill);
            }
            p.setPen(ink);
            p.setFont(mark == Mark::Checksum ? bold : font());
            p.drawText(hx, y + ascent, text.mid(HexColumn() + 3 * col, 2));
            // The bold font is for the digits of a checksum; its ASCII character is drawn plain.
            p.setFont(font());
            p.drawText(ax, y + ascent, text.mid(AsciiColumn() + col, 1));
        }
    }
    // The caret, while the view has the focus: a line before the byte it stands in front of;
    // when typing overwrites, a box around the digit (or character) the next key writes.
    if (hasFocus() && SelectionCount() == 0) {
        // A caret at the end has no cell of its own, so the last byte's is used and the line below
        // is drawn at its right edge.
        const std::size_t at = std::min(caret_, size > 0 ? size - 1 : 0);
        const QRect r = asciiSide_ ? AsciiRect(at) : HexRect(at);
        p.setPen(pal.color(QPalette::Text));
        if (editable_ && !insert_ && caret_ < size) {
            const int x = r.left() + (!asciiSide_ && lowNibble_ ? cw : 0);
            p.drawRect(QRect(x, r.top(), cw, r.height() - 1));
        } else {
            int x = caret_ >= size ? r.right() + 1 : r.left();
            // With a byte begun, the line stands between its two digits.
            if (lowNibble_ && !asciiSide_)
                x += cw;
            p.drawLine(x, r.top() + 1, x, r.bottom() - 1);
        }
    }
}

void HexView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    UpdateScrollBars();
}

void HexView::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    // Character width and line height follow the font, and with them both scroll ranges.
    if (e->type() == QEvent::FontChange)
        UpdateScrollBars();
}

std::size_t HexView::ByteAt(const QPoint& pos) const {
    const std::size_t size = ByteCount();
    if (size == 0)
        return 0;
    const int cw = CharWidth();
    const int line = std::max(0, pos.y() / LineHeight() + verticalScrollBar()->value());
    const int x = pos.x() + horizontalScrollBar()->value() - kMargin;
    int col = 0;
    if (x >= (AsciiColumn() - 1) * cw)
        col = (x - AsciiColumn() * cw) / cw;
    else
        col = (x - HexColumn() * cw + cw / 2) / (3 * cw);
    col = std::clamp(col, 0, kBytesPerLine - 1);
    const std::size_t byte =
        static_cast<std::size_t>(line) * kBytesPerLine + static_cast<std::size_t>(col);
    // Gives an existing byte even for a point below or behind the last one.
    return std::min(byte, size - 1);
}

void HexView::PlaceCaret(std::size_t caret, bool extend) {
    caret = std::min(caret, ByteCount());
    // Extending keeps the anchor, so the selection grows or shrinks from where it began.
    SetSelection(extend ? anchor_ : caret, caret);
    ScrollToByte(caret > 0 && caret == ByteCount() ? caret - 1 : caret);
}

void HexView::MoveCaret(std::ptrdiff_t by, bool extend) {
    // Signed, so moving up from the first line stops at 0 and does not wrap to a huge offset.
    const auto caret = static_cast<std::ptrdiff_t>(caret_) + by;
    PlaceCaret(static_cast<std::size_t>(
                   std::clamp<std::ptrdiff_t>(caret, 0, static_cast<std::ptrdiff_t>(ByteCount()))),
               extend);
}

void HexView::keyPressEvent(QKeyEvent* e) {
    if (ByteCount() == 0) {
        // An ignored key goes on to the parent widget.
        e->ignore();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    if (EditKey(e))
        return;
    // A key that EditKey did not take ends a half-typed byte, so the next digit is a first digit.
    lowNibble_ = false;
    const bool extend = e->modifiers().testFlag(Qt::ShiftModifier);
    const bool ctrl = e->modifiers().testFlag(Qt::ControlModifier);
    const auto line = static_cast<std::ptrdiff_t>(kBytesPerLine);
    const auto page = static_cast<std::ptrdiff_t>(VisibleLines()) * line;
    const std::size_t inLine = caret_ % kBytesPerLine;
    switch (e->key()) {
    case Qt::Key_Left:
        MoveCaret(-1, extend);
        return;
    case Qt::Key_Right:
        MoveCaret(1, extend);
        return;
    case Qt::Key_Up:
        MoveCaret(-line, extend);
        return;
    case Qt::Key_Down:
        MoveCaret(line, extend);
        return;
    case Qt::Key_PageUp:
        MoveCaret(-page, extend);
        return;
    case Qt::Key_PageDown:
        MoveCaret(page, extend);
        return;
    case Qt::Key_Home:
        PlaceCaret(ctrl ? 0 : caret_ - inLine, extend);
        return;
    case Qt::Key_End:
        // The caret goes behind the last byte of the line, so that Shift+End selects that byte
        // too. On a short last line PlaceCaret cuts this to the end of the message.
        PlaceCaret(ctrl ? ByteCount() : caret_ - inLine + kBytesPerLine, extend);
        return;
    default:
        e->ignore();
    }
}

void HexView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || ByteCount() == 0) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    const std::size_t byte = ByteAt(e->position().toPoint());
    // The column pressed is the one typing writes in.
    const int x = e->position().toPoint().x() + horizontalScrollBar()->value() - kMargin;
    // The same limit as in ByteAt, so the byte found and the side typed in agree.
    asciiSide_ = x >= (AsciiColumn() - 1) * CharWidth();
    lowNibble_ = false;
    if (e->modifiers().testFlag(Qt::ShiftModifier)) {
        // The far end of the selection becomes the anchor. With bytes 5 to 7 selected, a press on
        // 10 selects 5 to 10, and one on 2 selects 2 to 7.
        const std::size_t start = SelectionStart();
        SetSelection(byte < start ? start + SelectionCount() : start,
                     byte < start ? byte : byte + 1);
    } else {
        SetSelection(byte, byte);
    }
    // A drag measures from this byte, after a press with Shift as well.
    pressByte_ = byte;
    dragging_ = true;
}

void HexView::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_ || !(e->buttons() & Qt::LeftButton))
        return;
    const QPoint pos = e->position().toPoint();
    // Scrolled before ByteAt, so the byte found is the one under the mouse after scrolling. Each
    // move outside the view scrolls one line.
    if (pos.y() < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
    else if (pos.y() > viewport()->height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    // Pressed at 5 and dragged to 8, the anchor is 5 and the caret 9. Pressed at 8 and dragged to
    // 5, the anchor is 9 and the caret 5. Both select 5 to 8.
    const std::size_t byte = ByteAt(pos);
    // The byte pressed and the byte under the mouse are both selected.
    if (byte >= pressByte_)
        SetSelection(pressByte_, byte + 1);
    else
        SetSelection(pressByte_ + 1, byte);
}

void HexView::mouseReleaseEvent(QMouseEvent* e) {
    dragging_ = false;
    QAbstractScrollArea::mouseReleaseEvent(e);
}

void HexView::contextMenuEvent(QContextMenuEvent* e) {
    if (contextActions_.isEmpty())
        return;
    QMenu menu(this);
    // The menu does not own these actions, so they outlive it and can be shown again.
    menu.addActions(contextActions_);
    menu.exec(e->globalPos());
}

void HexView::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    // The caret is painted only with the focus, so gaining or losing it needs a repaint.
    viewport()->update();
}

void HexView::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

} // namespace kavrel::dumpwin
