#include "toolkit/Edit.h"

#include "text/IntText.h"
#include "toolkit/Dispatch.h"
#include "toolkit/Keys.h"
#include "toolkit/QtText.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaMethod>
#include <QPointer>
#include <QScopedValueRollback>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <utility>

namespace kavrel::tk {

namespace {

// Remembers the window each key's last press went to, for every widget of the program. A
// message box that closes on the press of Enter or Esc leaves the release to the field that
// had the focus before it; that release is no key-up of the field's.
class PressedIn : public QObject {
public:
    static PressedIn& Get() {
        static PressedIn* tracker = [] {
            auto* t = new PressedIn(qApp);
            qApp->installEventFilter(t);
            return t;
        }();
        return *tracker;
    }
    // Forgets the key; true when its press went to a window other than `window`.
    bool ReleasedFrom(int key, const QWidget* window) {
        const auto at = windows_.find(key);
        if (at == windows_.end())
            return false;
        const bool elsewhere = at->second.data() != window;
        windows_.erase(at);
        return elsewhere;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && watched->isWidgetType()) {
            const auto* key = static_cast<QKeyEvent*>(e);
            if (!key->isAutoRepeat())
                windows_[key->key()] = static_cast<QWidget*>(watched)->window();
        }
        return false;
    }

private:
    using QObject::QObject;
    std::unordered_map<int, QPointer<QWidget>> windows_;
};

// Characters the field acts on when they reach it from the keyboard.
bool ActsOn(char c) {
    switch (c) {
    case 1:
    case 3:
    case 8:
    case 22:
    case 24:
    case 26:
        return true;
    default:
        return static_cast<unsigned char>(c) >= 32;
    }
}

// Edits touching more characters than this replace the whole text instead, which Qt does
// not record character by character.
constexpr qsizetype kLargeEdit = 4096;
// Qt's history is dropped once it holds about this many records (some 24 bytes each).
constexpr qsizetype kQtRecordLimit = 1 << 15;
// Qt lays out and shapes the whole line on every change and every paint, some 0.3 µs a
// character: a longer text is shown by its start only (kShownOfLong characters).
constexpr qsizetype kLongText = 1 << 16;
constexpr qsizetype kShownOfLong = 4096;

} // namespace

Edit::Edit(QWidget* parent) : QLineEdit(parent) {
    PressedIn::Get(); // watching presses from the first field on
    // The limit is ours (typing and paste only); Qt's default of 32767 would cut long dumps.
    QLineEdit::setMaxLength(std::numeric_limits<int>::max());
    // A drop would insert text past the limit and the capitals rule.
    setAcceptDrops(false);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& now) {
        if (settingText_)
            return;
        QtEdited(now);
        if (OnChange)
            Dispatch(OnChange);
    });
    // Qt reports the new text before the new selection, so an edit still sees the old one.
    connect(this, &QLineEdit::selectionChanged, this, [this] {
        wholeSelected_ =
            hasSelectedText() && selectionStart() == 0 && selectionLength() == text().size();
    });
}

std::string Edit::Text() const {
    return FromQt(WholeText());
}

QString Edit::WholeText() const {
    return long_.isEmpty() ? text() : long_;
}

// Puts a text into the widget, a long one by its start; the caller holds settingText_.
void Edit::Show(const QString& whole) {
    if (whole.size() > kLongText) {
        long_ = whole;
        QLineEdit::setText(whole.left(kShownOfLong));
    } else {
        long_.clear();
        QLineEdit::setText(whole);
    }
    shown_ = text();
}

void Edit::SetText(const std::string& newText) {
    if (newText == Text())
        return;
    {
        const QScopedValueRollback<bool> guard(settingText_, true);
        Show(ToQt(newText));
    }
    // A text written by the program ends the undo history, as Qt's setText ends its own.
    lastText_ = WholeText();
    undoText_.clear();
    canUndo_ = false;
    qtRecords_ = 0;
    if (OnChange)
        OnChange();
}

void Edit::SetMaxLength(int length) {
    maxLength_ = length < 0 ? 0 : length;
}

int Edit::SelStart() const {
    return hasSelectedText() ? selectionStart() : cursorPosition();
}

int Edit::SelLength() const {
    return selectionLength();
}

void Edit::SetSelStart(int start) {
    setCursorPosition(start);
}

void Edit::SetSelLength(int length) {
    setSelection(SelStart(), length);
}

