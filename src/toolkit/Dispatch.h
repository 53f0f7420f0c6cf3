#pragma once

#include <functional>
#include <string>

namespace kavrel::tk {

// Every entry from Qt into the program (an event override, a slot) runs its handler through
// Dispatch: exceptions must not cross Qt's frames. A text::ConvertError, or any other
// std::exception, ends the handler and is shown with ShowError (a ConvertError by its
// boxMessage(), which quotes at most the start of a long text). Handlers that our own code
// raises (SetText, SetPosition, SetItemIndex...) are called directly instead, so an error
// ends the outer handler too and surfaces at the outermost Dispatch.
void Dispatch(const std::function<void()>& handler) noexcept;

// Shows ErrorBoxText(message) in a modal critical box captioned ApplicationTitle(),
// with one OK button; afterwards the focus returns to the widget that had it.
void ShowError(const std::string& message);

// The text of the error box: a "." is appended unless the message is empty or already
// ends in a character whose code is at most that of ".".
std::string ErrorBoxText(const std::string& message);

// Test seam: while set, ShowError hands the box text to the reporter instead of showing
// the box. An empty function restores the real box.
void SetErrorReporter(std::function<void(const std::string& boxText)> reporter);

const std::string& ApplicationTitle();
void SetApplicationTitle(const std::string& title);

} // namespace kavrel::tk
