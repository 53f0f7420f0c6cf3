#include "toolkit/Button.h"

#include "toolkit/Dispatch.h"
#include "toolkit/QtText.h"

namespace kavrel::tk {

Button::Button(QWidget* parent) : QPushButton(parent) {
    connect(this, &QPushButton::clicked, this, [this] { Dispatch(OnClick); });
}

std::string Button::Caption() const {
    return FromQt(text());
}

void Button::SetCaption(const std::string& caption) {
    setText(ToQt(caption));
}

} // namespace kavrel::tk
