// Kavrel: one window of MIDI value notations and SysEx checksums.
#include "Main.h"
#include "dumpwin/BoxDialogs.h"
#include "dumpwin/Workbench.h"
#if defined(KAVREL_MIDI_MODULE)
#include "midi/SystemModule.h"
#endif
#include "toolkit/Dispatch.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const kNoWindow = "kavrel: cannot open a window: ";

// The embedded sizes are the installed icon: a theme lookup would parse every icon theme.
// The files are read as PNG outright; guessing the format would load every image plugin.
QIcon WindowIcon() {
    QIcon icon;
    for (const int size : {16, 32, 64}) {
        QImageReader reader(QStringLiteral(":/icons/%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

bool IsSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Why no window can open, when that is plain before Qt starts: on X11 and Wayland desktops
// the default platform, or an explicit xcb, needs a display to connect to.
std::optional<std::string> MissingDisplay(int argc, char** argv) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    std::string platform = IsSet("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platform = argv[i + 1];
    }
    const bool needsDisplay = platform.empty() || platform.rfind("xcb", 0) == 0;
    if (needsDisplay && !IsSet("DISPLAY") && !(platform.empty() && IsSet("WAYLAND_DISPLAY")))
        return "no display found (DISPLAY is not set)";
#else
    (void)argc;
    (void)argv;
#endif
    return std::nullopt;
}

// While the application object starts, Qt ends the process with a fatal error when no
// platform plugin can open (an unknown name, a display that refuses the connection). The
// platform's messages are held back meanwhile; the first, its own reason, is printed instead.
struct StartupLog {
    QtMessageHandler previous = nullptr;
    std::vector<QString> platformMessages;
};
StartupLog* startupLog = nullptr;

void StartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const bool platform = context.category && std::strncmp(context.category, "qt.qpa", 6) == 0;
    if (type == QtFatalMsg) {
        const QString reason = startupLog->platformMessages.empty()
                                   ? message.section(QLatin1Char('\n'), 0, 0)
                                   : startupLog->platformMessages.front();
        std::fprintf(stderr, "%s%s\n", kNoWindow, reason.toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (platform) {
        startupLog->platformMessages.push_back(message);
        return;
    }
    if (startupLog->previous)
        startupLog->previous(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

int main(int argc, char** argv) {
    if (const auto reason = MissingDisplay(argc, argv)) {
        std::fprintf(stderr, "%s%s\n", kNoWindow, reason->c_str());
        return 1;
    }
    StartupLog log;
    startupLog = &log;
    log.previous = qInstallMessageHandler(StartupMessage);
    QApplication app(argc, argv);
    qInstallMessageHandler(log.previous);
    startupLog = nullptr;
    for (const QString& message : log.platformMessages)
        qWarning("%s", qPrintable(message)); // the window opened after all: nothing is lost

    QApplication::setApplicationName(QStringLiteral("Kavrel"));
    QApplication::setApplicationVersion(QStringLiteral(KAVREL_VERSION));
    // Ties the window to its installed .desktop entry (the Wayland app id, the task bar icon).
    QGuiApplication::setDesktopFileName(QStringLiteral(KAVREL_APP_ID));
    kavrel::tk::SetApplicationTitle("Kavrel");
    // The dump windows, with the real dialogs and RtMidi, opened when a port is first needed
    // (and on Linux only then loaded, with the JACK and ALSA libraries).
    kavrel::dumpwin::Workbench workbench(std::make_unique<kavrel::dumpwin::BoxDialogs>(),
                                         {[](kavrel::midi::Api api) {
#if defined(KAVREL_MIDI_MODULE)
                                              return kavrel::midi::OpenSystemModule(api, "kavrel");
#else
                                              return kavrel::midi::OpenRtMidi(api, "kavrel");
#endif
                                          },
                                          {}});

    // An error while the window is built is shown like any other; then the program ends.
    kavrel::tk::Dispatch([] { fMain = new TfMain; });
    if (!fMain)
        return 0;
    workbench.AttachMain(fMain, fMain);
    fMain->setAttribute(Qt::WA_DeleteOnClose);
    fMain->show();
    // Every file named on the command line opens in a dump window of its own.
    const QStringList files = QApplication::arguments().mid(1);
    if (!files.isEmpty())
        kavrel::tk::Dispatch([&] { workbench.OpenFiles(files); });
    // The icon is not needed for the first frame: it is decoded once the window is on its way.
    QTimer::singleShot(0, [] { QApplication::setWindowIcon(WindowIcon()); });
    QApplication::exec();
    return 0;
}
