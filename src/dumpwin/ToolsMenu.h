#pragma once

class QMenuBar;
class QWidget;

namespace kavrel::dumpwin {

class BackupDialog;
class IdentifyDialog;

// Adds the Tools menu to `window`'s menu bar: Identify Instruments… opens an IdentifyDialog
// and Backup… a BackupDialog on the window's MIDI system (a new one each time, closed with
// the window).
void AddToolsMenu(QMenuBar* bar, QWidget* window);

// The dialog Identify Instruments… opens, shown and not modal.
IdentifyDialog* OpenIdentifyDialog(QWidget* parent);
// The dialog Backup… opens, shown and not modal.
BackupDialog* OpenBackupDialog(QWidget* parent);

} // namespace kavrel::dumpwin
