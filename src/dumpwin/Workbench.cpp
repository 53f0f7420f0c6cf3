#include "dumpwin/Workbench.h"

#include "dumpwin/DumpWindow.h"
#include "dumpwin/LiveActions.h"
#include "dumpwin/PortDialog.h"
#include "dumpwin/RequestDialog.h"
#include "toolkit/Dispatch.h"
#include "toolkit/Form.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QSettings>

namespace kavrel::dumpwin {

namespace {

// Shown, in front of the others and active.
void Raise(QWidget* w) {
    w->show();
    w->raise();
    w->activateWindow();
}

// Takes file drags onto the main window and opens the files dropped; any other drag (text)
// is refused, as before.
class MainWindowFilter : public QObject {
public:
    MainWindowFilter(QObject* parent, Workbench& bench) : QObject(parent), bench_(bench) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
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
            tk::Dispatch([this, files] { bench_.OpenFiles(files); });
            return true;
        }
        case QEvent::Close:
            // The program ends with its main window: the dump windows go with it, once each
            // agreed; when one does not, nothing closes.
            if (!bench_.AskBeforeClosingAll()) {
                e->ignore();
                return true;
            }
            for (DumpWindow* w : bench_.Windows())
                w->close();
            return false;
        default:
            return false;
        }
    }

private:
    Workbench& bench_;
};

// A file opened from the desktop on macOS (Finder, the Dock) comes to the application as a
// file open event: it opens in a dump window, as a dropped file does.
class FileOpenFilter : public QObject {
public:
    FileOpenFilter(QObject* parent, Workbench& bench) : QObject(parent), bench_(bench) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::FileOpen)
            return false;
        const QString file = static_cast<QFileOpenEvent*>(e)->file();
        if (file.isEmpty())
            return false;
        tk::Dispatch([this, file] { bench_.OpenFiles({file}); });
        return true;
    }

private:
    Workbench& bench_;
};

} // namespace

Workbench::Workbench(std::unique_ptr<Dialogs> dialogs, MidiSystem midi, SettingsFactory settings)
    : dialogs_(std::move(dialogs)), midi_(std::move(midi)), settings_(std::move(settings)) {}

Workbench::~Workbench() {
    for (const QPointer<DumpWindow>& w : windows_)
        delete w.data();
}

void Workbench::AttachMain(tk::Form* mainWindow, ChecksumLineTarget* line) {
    main_ = mainWindow;
    line_ = line;
    mainWindow->setAcceptDrops(true);
    mainWindow->installEventFilter(new MainWindowFilter(mainWindow, *this));
    qApp->installEventFilter(new FileOpenFilter(mainWindow, *this)); // leaves with the window
    auto add = [mainWindow](const char* name, const QKeySequence& key, std::function<void()> run) {
        auto* a = new QAction(mainWindow);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(a, &QAction::triggered, mainWindow, [run] { tk::Dispatch(run); });
        mainWindow->addAction(a);
    };
    add("actOpenDump", QKeySequence::Open, [this, mainWindow] { OpenDialog(mainWindow); });
    // Ctrl+R from every field: the character field no longer takes it as the control code 18.
    add("actReceiveDump", QKeySequence(::Qt::CTRL | ::Qt::Key_R),
        [this, mainWindow] { ReceiveDialog(mainWindow); });
    add("actRequestDump", QKeySequence(::Qt::CTRL | ::Qt::SHIFT | ::Qt::Key_R),
        [this, mainWindow] { RequestDialog(mainWindow); });
}

QWidget* Workbench::MainWindow() {
    return main_.data();
}

ChecksumLineTarget* Workbench::Line() {
    return main_ ? line_ : nullptr;
}

QList<DumpWindow*> Workbench::Windows() const {
    QList<DumpWindow*> out;
    for (const QPointer<DumpWindow>& w : windows_) {
        if (w && !w->Closing())
            out << w.data();
    }
    return out;
}

DumpWindow* Workbench::Place(DumpWindow* w) {
    windows_.removeAll(nullptr);
    // Each new window a little below and to the right of the last one.
    if (!windows_.isEmpty() && windows_.back()->isVisible())
        w->move(windows_.back()->pos() + QPoint(32, 32));
    windows_.push_back(w);
    return w;
}

DumpWindow* Workbench::OpenFile(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (DumpWindow* w : Windows()) {
        if (!w->FilePath().isEmpty() && QFileInfo(w->FilePath()).absoluteFilePath() == absolute) {
            Raise(w);
            return w;
        }
    }
    DumpWindow* w = Place(new DumpWindow(*this));
    w->Open(absolute);
    return w;
}

void Workbench::OpenFiles(const QStringList& paths) {
    for (const QString& p : paths)
        OpenFile(p);
}

namespace {

// A new port window once `start` opened its ports; null when it could not.
DumpWindow* StartLive(Workbench& bench, const std::function<bool(LiveActions&)>& start) {
    auto* w = new DumpWindow(bench);
    if (!start(*w->Live())) {
        delete w;
        return nullptr;
    }
    return w;
}

} // namespace

DumpWindow* Workbench::OpenPort(const QString& port) {
    return ShowLive(StartLive(*this, [&](LiveActions& live) { return live.Receive(port); }));
}

DumpWindow* Workbench::OpenRequest(const RequestChoice& request) {
    return ShowLive(StartLive(*this, [&](LiveActions& live) { return live.Request(request); }));
}

// A live window that started: placed and brought to the front.
DumpWindow* Workbench::ShowLive(DumpWindow* w) {
    if (!w)
        return nullptr;
    Place(w);
    Raise(w);
    return w;
}

void Workbench::ReceiveDialog(QWidget* parent) {
    if (const auto choice = AskPort(*this, midi::Direction::In, parent))
        OpenPort(choice->port);
}

void Workbench::RequestDialog(QWidget* parent) {
    if (const auto request = AskRequest(*this, parent))
        OpenRequest(*request);
}

void Workbench::OpenDialog(QWidget* parent) {
    OpenFiles(ChooseDumpFiles(*this, parent));
}

bool Workbench::AskBeforeClosingAll() {
    // Guarded: a question's event loop may see a window go.
    QList<QPointer<DumpWindow>> windows;
    for (DumpWindow* w : Windows())
        windows << w;
    for (int i = 0; i < windows.size(); ++i) {
        if (!windows[i] || windows[i]->AskBeforeClosing())
            continue;
        for (int j = 0; j < i; ++j) {
            if (windows[j])
                windows[j]->ForgetAgreement();
        }
        return false;
    }
    return true;
}

void Workbench::Quit() {
    // Each window that would lose something asks once, here; when one says no, all stay.
    if (!AskBeforeClosingAll())
        return;
    // The main window closes the dump windows with it; without one, they close here.
    if (QWidget* main = MainWindow())
        main->close();
    for (DumpWindow* w : Windows())
        w->close();
    QApplication::closeAllWindows();
}

} // namespace kavrel::dumpwin