void Edit::Paste() {
    if (!isReadOnly())
        InsertLimited(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
}

void Edit::InsertLimited(QString insertion) {
    insertion = Narrow(insertion);
    if (upperCase_)
        insertion = ToQt(text::UpperCase(FromQt(insertion)));
    if (maxLength_ > 0) {
        const qsizetype room = maxLength_ - (WholeText().size() - selectedText().size());
        if (room <= 0)
            return;
        insertion.truncate(room);
    }
    if (insertion.isEmpty())
        return;
    if (insertion.size() + selectionLength() <= kLargeEdit)
        QLineEdit::insert(insertion);
    else
        ReplaceSelection(insertion);
}

void Edit::ReplaceSelection(const QString& insertion) {
    const QString now = WholeText();
    qsizetype start = hasSelectedText() ? selectionStart() : cursorPosition();
    qsizetype length = selectionLength();
    if (wholeSelected_) {
        start = 0;
        length = now.size();
    }
    if (start == 0 && length == now.size()) {
        ReplaceText(insertion, insertion.size());
        return;
    }
    QString next;
    next.reserve(now.size() - length + insertion.size());
    next.append(QStringView(now).left(start))
        .append(insertion)
        .append(QStringView(now).mid(start + length));
    ReplaceText(next, start + insertion.size());
}

void Edit::CopySelection() {
    if (hasSelectedText())
        QGuiApplication::clipboard()->setText(wholeSelected_ ? WholeText() : selectedText());
}

// One user edit done as a whole new text: Qt keeps no history for it. OnChange runs even
// when the text comes out the same, as it does for any paste.
void Edit::ReplaceText(const QString& next, qsizetype cursor) {
    {
        const QScopedValueRollback<bool> guard(settingText_, true);
        Show(next);
        setCursorPosition(static_cast<int>(std::min(cursor, text().size())));
    }
    RememberForUndo(WholeText());
    qtRecords_ = 0;
    if (OnChange)
        Dispatch(OnChange);
}

void Edit::RememberForUndo(const QString& now) {
    undoText_ = std::exchange(lastText_, now);
    canUndo_ = true;
}

void Edit::Undo() {
    if (!canUndo_ || isReadOnly())
        return;
    const QString before = undoText_;
    ReplaceText(before, before.size());
}

// A user edit that Qt made itself (typing, deleting, cutting) and recorded per character.
// Of a long text Qt edited the start it shows: the rest follows, unless the edit replaced
// everything shown, which stands for the whole text.
void Edit::QtEdited(const QString& now) {
    qtRecords_ += std::abs(now.size() - shown_.size()) + 1;
    QString whole = now;
    if (!long_.isEmpty()) {
        if (!wholeSelected_)
            whole += long_.mid(shown_.size());
        long_.clear();
        if (whole.size() > kLongText) {
            long_ = whole;
            if (now.size() > 2 * kShownOfLong)
                Reshow(whole.left(kShownOfLong));
        } else {
            Reshow(whole);
        }
    }
    shown_ = text();
    RememberForUndo(whole);
    if (qtRecords_ > kQtRecordLimit)
        ForgetQtHistory();
}

// Setting the same text empties Qt's history without a change event.
void Edit::ForgetQtHistory() {
    Reshow(text());
    qtRecords_ = 0;
}

// Sets the widget's text from within an edit, with caret and selection put back.
void Edit::Reshow(const QString& shownText) {
    const int cursor = cursorPosition();
    const int start = selectionStart();
    const int length = selectionLength();
    {
        const QScopedValueRollback<bool> guard(settingText_, true);
        QLineEdit::setText(shownText);
    }
    const int end = static_cast<int>(shownText.size());
    if (start >= 0 && length > 0 && start + length <= end && cursor == start)
        setSelection(start + length, -length);
    else if (start >= 0 && length > 0 && start + length <= end)
        setSelection(start, length);
    else
        setCursorPosition(std::min(cursor, end));
}

bool Edit::event(QEvent* e) {
    // Claim the keys we act on so that no window shortcut performs them behind OnKeyPress.
    if (e->type() == QEvent::ShortcutOverride) {
        const std::string typed = TypedChars(*static_cast<QKeyEvent*>(e));
        for (char c : typed) {
            if (ActsOn(c)) {
                e->accept();
                return true;
            }
        }
    }
    return QLineEdit::event(e);
}

void Edit::keyPressEvent(QKeyEvent* e) {
    Dispatch([this, e] { KeyPress(e); });
}

void Edit::KeyPress(QKeyEvent* e) {
    const std::string typed = TypedChars(*e);
    if (typed.empty()) {
        if (e->matches(QKeySequence::Paste)) {
            e->accept();
            Paste();
        } else {
            QLineEdit::keyPressEvent(e);
        }
        return;
    }
    e->accept();
    for (char c : typed)
        TypeChar(c, e);
}

void Edit::TypeChar(char c, QKeyEvent* e) {
    char key = c;
    if (OnKeyPress)
        OnKeyPress(key);
    const bool editable = !isReadOnly();
    switch (key) {
    case 0:
        break;
    case 1:
        selectAll();
        break;
    case 3:
        CopySelection();
        break;
    case 8:
        if (editable && (selectionLength() > kLargeEdit || (wholeSelected_ && !long_.isEmpty())))
            ReplaceSelection({});
        else if (editable)
            backspace();
        break;
    case 10:
    case 13:
    case 27:
    case 127:
        // Left to Qt: a dialog's default or cancel button can still take Enter and Escape,
        // and Ctrl+Backspace deletes the word before the caret.
        if (e && key == c)
            QLineEdit::keyPressEvent(e);
        else if (e)
            e->ignore();
        break;
    case 22:
        Paste();
        break;
    case 24:
        if (editable && (selectionLength() > kLargeEdit || (wholeSelected_ && !long_.isEmpty()))) {
            CopySelection();
            ReplaceSelection({});
        } else if (editable) {
            cut();
        }
        break;
    case 26:
        Undo();
        break;
    default:
        if (editable && static_cast<unsigned char>(key) >= 32)
            InsertLimited(ToQt(std::string(1, key)));
        break;
    }
}

void Edit::keyReleaseEvent(QKeyEvent* e) {
    QLineEdit::keyReleaseEvent(e);
    if (e->isAutoRepeat())
        return;
    if (PressedIn::Get().ReleasedFrom(e->key(), window()) || !OnKeyUp)
        return;
    if (const std::uint16_t vk = VirtualKey(e->key(), e->modifiers()))
        Dispatch([this, vk] { OnKeyUp(vk); });
}

void Edit::inputMethodEvent(QInputMethodEvent* e) {
    // A composed character committed in one piece is typed like any other.
    if (!e->commitString().isEmpty() && e->preeditString().isEmpty() &&
        e->replacementLength() == 0) {
        e->accept();
        const std::string typed = FromQt(e->commitString());
        Dispatch([this, &typed] {
            for (char c : typed)
                TypeChar(c, nullptr);
        });
        return;
    }
    QLineEdit::inputMethodEvent(e);
}

void Edit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    switch (e->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
        selectAll();
        break;
    default:
        break;
    }
}

