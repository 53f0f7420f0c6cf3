// Kavrel: one window of MIDI value notations and SysEx checksums.
#include "Main.h"
#include "dumpwin/Hooks.h"
#include "toolkit/Dispatch.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavrel"));
    QApplication::setApplicationVersion(QStringLiteral(KAVREL_VERSION));
    // Ties the window to its installed .desktop entry (the Wayland app id, the task bar icon).
    QGuiApplication::setDesktopFileName(QStringLiteral(KAVREL_APP_ID));
    kavrel::tk::SetApplicationTitle("Kavrel");

    // An error while the window is built is shown like any other; then the program ends.
    kavrel::tk::Dispatch([] { fMain = new TfMain; });
    if (!fMain)
        return 0;
    fMain->setAttribute(Qt::WA_DeleteOnClose);
    fMain->show();
    // Every file named on the command line opens in a dump window of its own.
    const QStringList files = QApplication::arguments().mid(1);
    if (!files.isEmpty())
        kavrel::tk::Dispatch([&files] { kavrel::dumpwin::OpenDumpFiles(files); });
    // The icon is not needed for the first frame: decode it once the window is on its way.
    // The embedded sizes are the installed icon; a theme lookup would parse every icon theme.
    QTimer::singleShot(0, [] {
        QIcon icon;
        for (const int size : {16, 32, 64})
            icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
        QApplication::setWindowIcon(icon);
    });
    QApplication::exec();
    return 0;
}
