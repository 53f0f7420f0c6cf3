#include "toolkit/Button.h"

#include "toolkit/Dispatch.h"
#include "toolkit/QtText.h"

#include <QKeyEvent>

namespace kavrel::tk {

Button::Button(QWidget* parent) : QPushButton(parent) {
    connect(this, &QPushButton::clicked, this, [this] { Dispatch(OnClick); });
}

std::string Button::Caption() const {
    return FromQt(text());
}

void Button::SetCaption(const std::string& caption) {
    QPushButton::setText(ToQt(caption));
}

void Button::keyPressEvent(QKeyEvent* e) {
    // Outside a dialog Qt lets Enter pass a focused button by; here the button takes it.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        e->accept();
        if (!e->isAutoRepeat())
            click();
        return;
    }
    QPushButton::keyPressEvent(e);
}

} // namespace kavrel::tk
