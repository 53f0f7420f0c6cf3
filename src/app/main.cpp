// Kavrel: one window of MIDI value notations and SysEx checksums.
#include "Main.h"
#include "toolkit/Dispatch.h"

#include <QApplication>
#include <exception>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kavrel"));
    QApplication::setApplicationVersion(QStringLiteral(KAVREL_VERSION));
    kavrel::tk::SetApplicationTitle("Kavrel");

    // An error while the window is built is shown like any other; then the program ends.
    try {
        fMain = new TfMain;
    } catch (const std::exception& e) {
        kavrel::tk::ShowError(e.what());
        return 0;
    }
    fMain->setAttribute(Qt::WA_DeleteOnClose);
    fMain->show();
    QApplication::exec();
    return 0;
}
