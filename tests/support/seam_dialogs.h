/*
 * Lets a test answer the dump windows' dialogs in code. The test fills in functions of the public
 * seams member, and each override tests its function at the moment of the call, so an answer can
 * be set, changed or cleared between two dialogs. A call whose function is empty goes on to
 * BoxDialogs with its arguments unchanged.
 */
#pragma once

#include "dumpwin/BoxDialogs.h"
#include "dumpwin/PortDialog.h"
#include "dumpwin/RequestDialog.h"
#include "dumpwin/Services.h"

#include <QMessageBox>
#include <functional>

namespace kavrel::testing {

// While a function is set it replaces the modal dialog or box it names, so that nothing
// blocks. An empty function leaves the real dialog.
struct DumpSeams {
    std::function<QStringList(QWidget* parent, const QString& folder)> openFiles;
    std::function<QString(QWidget* parent, const QString& suggested)> saveFile; // "" = cancel
    // Save as: by default saveFile's answer, all messages.
    std::function<dumpwin::SaveChoice(QWidget* parent, const QString& suggested,
                                      std::size_t selected)>
        saveMessages;
    std::function<QString(QWidget* parent, const QString& folder)> folder; // "" = cancel
    std::function<bool(QWidget* parent, const QString& question)> confirm;
    std::function<void(QWidget* parent, const QString& text)> error;
    std::function<void(QWidget* parent, const QString& text)> about;
    // Shown in place of exec(): choose in the dialog's controls, return true for OK.
    std::function<bool(dumpwin::PortDialog* dialog)> portDialog;
    std::function<bool(dumpwin::RequestDialog* dialog)> requestDialog;
    // What closing would lose: Save, Discard or Cancel.
    std::function<QMessageBox::StandardButton(QWidget* parent, const QString& question)> unsaved;
};

// The dump windows' dialogs as the seams answer them.
class SeamDialogs : public dumpwin::BoxDialogs {
public:
    // Functions that capture a test's locals by reference must be cleared before those locals go
    // out of scope if a dialog can still be asked for.
    DumpSeams seams;

    QStringList OpenFiles(QWidget* parent, const QString& folder) override {
        // The BoxDialogs:: qualifier makes this a non-virtual call; without it the override would
        // call itself without end. The same holds for the overrides below.
        return seams.openFiles ? seams.openFiles(parent, folder)
                               : BoxDialogs::OpenFiles(parent, folder);
    }
    // The seam gets neither title nor filter, so one function answers every save box and can tell
    // them apart only by parent and suggested name.
    QString SaveFile(QWidget* parent, const QString& title, const QString& suggested,
                     const QString& filter) override {
        return seams.saveFile ? seams.saveFile(parent, suggested)
                              : BoxDialogs::SaveFile(parent, title, suggested, filter);
    }
    dumpwin::SaveChoice SaveMessages(QWidget* parent, const QString& suggested,
                                     const QString& filter, std::size_t selected) override {
        if (seams.saveMessages)
            return seams.saveMessages(parent, suggested, selected);
        // Reached only without a saveMessages function. The second value is false whatever the
        // selected count is, so a test about the selection has to set saveMessages.
        if (seams.saveFile)
            return {seams.saveFile(parent, suggested), false};
        return BoxDialogs::SaveMessages(parent, suggested, filter, selected);
    }
    QString Folder(QWidget* parent, const QString& title, const QString& start) override {
        return seams.folder ? seams.folder(parent, start)
                            : BoxDialogs::Folder(parent, title, start);
    }
    bool Confirm(QWidget* parent, const QString& question) override {
        return seams.confirm ? seams.confirm(parent, question)
                             : BoxDialogs::Confirm(parent, question);
    }
    void Error(QWidget* parent, const QString& text) override {
        seams.error ? seams.error(parent, text) : BoxDialogs::Error(parent, text);
    }
    void About(QWidget* parent, const QString& text) override {
        seams.about ? seams.about(parent, text) : BoxDialogs::About(parent, text);
    }
    QMessageBox::StandardButton Unsaved(QWidget* parent, const QString& question) override {
        return seams.unsaved ? seams.unsaved(parent, question)
                             : BoxDialogs::Unsaved(parent, question);
    }
    // The seam gets the dialog object itself, and its result stands for the user's OK or cancel.
    // Both overloads of Run are overridden here, as overriding one alone would hide the other.
    bool Run(dumpwin::PortDialog* dialog) override {
        return seams.portDialog ? seams.portDialog(dialog) : BoxDialogs::Run(dialog);
    }
    bool Run(dumpwin::RequestDialog* dialog) override {
        return seams.requestDialog ? seams.requestDialog(dialog) : BoxDialogs::Run(dialog);
    }
};

} // namespace kavrel::testing
