#pragma once

#include <QStatusBar>
#include <string>

namespace kavrel::tk {

// A status bar showing one line of text across its width.
class StatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);

    std::string SimpleText() const { return simpleText_; }
    void SetSimpleText(const std::string& text);

    // Qt's setter would bypass the text kept here.
    void showMessage(const QString&, int = 0) = delete;

private:
    std::string simpleText_;
};

} // namespace kavrel::tk
