#pragma once

#include <QPushButton>
#include <functional>
#include <string>

namespace kavrel::tk {

// A push button: a user click (mouse, Space, mnemonic) calls OnClick through Dispatch.
class Button : public QPushButton {
    Q_OBJECT
public:
    explicit Button(QWidget* parent = nullptr);

    std::string Caption() const;
    void SetCaption(const std::string& caption);

    std::function<void()> OnClick;
};

} // namespace kavrel::tk
