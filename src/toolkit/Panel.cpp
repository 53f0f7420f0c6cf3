/*
 * Fills its whole area with one colour, kept in the palette's Window role, because auto-fill is
 * on.
 */
#include "toolkit/Panel.h"

#include "toolkit/Palette.h"

namespace kavrel::tk {

Panel::Panel(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
}

QColor Panel::Color() const {
    return palette().color(QPalette::Window);
}

void Panel::SetColor(const QColor& color) {
    SetPaletteColor(this, QPalette::Window, color);
}

} // namespace kavrel::tk
