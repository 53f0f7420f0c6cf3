/*
 * Implements the Dialogs interface that callers work against, so a caller needs no knowledge of
 * this class to ask the user something. The class adds no data members: what a dialog needs comes
 * in as arguments, and the answer goes back as the return value or through the dialog passed to
 * Run.
 */
#pragma once

#include "dumpwin/Services.h"

namespace kavrel::dumpwin {

// The real dialogs, as a desktop shows them.
class BoxDialogs : public Dialogs {
public:
    QStringList OpenFiles(QWidget* parent, const QString& folder) override;
    QString SaveFile(QWidget* parent, const QString& title, const QString& suggested,
                     const QString& filter) override;
    SaveChoice SaveMessages(QWidget* parent, const QString& suggested, const QString& filter,
                            std::size_t selected) override;
    QString Folder(QWidget* parent, const QString& title, const QString& folder) override;
    bool Confirm(QWidget* parent, const QString& question) override;
    void Error(QWidget* parent, const QString& text) override;
    void About(QWidget* parent, const QString& text) override;
    QMessageBox::StandardButton Unsaved(QWidget* parent, const QString& question) override;
    bool Run(PortDialog* dialog) override;
    bool Run(RequestDialog* dialog) override;
};

} // namespace kavrel::dumpwin
