/*
 * Runs handlers so that their standard exceptions end as an error box instead of reaching the
 * caller. Dispatch catches and passes the text to ShowError, which completes it with ErrorBoxText
 * and gives it to the reporter if one is set, or else to a modal box. Reporter and title are
 * shared by the whole program.
 */
#include "toolkit/Dispatch.h"

#include "text/IntText.h"
#include "toolkit/QtText.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <exception>

namespace kavrel::tk {

namespace {

std::function<void(const std::string&)>& Reporter() {
    static std::function<void(const std::string&)> reporter;
    return reporter;
}

std::string& Title() {
    static std::string title = "Kavrel";
    return title;
}

} // namespace

void Dispatch(const std::function<void()>& handler) noexcept {
    if (!handler)
        return;
    try {
        handler();
    } catch (const text::ConvertError& e) {
        // Caught ahead of its base class, because what() would stop at a code-0 character.
        ShowError(e.boxMessage());
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

std::string ErrorBoxText(const std::string& message) {
    // "." is code 46, so "!" (33) gets no full stop but "?" (63) does.
    if (message.empty() || static_cast<unsigned char>(message.back()) <= '.')
        return message;
    return message + ".";
}

void ShowError(const std::string& message) {
    const std::string boxText = ErrorBoxText(message);
    if (Reporter()) {
        Reporter()(boxText);
        return;
    }
    const QPointer<QWidget> hadFocus = QApplication::focusWidget();
    // Owned by the active window so it is centred over it; a QPointer because the window
    // could be destroyed while the box runs its own event loop.
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Critical, ToQt(Title()), ToQt(boxText),
                                                QMessageBox::Ok, QApplication::activeWindow());
    // Otherwise Qt could take quoted text that looks like markup for rich text.
    box->setTextFormat(Qt::PlainText);
    box->exec();
    // Null, and so harmless to delete, if the parent window already destroyed the box.
    delete box.data();
    if (hadFocus) {
        hadFocus->activateWindow();
        hadFocus->setFocus(Qt::ActiveWindowFocusReason);
    }
}

void SetErrorReporter(std::function<void(const std::string&)> reporter) {
    Reporter() = std::move(reporter);
}

const std::string& ApplicationTitle() {
    return Title();
}

void SetApplicationTitle(const std::string& title) {
    Title() = title;
}

} // namespace kavrel::tk
