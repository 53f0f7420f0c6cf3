#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QMimeData;
class QSettings;
class QWidget;

namespace kavrel::tk {
class Edit;
class Form;
class RadioGroup;
} // namespace kavrel::tk

// How the main window reaches the dump windows, and they reach it back.
namespace kavrel::dumpwin {

class DumpWindow;
class PortDialog;
class RequestDialog;
struct RequestChoice;

// The main window's checksum controls that "Use in checksum line" drives.
struct ChecksumLine {
    tk::Edit* line = nullptr;         // the SysEx line
    tk::RadioGroup* method = nullptr; // items: sum, Roland, XOR
    tk::Edit* start = nullptr;        // the start byte
};

// Lets the main window open dumps: a file dropped on it, Ctrl+O (a file dialog that starts
// in the last folder used), Ctrl+R (receive from a MIDI port), Ctrl+Shift+R (request from
// one), and closing it closes the dump windows too, once each agreed. Creates no dump window;
// the first is made when a file is opened.
void InstallDumpHooks(tk::Form* mainWindow, const ChecksumLine& line);

// The checksum line installed last; its pointers are null once the main window is gone.
ChecksumLine MainChecksumLine();
QWidget* MainWindow();

// Opens each file in a dump window of its own (a file already shown raises its window).
// Returns the window of the last file; it stays hidden until its first rows are read and
// closes itself when the file cannot be read.
DumpWindow* OpenDumpFile(const QString& path);
void OpenDumpFiles(const QStringList& paths);
// The dumps the user picks in the open dialog (or the test seam), starting in the folder
// last used; empty when cancelled.
QStringList ChooseDumpFiles(QWidget* parent);
// The file dialog for the main window's Ctrl+O.
void OpenDumpDialog(QWidget* parent);
// A new dump window that fills with the messages arriving on the input port `port`; null
// (after an error box) when the port cannot be opened.
DumpWindow* OpenPortWindow(const QString& port);
// The port dialog for Ctrl+R (main window and dump windows), then a window for the port.
void ReceiveDialog(QWidget* parent);
// A new dump window that sends the request and fills with what arrives on its input port;
// null (after an error box) when a port cannot be opened.
DumpWindow* OpenRequestWindow(const RequestChoice& request);
// The request dialog for Ctrl+Shift+R, then a window for the replies.
void ShowRequestDialog(QWidget* parent);
// The local files a drag or drop carries; empty for anything else (text, remote URLs).
QStringList LocalFiles(const QMimeData* mime);
// Every dump window open now.
QList<DumpWindow*> DumpWindows();
// Asks each dump window that would lose something (unsaved messages, a send under way)
// whether it may close, once each. False as soon as one says no: then every window stays
// as it was and none will close without asking again.
bool AskBeforeClosingAll();

// Where the dump windows keep geometry, column widths, the copy format and the last folder
// (the user's scope, organisation and application "Kavrel").
std::unique_ptr<QSettings> OpenSettings();

// Test seams: while a function is set it replaces the modal dialog or box it names, so that
// nothing blocks. An empty function restores the real dialog.
struct DumpSeams {
    std::function<QStringList(QWidget* parent, const QString& folder)> openFiles;
    std::function<QString(QWidget* parent, const QString& suggested)> saveFile; // "" = cancel
    std::function<bool(QWidget* parent, const QString& question)> confirm;
    std::function<void(QWidget* parent, const QString& text)> error;
    std::function<void(QWidget* parent, const QString& text)> about;
    // Shown in place of exec(): choose in the dialog's controls, return true for OK.
    std::function<bool(PortDialog* dialog)> portDialog;
    std::function<bool(RequestDialog* dialog)> requestDialog;
    // Received messages not saved: Save, Discard or Cancel.
    std::function<QMessageBox::StandardButton(QWidget* parent, const QString& question)> unsaved;
};
void SetDumpSeams(DumpSeams seams);
const DumpSeams& Seams();

} // namespace kavrel::dumpwin
