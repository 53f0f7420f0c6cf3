#pragma once

#include "dumpwin/Services.h"

#include <QPointer>
#include <QSettings>
#include <functional>
#include <memory>

namespace kavrel::tk {
class Form;
}

namespace kavrel::dumpwin {

struct RequestChoice;

// The dump windows of one program and the services they are handed: it makes every window,
// keeps the list of those open, and ties them to the main window. The program makes one
// (app/main.cpp); a test makes its own with dialogs that do not block.
class Workbench : public Services {
public:
    using SettingsFactory = std::function<std::unique_ptr<QSettings>()>;
    explicit Workbench(std::unique_ptr<Dialogs> dialogs, MidiSystem midi = {},
                       SettingsFactory settings = &UserSettings);
    // Closes (deletes) the windows still open.
    ~Workbench() override;
    Workbench(const Workbench&) = delete;
    Workbench& operator=(const Workbench&) = delete;

    // Lets the main window open dumps: a file dropped on it, Ctrl+O (the open dialog, in the
    // last folder used), Ctrl+R (receive from a MIDI port), Ctrl+Shift+R (request from one);
    // closing it closes the dump windows too, once each agreed. `line` is the main window's
    // checksum line (usually the window itself); both are forgotten when the window goes.
    void AttachMain(tk::Form* mainWindow, ChecksumLineTarget* line);

    // Opens the file in a dump window of its own, or raises the window that shows it. The
    // new window stays hidden until its first rows are read and closes itself when the file
    // cannot be read.
    DumpWindow* OpenFile(const QString& path);
    // A new window that fills with what arrives on the input port `port`; null (after an
    // error box) when the port cannot be opened.
    DumpWindow* OpenPort(const QString& port);
    // A new window that sends the request and fills with what arrives on its input port;
    // null (after an error box) when a port cannot be opened.
    DumpWindow* OpenRequest(const RequestChoice& request);
    // The open dialog, then a window for each file chosen.
    void OpenDialog(QWidget* parent);
    // Every dump window open now.
    QList<DumpWindow*> Windows() const;

    void SetMidi(MidiSystem midi) { midi_ = std::move(midi); }
    Dialogs& Ask() override { return *dialogs_; }
    std::unique_ptr<QSettings> Settings() override { return settings_(); }
    const MidiSystem& Midi() override { return midi_; }
    QWidget* MainWindow() override;
    ChecksumLineTarget* Line() override;
    void OpenFiles(const QStringList& paths) override;
    void ReceiveDialog(QWidget* parent) override;
    void RequestDialog(QWidget* parent) override;
    bool AskBeforeClosingAll() override;
    void Quit() override;

private:
    DumpWindow* Place(DumpWindow* w);
    DumpWindow* ShowLive(DumpWindow* w);

    std::unique_ptr<Dialogs> dialogs_;
    MidiSystem midi_;
    SettingsFactory settings_;
    QPointer<QWidget> main_;
    ChecksumLineTarget* line_ = nullptr; // valid while main_ is
    QList<QPointer<DumpWindow>> windows_;
};

} // namespace kavrel::dumpwin
