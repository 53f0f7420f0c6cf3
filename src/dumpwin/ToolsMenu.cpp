/*
 * Builds the Tools menu and opens its two dialogs, each working on the MIDI system of the services
 * passed in. A menu action calls the matching open function, which creates, shows and returns a
 * dialog that owns its own lifetime.
 */
#include "dumpwin/ToolsMenu.h"

#include "dumpwin/BackupDialog.h"
#include "dumpwin/IdentifyDialog.h"
#include "dumpwin/MidiSystem.h"
#include "dumpwin/Services.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace kavrel::dumpwin {

IdentifyDialog* OpenIdentifyDialog(QWidget* parent, Services& services) {
    // The callback holds a reference to services and asks for the MIDI system each time it runs,
    // so services must outlive the dialog.
    auto* dialog = new IdentifyDialog([&services] { return OpenMidi(services.Midi()); }, parent);
    // Closing deletes the dialog, so callers must not keep the returned pointer beyond that.
    dialog->setAttribute(::Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

BackupDialog* OpenBackupDialog(QWidget* parent, Services& services) {
    auto* dialog =
        new BackupDialog([&services] { return OpenMidi(services.Midi()); }, services, parent);
    dialog->setAttribute(::Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

void AddToolsMenu(QMenuBar* bar, QWidget* window, Services& services) {
    QMenu* tools = bar->addMenu(QMenu::tr("&Tools"));
    tools->setObjectName(QStringLiteral("mTools"));
    QAction* identify = tools->addAction(QMenu::tr("&Identify Instruments…"));
    identify->setObjectName(QStringLiteral("actIdentify"));
    identify->setStatusTip(QMenu::tr("Ask every MIDI port which instrument is there"));
    // Having window as the context object ends the connection when the window is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(identify, &QAction::triggered, window,
                     [window, &services] { OpenIdentifyDialog(window, services); });
    QAction* backup = tools->addAction(QMenu::tr("&Backup…"));
    backup->setObjectName(QStringLiteral("actBackup"));
    backup->setStatusTip(
        QMenu::tr("Run a requests file against an instrument and keep every reply"));
    QObject::connect(backup, &QAction::triggered, window,
                     [window, &services] { OpenBackupDialog(window, services); });
}

} // namespace kavrel::dumpwin
