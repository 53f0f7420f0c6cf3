/*
 * Ties the main window to the dump windows. Function-local statics hold the shared state: guarded
 * pointers to the main window's controls, the list of dump windows and the test seams. Drops, file
 * open events and shortcuts are handed to tk::Dispatch and end in OpenDumpFile or OpenLiveWindow,
 * which create a window and add it to the list. Closing the main window first asks every dump
 * window and closes them only when all agree. InstallDumpHooks has to run before MainWindow or
 * MainChecksumLine return anything but null.
 */
#include "dumpwin/Hooks.h"

#include "dumpwin/DumpWindow.h"
#include "dumpwin/LiveActions.h"
#include "dumpwin/PortDialog.h"
#include "dumpwin/RequestDialog.h"
#include "toolkit/Dispatch.h"
#include "toolkit/Edit.h"
#include "toolkit/Form.h"
#include "toolkit/RadioGroup.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QSettings>

namespace kavrel::dumpwin {

namespace {

// QPointer turns null when its widget is destroyed, so MainWindow and MainChecksumLine give null
// after that, not a dangling pointer.
struct Main {
    QPointer<tk::Form> window;
    QPointer<tk::Edit> line;
    QPointer<tk::RadioGroup> method;
    QPointer<tk::Edit> start;
};

Main& TheMain() {
    static Main main;
    return main;
}

DumpSeams& SeamStore() {
    static DumpSeams seams;
    return seams;
}

// In the order of opening. The list does not own the windows: a destroyed one leaves a null entry,
// which stays until the next window is added. Read it through DumpWindows, which skips those
// entries.
QList<QPointer<DumpWindow>>& Windows() {
    static QList<QPointer<DumpWindow>> windows;
    return windows;
}

// Takes file drags onto the main window and opens the files dropped; any other drag (text)
// is refused, as before.
class MainWindowFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true ends the event here; false lets it go on to the window.
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so the one cast serves both event
            // types.
            auto* drag = static_cast<QDragMoveEvent*>(e);
            if (LocalFiles(drag->mimeData()).isEmpty())
                return false;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(e);
            const QStringList files = LocalFiles(drop->mimeData());
            if (files.isEmpty())
                return false;
            drop->acceptProposedAction();
            // The list is captured by value, so the call does not depend on the drop event or its
            // mime data.
            tk::Dispatch([files] { OpenDumpFiles(files); });
            return true;
        }
        case QEvent::Close:
            // The program ends with its main window: the dump windows go with it, once each
            // agreed; when one does not, nothing closes.
            if (!AskBeforeClosingAll()) {
                e->ignore();
                return true;
            }
            // DumpWindows returns a list of its own, so the loop is not disturbed when a closing
            // window changes the shared one.
            for (DumpWindow* w : DumpWindows())
                w->close();
            return false;
        default:
            return false;
        }
    }
};

// A file opened from the desktop on macOS (Finder, the Dock) comes to the application as a
// file open event: it opens in a dump window, as a dropped file does.
class FileOpenFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Installed on the application, this sees the events of its other objects too, so anything but
    // a file open event must pass through untouched.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::FileOpen)
            return false;
        const QString file = static_cast<QFileOpenEvent*>(e)->file();
        if (file.isEmpty())
            return false;
        tk::Dispatch([file] { OpenDumpFiles({file}); });
        return true;
    }
};

} // namespace

// Needs a live main window; the filters and actions become its children and go with it. Call it
// once per window: a second call would add the same shortcuts again, and Qt triggers neither of
// two actions whose shortcut is ambiguous.
void InstallDumpHooks(tk::Form* mainWindow, const ChecksumLine& line) {
    Main& m = TheMain();
    m.window = mainWindow;
    m.line = line.line;
    m.method = line.method;
    m.start = line.start;
    mainWindow->setAcceptDrops(true);
    mainWindow->installEventFilter(new MainWindowFilter(mainWindow));
    qApp->installEventFilter(new FileOpenFilter(mainWindow)); // leaves with the window
    auto* open = new QAction(mainWindow);
    open->setObjectName(QStringLiteral("actOpenDump"));
    open->setShortcut(QKeySequence::Open);
    open->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(open, &QAction::triggered, mainWindow,
                     [mainWindow] { tk::Dispatch([mainWindow] { OpenDumpDialog(mainWindow); }); });
    // The action sits in no menu here; adding it to the window is what makes its shortcut work.
    mainWindow->addAction(open);
    // Ctrl+R from every field: the character field no longer takes it as the control code 18.
    auto* receive = new QAction(mainWindow);
    receive->setObjectName(QStringLiteral("actReceiveDump"));
    receive->setShortcut(QKeySequence(::Qt::CTRL | ::Qt::Key_R));
    receive->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(receive, &QAction::triggered, mainWindow,
                     [mainWindow] { tk::Dispatch([mainWindow] { ReceiveDialog(mainWindow); }); });
    mainWindow->addAction(receive);
    auto* request = new QAction(mainWindow);
    request->setObjectName(QStringLiteral("actRequestDump"));
    request->setShortcut(QKeySequence(::Qt::CTRL | ::Qt::SHIFT | ::Qt::Key_R));
    request->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(request, &QAction::triggered, mainWindow, [mainWindow] {
        tk::Dispatch([mainWindow] { ShowRequestDialog(mainWindow); });
    });
    mainWindow->addAction(request);
}

