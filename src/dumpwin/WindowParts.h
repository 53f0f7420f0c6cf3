#pragma once

#include "dumpwin/Hooks.h"

#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <string>

// Small helpers that the dump window's source files share: the window, its actions and its
// save.
namespace kavrel::dumpwin::parts {

// The copy formats, in the order of CopyFormat.
inline const char* const kFormatNames[] = {"F0 41 ...", "0xF0, 0x41, ...", "$F0 $41 ..."};

inline QString FromStd(const std::string& s) {
    return QString::fromStdString(s);
}

// A path as the dump layer and the loader take it.
inline std::string Native(const QString& path) {
    return path.toStdString();
}

// "1 message", "2 messages".
inline QString Counted(std::size_t n, const QString& one, const QString& many) {
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}

// A modal error box with plain text, or the test seam that records it.
inline void ShowErrorBox(QWidget* parent, const QString& text) {
    if (Seams().error) {
        Seams().error(parent, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Kavrel"), text, QMessageBox::Ok, parent);
    box.setTextFormat(::Qt::PlainText);
    box.exec();
}

// A Yes/No question, No the default, or the test seam that answers it.
inline bool Confirm(QWidget* parent, const QString& question) {
    if (Seams().confirm)
        return Seams().confirm(parent, question);
    return QMessageBox::question(parent, QStringLiteral("Kavrel"), question,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

// Save, Discard or Cancel for messages that would be lost, Save the default; closing the box
// is Cancel. Or the test seam that answers it.
inline QMessageBox::StandardButton AskUnsaved(QWidget* parent, const QString& question) {
    if (Seams().unsaved)
        return Seams().unsaved(parent, question);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kavrel"), question,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setTextFormat(::Qt::PlainText);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace kavrel::dumpwin::parts
