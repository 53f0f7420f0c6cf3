#include "dumpwin/ToolsMenu.h"

#include "dumpwin/BackupDialog.h"
#include "dumpwin/IdentifyDialog.h"
#include "dumpwin/MidiSystem.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace kavrel::dumpwin {

IdentifyDialog* OpenIdentifyDialog(QWidget* parent) {
    auto* dialog = new IdentifyDialog([] { return OpenMidi(); }, parent);
    dialog->setAttribute(::Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

BackupDialog* OpenBackupDialog(QWidget* parent) {
    auto* dialog = new BackupDialog([] { return OpenMidi(); }, parent);
    dialog->setAttribute(::Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

void AddToolsMenu(QMenuBar* bar, QWidget* window) {
    QMenu* tools = bar->addMenu(QMenu::tr("&Tools"));
    tools->setObjectName(QStringLiteral("mTools"));
    QAction* identify = tools->addAction(QMenu::tr("&Identify Instruments…"));
    identify->setObjectName(QStringLiteral("actIdentify"));
    identify->setStatusTip(QMenu::tr("Ask every MIDI port which instrument is there"));
    QObject::connect(identify, &QAction::triggered, window,
                     [window] { OpenIdentifyDialog(window); });
    QAction* backup = tools->addAction(QMenu::tr("&Backup…"));
    backup->setObjectName(QStringLiteral("actBackup"));
    backup->setStatusTip(
        QMenu::tr("Run a requests file against an instrument and keep every reply"));
    QObject::connect(backup, &QAction::triggered, window, [window] { OpenBackupDialog(window); });
}

} // namespace kavrel::dumpwin