// Remote URLs are skipped one by one, so a drag of one local and one remote file yields the local
// one and is still accepted. Null mime data gives an empty list.
QStringList LocalFiles(const QMimeData* mime) {
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

ChecksumLine MainChecksumLine() {
    const Main& m = TheMain();
    return {m.line.data(), m.method.data(), m.start.data()};
}

QWidget* MainWindow() {
    return TheMain().window.data();
}

// A window that is closing counts as gone although its entry is still in the list, so OpenDumpFile
// makes a new window for its file and does not raise the old one.
QList<DumpWindow*> DumpWindows() {
    QList<DumpWindow*> out;
    for (const QPointer<DumpWindow>& w : Windows()) {
        if (w && !w->Closing())
            out << w.data();
    }
    return out;
}

// Paths are compared as absolute text, so a relative and an absolute path to one file match, but a
// symbolic link to it opens a second window.
DumpWindow* OpenDumpFile(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (DumpWindow* w : DumpWindows()) {
        if (!w->FilePath().isEmpty() && QFileInfo(w->FilePath()).absoluteFilePath() == absolute) {
            w->show();
            w->raise();
            w->activateWindow();
            return w;
        }
    }
    auto* w = new DumpWindow;
    QList<QPointer<DumpWindow>>& list = Windows();
    // Null entries have to go first, because back() is used below without a null check. The new
    // window is added only after the move, while back() is still the previous one: with that at
    // (100, 100), the new one goes to (132, 132).
    list.removeAll(nullptr);
    // Each new window a little below and to the right of the last one.
    if (!list.isEmpty() && list.back()->isVisible())
        w->move(list.back()->pos() + QPoint(32, 32));
    list.push_back(w);
    w->Open(absolute);
    return w;
}

namespace {

// A new port window, shown a little below and to the right of the last one, once `start`
// opened its ports.
DumpWindow* OpenLiveWindow(const std::function<bool(LiveActions&)>& start) {
    // The window has to exist first, as `start` works on its LiveActions. It joins the list only
    // after `start` succeeds, so one that failed can be deleted at once and was never in
    // DumpWindows.
    auto* w = new DumpWindow;
    if (!start(*w->Live())) {
        delete w;
        return nullptr;
    }
    QList<QPointer<DumpWindow>>& list = Windows();
    list.removeAll(nullptr);
    if (!list.isEmpty() && list.back()->isVisible())
        w->move(list.back()->pos() + QPoint(32, 32));
    list.push_back(w);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

} // namespace

DumpWindow* OpenPortWindow(const QString& port) {
    // Capturing by reference is enough: OpenLiveWindow calls the function before it returns and
    // does not keep it.
    return OpenLiveWindow([&](LiveActions& live) { return live.Receive(port); });
}

void ReceiveDialog(QWidget* parent) {
    // A cancelled dialog gives no choice, and then no window is made.
    if (const auto choice = AskPort(midi::Direction::In, parent))
        OpenPortWindow(choice->port);
}

DumpWindow* OpenRequestWindow(const RequestChoice& request) {
    return OpenLiveWindow([&](LiveActions& live) { return live.Request(request); });
}

void ShowRequestDialog(QWidget* parent) {
    if (const auto request = AskRequest(parent))
        OpenRequestWindow(*request);
}

bool AskBeforeClosingAll() {
    // Guarded: a question's event loop may see a window go.
    QList<QPointer<DumpWindow>> windows;
    for (DumpWindow* w : DumpWindows())
        windows << w;
    // Stops at the first refusal. With windows A, B and C, where A agrees and B refuses, C is not
    // asked and A's agreement is taken back, so A asks again next time. A window that vanished
    // during a question counts as agreed; with no windows the answer is true.
    for (int i = 0; i < windows.size(); ++i) {
        if (!windows[i] || windows[i]->Live()->AskBeforeClosing())
            continue;
        for (int j = 0; j < i; ++j) {
            if (windows[j])
                windows[j]->Live()->ForgetAgreement();
        }
        return false;
    }
    return true;
}

void OpenDumpFiles(const QStringList& paths) {
    for (const QString& p : paths)
        OpenDumpFile(p);
}

QStringList ChooseDumpFiles(QWidget* parent) {
    const auto s = OpenSettings();
    // Empty when no folder has been stored yet; the file dialog then starts in the working
    // directory.
    const QString folder = s->value(QStringLiteral("DumpWindow/lastFolder")).toString();
    if (Seams().openFiles)
        return Seams().openFiles(parent, folder);
    return QFileDialog::getOpenFileNames(
        parent, QObject::tr("Open SysEx dump"), folder,
        QObject::tr("SysEx dumps (*.syx *.mid *.midi *.txt);;All files (*)"));
}

void OpenDumpDialog(QWidget* parent) {
    OpenDumpFiles(ChooseDumpFiles(parent));
}

std::unique_ptr<QSettings> OpenSettings() {
    // The names are given here, so the place does not depend on those set on the application. Each
    // caller owns its object, yet QSettings objects for the same place see each other's changes
    // within the process.
    return std::make_unique<QSettings>(QSettings::UserScope, QStringLiteral("Kavrel"),
                                       QStringLiteral("Kavrel"));
}

void SetDumpSeams(DumpSeams seams) {
    // Replaces the whole set, so a function left empty in `seams` brings its real dialog back even
    // if an earlier call had set it.
    SeamStore() = std::move(seams);
}

const DumpSeams& Seams() {
    return SeamStore();
}

} // namespace kavrel::dumpwin
