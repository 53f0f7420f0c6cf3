#pragma once

#include "dumpwin/Document.h"

#include <QAbstractScrollArea>
#include <cstddef>
#include <memory>
#include <vector>

class QAction;

namespace kavrel::dumpwin {

// A change of the message's bytes the user asks for: `remove` bytes at `at` replaced by
// `insert`, and where the caret goes once it is made.
struct EditWish {
    std::size_t at = 0;
    std::size_t remove = 0;
    std::vector<std::uint8_t> insert;
    std::size_t caret = 0;
    bool lowNibble = false; // the next digit typed goes into the low half of the byte
    bool typing = false;    // a key typed over or into the bytes (not Delete/Backspace)
};

// One message of a document in hex, sixteen bytes a line with the offset in front and the
// bytes as ASCII behind. Only the lines in view are made into text when painting, so a
// message of any size shows at once. Covered bytes are shaded, checksum bytes bold, underlined
// and tinted. The user selects bytes with the mouse (in either column) or with Shift and the
// arrow keys; the view keeps the document alive and reads the record by its index, so a load
// that grows the document never leaves it pointing at moved bytes.
//
// While editable, a hex digit typed in the hex column writes the half of the byte at the
// caret that is due (high, then low, then the caret moves on), a character typed in the ASCII
// column writes the whole byte; in insert mode (Insert toggles it) a new byte goes in before
// the caret instead. Delete and Backspace take out the selected bytes, or the byte after or
// before the caret. The view changes no byte itself: it asks.
//
// Event contract: SelectionChanged is emitted after every change of the selected bytes, by
// the user or by SelectBytes; SetMessage and Clear drop the selection and emit it once when
// there was one. EditWanted is emitted for each key that would change bytes, before anything
// changed; the receiver makes the change (or refuses it) and places the caret with SetCaret.
// InsertModeChanged follows every toggle. Tab and Shift+Tab move the focus on; every other
// key the view does not use (Ctrl+C, Ctrl+Z among them) goes to the window's shortcuts.
class HexView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kBytesPerLine = 16;

    enum class Mark { None, Covered, Checksum };
    struct Range {
        std::size_t first = 0;
        std::size_t last = 0; // inclusive
    };

    using EditWish = dumpwin::EditWish;

    explicit HexView(QWidget* parent = nullptr);

    // Shows record `record` of `document` with its covered ranges and checksum fields marked;
    // the message on show already keeps its selection and scroll position.
    void SetMessage(std::shared_ptr<const Document> document, std::size_t record,
                    std::vector<Range> covered, std::vector<Range> checksums);
    void Clear();
    bool HasMessage() const { return document_ != nullptr; }

    std::size_t ByteCount() const;
    const std::uint8_t* Bytes() const; // null without a message
    Mark MarkAt(std::size_t byte) const;

    // The selected bytes as [first, first + count); count 0 when nothing is selected.
    std::size_t SelectionStart() const;
    std::size_t SelectionCount() const;
    void SelectBytes(std::size_t first, std::size_t count);
    void SelectAll();
    std::size_t CaretByte() const { return caret_; }

    void SetEditable(bool on);
    bool Editable() const { return editable_; }
    bool InsertMode() const { return insert_; }
    void SetInsertMode(bool on);
    // The caret is in the ASCII column: characters typed there write bytes.
    bool AsciiSide() const { return asciiSide_; }
    void SetAsciiSide(bool on);
    bool LowNibble() const { return lowNibble_; }
    // Places the caret after an edit, nothing selected; scrolls it into view.
    void SetCaret(std::size_t caret, bool lowNibble);

    int LineCount() const;
    // The line as it is painted: "    0  F0 41 10 ...  .A.." (offset, hex, ASCII).
    QString LineText(int line) const;
    // The whole text, lines joined by line ends: what screen readers read, made on request.
    QString Text(int from = 0, int to = -1) const;
    int TextLength() const;
    // Where a byte's hex digits or ASCII character are painted, in viewport coordinates.
    QRect HexRect(std::size_t byte) const;
    QRect AsciiRect(std::size_t byte) const;
    void ScrollToByte(std::size_t byte);
    // Lines made into text by the last paint: the visible ones only.
    int LinesPaintedLast() const { return linesPainted_; }

    // The entries of the view's context menu (Copy, Select all...).
    void SetContextActions(const QList<QAction*>& actions) { contextActions_ = actions; }

    // The text offset of a byte's first hex digit, and the byte at a text offset.
    int TextOffsetOf(std::size_t byte) const;
    std::size_t ByteAtTextOffset(int offset) const;

signals:
    void SelectionChanged();
    void EditWanted(const kavrel::dumpwin::EditWish& wish);
    void InsertModeChanged(bool on);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    int OffsetDigits() const;
    int LineChars() const;   // without the line end
    int HexColumn() const;   // first character of the hex bytes
    int AsciiColumn() const; // first character of the ASCII column
    int CharWidth() const;
    int LineHeight() const;
    int VisibleLines() const;
    void UpdateScrollBars();
    // The byte under a viewport point, clamped into the message.
    std::size_t ByteAt(const QPoint& p) const;
    void MoveCaret(std::ptrdiff_t by, bool extend);
    void PlaceCaret(std::size_t caret, bool extend);
    void SetSelection(std::size_t anchor, std::size_t caret);
    // An edit key: true when it was one (and EditWanted was emitted or the key refused).
    bool EditKey(QKeyEvent* e);

    std::shared_ptr<const Document> document_;
    std::size_t record_ = 0;
    std::vector<Range> covered_;   // sorted, merged
    std::vector<Range> checksums_; // sorted, merged
    // Caret between bytes (0..size); the selection is [min(anchor, caret), max(...)).
    std::size_t anchor_ = 0;
    std::size_t caret_ = 0;
    std::size_t pressByte_ = 0;
    bool dragging_ = false;
    bool editable_ = false;
    bool insert_ = false;
    bool asciiSide_ = false;
    bool lowNibble_ = false;
    int linesPainted_ = 0;
    QList<QAction*> contextActions_;
};

} // namespace kavrel::dumpwin
