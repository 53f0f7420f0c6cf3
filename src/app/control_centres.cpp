// Prints the centre of each named control of the window, one "name x y" line each, in window
// coordinates, hidden ones too (Replace CS shows once a message is complete): the positions
// scripts/screenshot clicks. Not installed.
#include "Main.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    // The layout is fixed: no display is needed to read it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TfMain window;
    window.show(); // lay out the radio group's items
    QApplication::processEvents();
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (w->objectName().isEmpty())
            continue;
        const QPoint centre = w->mapTo(&window, w->rect().center());
        std::printf("%s %d %d\n", qPrintable(w->objectName()), centre.x(), centre.y());
    }
    return 0;
}
