/*
 * Shows the modal dialogs for picking files and folders, asking questions and reporting errors,
 * and turns what the user did into plain return values. Giving up in a picker yields an empty
 * result, which callers must check before using a path. SaveMessages falls back on SaveFile when
 * nothing is selected.
 */
#include "dumpwin/BoxDialogs.h"

#include "dumpwin/PortDialog.h"
#include "dumpwin/RequestDialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>

namespace kavrel::dumpwin {

QStringList BoxDialogs::OpenFiles(QWidget* parent, const QString& folder) {
    return QFileDialog::getOpenFileNames(
        parent, QObject::tr("Open SysEx dump"), folder,
        QObject::tr("SysEx dumps (*.syx *.mid *.midi *.txt);;All files (*)"));
}

QString BoxDialogs::SaveFile(QWidget* parent, const QString& title, const QString& suggested,
                             const QString& filter) {
    // The callers ask before replacing, in words of their own.
    return QFileDialog::getSaveFileName(parent, title, suggested, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

SaveChoice BoxDialogs::SaveMessages(QWidget* parent, const QString& suggested,
                                    const QString& filter, std::size_t selected) {
    // Without a selection there is nothing to choose between, so the platform's own dialog will
    // do.
    if (selected == 0)
        return {SaveFile(parent, QObject::tr("Save messages as"), suggested, filter), false};
    // Qt's own dialog, which takes a box of ours below its fields.
    QFileDialog dialog(parent, QObject::tr("Save messages as"), suggested, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The native dialog has no Qt layout to add the box to. It must be turned off before layout()
    // is asked for below.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    auto* only =
        new QCheckBox(selected == 1 ? QObject::tr("&Selected message only")
                                    : QObject::tr("&Selected messages only (%1)").arg(selected));
    only->setObjectName(QStringLiteral("cbSelectedOnly"));
    // The box takes a new last row across the full width: in a grid of 4 rows and 3 columns it
    // lands in row 4, columns 0 to 2.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(only, grid->rowCount(), 0, 1, grid->columnCount());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return {dialog.selectedFiles().front(), only->isChecked()};
}

QString BoxDialogs::Folder(QWidget* parent, const QString& title, const QString& folder) {
    return QFileDialog::getExistingDirectory(parent, title, folder);
}

bool BoxDialogs::Confirm(QWidget* parent, const QString& question) {
    // No is the default button, so pressing Enter by habit does not confirm; anything but Yes
    // counts as a refusal.
    return QMessageBox::question(parent, QStringLiteral("Kavrel"), question,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void BoxDialogs::Error(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Kavrel"), text, QMessageBox::Ok, parent);
    // Keeps Qt from reading a text with angle brackets, such as a file name, as markup.
    box.setTextFormat(::Qt::PlainText);
    box.exec();
}

void BoxDialogs::About(QWidget* parent, const QString& text) {
    QMessageBox::about(parent, QObject::tr("About Kavrel"), text);
}

QMessageBox::StandardButton BoxDialogs::Unsaved(QWidget* parent, const QString& question) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kavrel"), question,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setTextFormat(::Qt::PlainText);
    // Enter saves and Esc cancels, so neither key discards the changes.
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// The dialog is neither deleted nor read here: the caller keeps it and takes the choices from it
// when this returns true.
bool BoxDialogs::Run(PortDialog* dialog) {
    return dialog->exec() == QDialog::Accepted;
}

bool BoxDialogs::Run(RequestDialog* dialog) {
    return dialog->exec() == QDialog::Accepted;
}

} // namespace kavrel::dumpwin
