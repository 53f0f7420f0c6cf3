/*
 * Keeps the status text in the program's encoding and shows it converted for Qt.
 */
#include "toolkit/StatusBar.h"

#include "toolkit/QtText.h"

namespace kavrel::tk {

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {}

void StatusBar::SetSimpleText(const std::string& text) {
    simpleText_ = text;
    QStatusBar::showMessage(ToQt(text));
}

} // namespace kavrel::tk
