#pragma once

#include <QColor>
#include <QLabel>
#include <string>

namespace kavrel::tk {

// Static plain text. SetCaption with the current caption does nothing; with AutoSize on,
// the label fits itself to each new caption, keeping its top-left corner.
class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(QWidget* parent = nullptr);

    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& caption);

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on);

    QColor Color() const;
    void SetColor(const QColor& color); // fills the background
    QColor FontColor() const;
    void SetFontColor(const QColor& color);

    // Qt's setter would bypass the caption kept here.
    void setText(const QString&) = delete;

private:
    std::string caption_;
    bool autoSize_ = false;
};

} // namespace kavrel::tk
