#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace kavrel::tk {

// The light desktop colours Qt paints with when no theme says otherwise: black text on white
// fields, light grey buttons and bars, a blue selection. A window that sets it on itself
// keeps these colours on every control it holds whatever palette the system theme brings (a
// dark theme would otherwise turn its fields black and its captions light grey on a fixed
// light background).
inline QPalette ClassicPalette() {
    const QColor face(239, 239, 239), black(0, 0, 0), white(255, 255, 255);
    const QColor light = face.lighter(150), mid = face.darker(130), dark = face.darker(150);
    const QColor shadow = dark.darker(135), disabledText(190, 190, 190);
    QColor placeholder = black;
    placeholder.setAlpha(128);
    QPalette p;
    for (const QPalette::ColorGroup g :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = g == QPalette::Disabled;
        p.setColor(g, QPalette::Window, face);
        p.setColor(g, QPalette::WindowText, off ? disabledText : black);
        p.setColor(g, QPalette::Base, off ? face : white);
        p.setColor(g, QPalette::AlternateBase, QColor(247, 247, 247));
        p.setColor(g, QPalette::Text, off ? disabledText : black);
        p.setColor(g, QPalette::Button, face);
        p.setColor(g, QPalette::ButtonText, off ? disabledText : black);
        p.setColor(g, QPalette::BrightText, white);
        p.setColor(g, QPalette::Light, light);
        p.setColor(g, QPalette::Midlight, mid.lighter(110));
        p.setColor(g, QPalette::Mid, mid);
        p.setColor(g, QPalette::Dark, off ? QColor(209, 209, 209).darker(110) : dark);
        p.setColor(g, QPalette::Shadow, off ? shadow.lighter(150) : shadow);
        p.setColor(g, QPalette::Highlight, off ? QColor(145, 145, 145) : QColor(48, 140, 198));
        p.setColor(g, QPalette::HighlightedText, white);
        p.setColor(g, QPalette::Link, QColor(0, 0, 255));
        p.setColor(g, QPalette::LinkVisited, QColor(255, 0, 255));
        p.setColor(g, QPalette::ToolTipBase, QColor(255, 255, 220));
        p.setColor(g, QPalette::ToolTipText, black);
        p.setColor(g, QPalette::PlaceholderText, placeholder);
    }
    return p;
}

// Sets one colour of the widget's own palette, leaving the others as they are.
inline void SetPaletteColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(role, color);
    widget->setPalette(p);
}

} // namespace kavrel::tk
