#include "toolkit/Panel.h"

namespace kavrel::tk {

Panel::Panel(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
}

QColor Panel::Color() const {
    return palette().color(QPalette::Window);
}

void Panel::SetColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

} // namespace kavrel::tk
