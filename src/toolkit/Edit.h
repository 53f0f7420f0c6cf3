#pragma once

#include <QLineEdit>
#include <cstdint>
#include <functional>
#include <string>

namespace kavrel::tk {

// A one-line text field holding 8-bit text.
//
// Event contract:
// - OnChange: SetText with a text different from the current one (exact compare) stores it
//   and calls OnChange once, directly, before SetText returns; an equal text does nothing.
//   User edits (typing, paste, cut, undo, deletion) call it through Dispatch.
// - OnKeyPress: sees each typed character before the field takes it and may replace it or
//   discard it (set it to 0). Control characters come too: Backspace 8, Ctrl+Backspace 127,
//   Enter 13, Ctrl+Enter 10, Escape and Ctrl+[ 27, Ctrl+letter = letter-'A'+1 (see
//   TypedChars); Ctrl+A/C/V/X/Z select all/copy/paste/cut/undo, Backspace deletes a
//   character and Ctrl+Backspace the word before the caret only if the handler lets them
//   through. Keys that type nothing (arrows, Delete, Home, F-keys...) and pasting by context
//   menu, Shift+Insert or middle click bypass it.
// - OnKeyUp: once per physical key release (auto-repeat releases are skipped), after the
//   field has taken the character, with the key's Windows virtual-key code (see VirtualKey).
//   A release whose press went to another window (Enter or Esc closing a message box) is
//   not reported: the field did not see that key go down. A press in another control of the
//   same window (Tab) still counts.
// - OnExit: through Dispatch when the focus moves to another control of the same window;
//   not when a message box, a popup or another window takes the focus.
// Typing and pasting obey MaxLength and UpperCase (every letter of the 8-bit set, as
// text::UpperCase makes it: é becomes É); SetText obeys neither. The field selects
// its whole text when it gets the focus by keyboard or from code, not by a mouse click.
// Undo has one level: Ctrl+Z and the context menu's Undo swap the text with the one from
// before the last user edit (so a second Undo redoes it), and SetText forgets it. Qt's own
// history, a record per character, is kept small, so undo holds at most one copy of the text.
// A text of more than 65536 characters is held whole (Text, SetText, undo) but shown by its
// first 4096 only, as Qt lays out the whole line on every change and paint: edits there
// apply to the start, with the rest following; a selection of everything shown stands for
// the whole text (copy, cut, delete, typing or pasting over it). SelStart and SelLength
// count in what is shown.
class Edit : public QLineEdit {
    Q_OBJECT
public:
    explicit Edit(QWidget* parent = nullptr);

    std::string Text() const;
    void SetText(const std::string& text);

    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int length); // 0 = no limit
    bool UpperCase() const { return upperCase_; }
    void SetUpperCase(bool on) { upperCase_ = on; }

    int SelStart() const;
    int SelLength() const;
    void SetSelStart(int start);
    void SetSelLength(int length);

    // Inserts the clipboard text at the cursor as a user paste would (limit and capitals).
    void Paste();

    // Undoes the last user edit, or redoes it after an Undo; raises OnChange as a user edit.
    void Undo();
    bool CanUndo() const { return canUndo_; }

    std::function<void()> OnChange;
    std::function<void(char& key)> OnKeyPress;
    std::function<void(std::uint16_t virtualKey)> OnKeyUp;
    std::function<void()> OnExit;

    // The Qt setters that would bypass the contract above are hidden: use the ones above.
    void setText(const QString&) = delete;
    void setMaxLength(int) = delete;
    void paste() = delete;
    void undo() = delete;
    void redo() = delete;
    void insert(const QString&) = delete;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void KeyPress(QKeyEvent* e);
    void TypeChar(char c, QKeyEvent* e);
    void InsertLimited(QString text);
    QString WholeText() const;
    void Show(const QString& whole);
    void Reshow(const QString& shownText);
    void CopySelection();
    void ReplaceSelection(const QString& insertion);
    void ReplaceText(const QString& next, qsizetype cursor);
    void RememberForUndo(const QString& now);
    void QtEdited(const QString& now);
    void ForgetQtHistory();

    int maxLength_ = 0;
    bool upperCase_ = false;
    bool settingText_ = false;
    QString long_;  // the whole text while it is too long to show; empty otherwise
    QString shown_; // what the widget showed after the last change
    bool wholeSelected_ = false;
    QString lastText_; // the text after the last change, by the user or by SetText
    QString undoText_; // the text before the last user edit
    bool canUndo_ = false;
    qsizetype qtRecords_ = 0; // about how many records Qt's own undo history holds
};

} // namespace kavrel::tk
