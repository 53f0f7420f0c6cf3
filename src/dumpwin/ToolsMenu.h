#pragma once

class QMenuBar;
class QWidget;

namespace kavrel::dumpwin {

class BackupDialog;
class IdentifyDialog;
class Services;

// Adds the Tools menu to `window`'s menu bar: Identify Instruments… opens an IdentifyDialog
// and Backup… a BackupDialog on the MIDI system of `services` (a new one each time, closed
// with the window).
void AddToolsMenu(QMenuBar* bar, QWidget* window, Services& services);

// The dialog Identify Instruments… opens, shown and not modal.
IdentifyDialog* OpenIdentifyDialog(QWidget* parent, Services& services);
// The dialog Backup… opens, shown and not modal.
BackupDialog* OpenBackupDialog(QWidget* parent, Services& services);

} // namespace kavrel::dumpwin