void Edit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    switch (e->reason()) {
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
        return;
    default:
        break;
    }
    // Qt has already made the new widget the focus widget when it sends the focus-out.
    const QWidget* next = QApplication::focusWidget();
    if (next && next != this && next->window() == window() && OnExit)
        Dispatch(OnExit);
}

void Edit::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = createStandardContextMenu();
    if (!menu)
        return;
    // The menu's paste goes through our limit and capitals rules. Qt 6.4 connects it by
    // signature; a member-pointer connection is recognised as well.
    const QMetaObject& meta = QLineEdit::staticMetaObject;
    const QMetaMethod qtPaste = meta.method(meta.indexOfSlot("paste()"));
    const QMetaMethod qtUndo = meta.method(meta.indexOfSlot("undo()"));
    const QMetaMethod qtRedo = meta.method(meta.indexOfSlot("redo()"));
    const QMetaMethod triggered = QMetaMethod::fromSignal(&QAction::triggered);
    for (QAction* action : menu->actions()) {
        if (QObject::disconnect(action, &QAction::triggered, this, &QLineEdit::paste) ||
            QObject::disconnect(action, triggered, this, qtPaste)) {
            action->setObjectName(QStringLiteral("edit-paste"));
            connect(action, &QAction::triggered, this, [this] { Dispatch([this] { Paste(); }); });
        } else if (QObject::disconnect(action, &QAction::triggered, this, &QLineEdit::undo) ||
                   QObject::disconnect(action, triggered, this, qtUndo)) {
            // Undo is ours, one level; a second Undo redoes, so there is no Redo.
            action->setObjectName(QStringLiteral("edit-undo"));
            action->setEnabled(canUndo_);
            connect(action, &QAction::triggered, this, [this] { Dispatch([this] { Undo(); }); });
        } else if (QObject::disconnect(action, &QAction::triggered, this, &QLineEdit::redo) ||
                   QObject::disconnect(action, triggered, this, qtRedo)) {
            menu->removeAction(action);
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void Edit::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection() &&
        !isReadOnly()) {
        e->accept();
        deselect();
        InsertLimited(QGuiApplication::clipboard()->text(QClipboard::Selection));
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}

} // namespace kavrel::tk
