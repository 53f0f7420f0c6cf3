/*
 * Keeps an 8-bit caption beside the Qt text drawn from it, and stores colours in the widget's own
 * palette.
 */
#include "toolkit/Label.h"

#include "toolkit/Palette.h"
#include "toolkit/QtText.h"

namespace kavrel::tk {

Label::Label(QWidget* parent) : QLabel(parent) {
    // Otherwise Qt would guess the format and render a caption resembling HTML as markup.
    setTextFormat(Qt::PlainText);
}

void Label::SetCaption(const std::string& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    QLabel::setText(ToQt(caption));
    // Must follow setText, as sizeHint measures the text now held.
    if (autoSize_)
        resize(sizeHint());
}

void Label::SetAutoSize(bool on) {
    autoSize_ = on;
    if (autoSize_)
        resize(sizeHint());
}

QColor Label::Color() const {
    return palette().color(QPalette::Window);
}

void Label::SetColor(const QColor& color) {
    SetPaletteColor(this, QPalette::Window, color);
    // Without this the label would not paint its Window colour.
    setAutoFillBackground(true);
}

QColor Label::FontColor() const {
    return palette().color(QPalette::WindowText);
}

void Label::SetFontColor(const QColor& color) {
    SetPaletteColor(this, QPalette::WindowText, color);
}

} // namespace kavrel::tk
