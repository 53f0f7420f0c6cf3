#pragma once

#include <QPushButton>
#include <functional>
#include <string>

namespace kavrel::tk {

// A push button: a user click (mouse, Space, Enter while it has the focus, mnemonic) calls
// OnClick through Dispatch. Enter clicks on the press, once per press (auto-repeat does not
// click again); Space clicks on the release.
class Button : public QPushButton {
    Q_OBJECT
public:
    explicit Button(QWidget* parent = nullptr);

    std::string Caption() const;
    void SetCaption(const std::string& caption);

    std::function<void()> OnClick;

    // Qt's setter is hidden: SetCaption is the one write path.
    void setText(const QString&) = delete;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

} // namespace kavrel::tk
