#pragma once

#include "dumpwin/MidiSystem.h"
#include "dumpwin/Texts.h"

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>

class QMimeData;
class QSettings;
class QWidget;

// What a dump window is given instead of looking it up: the dialogs it asks the user with,
// the other windows, the main window's checksum line, the settings and the MIDI system.
namespace kavrel::dumpwin {

class DumpWindow;
class PortDialog;

// Where Save as writes, and whether the user asked for the selected messages alone.
struct SaveChoice {
    QString path; // empty: cancelled
    bool selectedOnly = false;
};
class RequestDialog;

// The modal dialogs and boxes of the dump windows. The program uses BoxDialogs; a test hands
// in its own, so that nothing blocks.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The dumps the user picks, starting in `folder`; empty when cancelled.
    virtual QStringList OpenFiles(QWidget* parent, const QString& folder) = 0;
    // A file to write, starting on `suggested`; empty when cancelled. The caller asks before
    // replacing a file.
    virtual QString SaveFile(QWidget* parent, const QString& title, const QString& suggested,
                             const QString& filter) = 0;
    // The file Save as writes the messages to, starting on `suggested`; `filter` lists the
    // formats. With `selected` rows (some, not all) it offers "Selected messages only".
    virtual SaveChoice SaveMessages(QWidget* parent, const QString& suggested,
                                    const QString& filter, std::size_t selected) = 0;
    // A folder to write into, starting in `folder`; empty when cancelled.
    virtual QString Folder(QWidget* parent, const QString& title, const QString& folder) = 0;
    // A Yes/No question, No the default.
    virtual bool Confirm(QWidget* parent, const QString& question) = 0;
    virtual void Error(QWidget* parent, const QString& text) = 0;
    virtual void About(QWidget* parent, const QString& text) = 0;
    // Save, Discard or Cancel for what closing would lose, Save the default; closing the box
    // is Cancel.
    virtual QMessageBox::StandardButton Unsaved(QWidget* parent, const QString& question) = 0;
    // Runs the dialog; true for OK.
    virtual bool Run(PortDialog* dialog) = 0;
    virtual bool Run(RequestDialog* dialog) = 0;
};

// The main window's SysEx line, its checksum method and start byte, which "Use in checksum
// line" fills. Implemented by the main window: only it knows its controls.
class ChecksumLineTarget {
public:
    virtual ~ChecksumLineTarget() = default;
    // Puts `line` into the SysEx line, with the method (and start byte) when one computes the
    // message's checksum, and brings the main window to the front.
    virtual void PutInLine(const std::string& line, std::optional<LineMethod> method) = 0;
};

// The services of one program's dump windows, handed to each window when it is made.
class Services {
public:
    virtual ~Services() = default;
    virtual Dialogs& Ask() = 0;
    // Where the windows keep geometry, columns, recent files, ports and the last folder.
    virtual std::unique_ptr<QSettings> Settings() = 0;
    virtual const MidiSystem& Midi() = 0;
    // The main window and its checksum line; null once it is gone (or in a program without).
    virtual QWidget* MainWindow() = 0;
    virtual ChecksumLineTarget* Line() = 0;

    // The other windows: each file in a window of its own (a file on show raises its window),
    // a port or request chosen in its dialog in a new one.
    virtual void OpenFiles(const QStringList& paths) = 0;
    virtual void ReceiveDialog(QWidget* parent) = 0;
    virtual void RequestDialog(QWidget* parent) = 0;
    // Asks each window that would lose something whether it may close, once each; false as
    // soon as one says no, and then none closes without asking again.
    virtual bool AskBeforeClosingAll() = 0;
    // Closes every window of the program, the main window with them, once each agreed.
    virtual void Quit() = 0;
};

// The settings as the program keeps them: the user's scope, organisation and application
// "Kavrel".
std::unique_ptr<QSettings> UserSettings();

// The dumps the user picks in the open dialog, starting in the folder last used; empty when
// cancelled.
QStringList ChooseDumpFiles(Services& services, QWidget* parent);

// The local files a drag or drop carries; empty for anything else (text, remote URLs).
QStringList LocalFiles(const QMimeData* mime);

} // namespace kavrel::dumpwin
