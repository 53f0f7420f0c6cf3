#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace kavrel::tk {

// Sets one colour of the widget's own palette, leaving the others as they are.
inline void SetPaletteColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(role, color);
    widget->setPalette(p);
}

} // namespace kavrel::tk
