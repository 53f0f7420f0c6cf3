#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace kavrel::tk {

// The classic light desktop colours: black text on white fields, grey buttons and bars, a
// blue selection. A window that sets it on itself keeps these colours on every control it
// holds whatever palette the system theme brings (a dark theme would otherwise turn its
// fields black and its captions light grey on a fixed light background).
inline QPalette ClassicPalette() {
    const QColor face(240, 240, 240), black(0, 0, 0), white(255, 255, 255), grey(109, 109, 109);
    QPalette p;
    for (const QPalette::ColorGroup g :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = g == QPalette::Disabled;
        p.setColor(g, QPalette::Window, face);
        p.setColor(g, QPalette::WindowText, off ? grey : black);
        p.setColor(g, QPalette::Base, off ? face : white);
        p.setColor(g, QPalette::AlternateBase, QColor(245, 245, 245));
        p.setColor(g, QPalette::Text, off ? grey : black);
        p.setColor(g, QPalette::Button, face);
        p.setColor(g, QPalette::ButtonText, off ? grey : black);
        p.setColor(g, QPalette::BrightText, white);
        p.setColor(g, QPalette::Light, white);
        p.setColor(g, QPalette::Midlight, QColor(227, 227, 227));
        p.setColor(g, QPalette::Mid, QColor(160, 160, 160));
        p.setColor(g, QPalette::Dark, QColor(160, 160, 160));
        p.setColor(g, QPalette::Shadow, QColor(105, 105, 105));
        p.setColor(g, QPalette::Highlight, off ? face : QColor(0, 120, 215));
        p.setColor(g, QPalette::HighlightedText, off ? grey : white);
        p.setColor(g, QPalette::Link, QColor(0, 0, 255));
        p.setColor(g, QPalette::LinkVisited, QColor(128, 0, 128));
        p.setColor(g, QPalette::ToolTipBase, QColor(255, 255, 225));
        p.setColor(g, QPalette::ToolTipText, black);
        p.setColor(g, QPalette::PlaceholderText, QColor(128, 128, 128));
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
