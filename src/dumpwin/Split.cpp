// Split and merge: each message to a file of its own, other dumps' messages appended.
#include "dumpwin/DumpWindow.h"

#include "dump/Writer.h"
#include "dumpwin/DeviceStreams.h"
#include "dumpwin/Services.h"
#include "dumpwin/WindowParts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

#include <istream>

namespace kavrel::dumpwin {

using namespace parts;

// Works in passes: settle the records, the folder and all the names, ask once about replacing, and
// only then write. names[k] belongs to records[k], so neither list may be reordered or filtered
// alone after the names are made.
void DumpWindow::ExportEach() {
    if (!shown_ || shown_->records.empty() || Loading())
        return;
    // The rows the user selected, else every message, in the dump's order.
    std::vector<std::size_t> records = ChosenRecords();
    if (records.empty()) {
        records.resize(shown_->records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            records[i] = i;
    }
    // Must come before the names are built, since they follow this order by position.
    std::sort(records.begin(), records.end());
    const QString start =
        services_.Settings()->value(QStringLiteral("DumpWindow/exportFolder")).toString();
    const QString folder = services_.Ask().Folder(
        this, records.size() == 1 ? tr("Export the message into") : tr("Export each message into"),
        start.isEmpty() ? QFileInfo(FilePath()).absolutePath() : start);
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    // The names first: the user hears once about every file that would be replaced.
    QStringList names, existing;
    // The number in a name is the message's place in the whole dump, not in the selection: with
    // the records at indexes 4 and 9 chosen, MessageFileName gets 5 and 10.
    for (const std::size_t i : records) {
        const dump::Recognition r = shown_->Light(shown_->records[i]);
        names << QString::fromStdString(dump::MessageFileName(i + 1, shown_->records.size(), r));
        if (QFileInfo::exists(dir.filePath(names.back())))
            existing << names.back();
    }
    if (!existing.isEmpty()) {
        // At most five names are spelled out: eight existing files give five names "and 3 more".
        const QString list = existing.size() > 5 ? existing.mid(0, 5).join(QStringLiteral(", ")) +
                                                       tr(" and %1 more").arg(existing.size() - 5)
                                                 : existing.join(QStringLiteral(", "));
        const QString question = existing.size() == 1
                                     ? tr("\"%1\" already exists in \"%2\". Replace it?")
                                           .arg(list, QDir::toNativeSeparators(folder))
                                     : tr("%1 files already exist in \"%2\": %3. Replace them?")
                                           .arg(existing.size())
                                           .arg(QDir::toNativeSeparators(folder), list);
        // A No here ends the export before a file is written or the folder is remembered.
        if (!services_.Ask().Confirm(this, question))
            return;
    }
    services_.Settings()->setValue(QStringLiteral("DumpWindow/exportFolder"), folder);
    QApplication::setOverrideCursor(::Qt::WaitCursor);
    int written = 0;
    QString problem;
    for (std::size_t k = 0; k < records.size() && problem.isEmpty(); ++k) {
        const Record& r = shown_->records[records[k]];
        // QSaveFile puts the bytes in a temporary file and replaces the target only in commit(),
        // so a failed write leaves an existing file as it was. Files committed in earlier turns
        // stay.
        QSaveFile out(dir.filePath(names[static_cast<int>(k)]));
        // write() gives the count of bytes taken, or -1 on an error, so anything but the full size
        // counts as a failure and commit() is not reached.
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(reinterpret_cast<const char*>(shown_->Bytes(r)), r.size) != r.size ||
            !out.commit()) {
            problem = tr("Cannot write \"%1\": %2.")
                          .arg(QDir::toNativeSeparators(out.fileName()), out.errorString());
            break;
        }
        ++written;
    }
    // Each override cursor set needs one restore. Failures leave the loop by break, not return, so
    // this line is reached and the error box does not open under the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!problem.isEmpty()) {
        services_.Ask().Error(this, problem + tr(" %1 written before it.")
                                                  .arg(Counted(static_cast<std::size_t>(written),
                                                               tr("file was"), tr("files were"))));
        return;
    }
    Status(tr("Exported %1 to %2.")
               .arg(Counted(records.size(), tr("message"), tr("messages")),
                    QDir::toNativeSeparators(folder)));
}

// A cancelled dialog gives an empty list, which AppendFiles ignores; it also checks Editable()
// again after the dialog has closed.
void DumpWindow::AppendFileDialog() {
    if (!Editable())
        return;
    AppendFiles(ChooseDumpFiles(services_, this));
}

// All or nothing: every file is read into `messages` before the document is touched. If the third
// of three files fails, the messages of the first two are dropped too.
void DumpWindow::AppendFiles(const QStringList& paths) {
    if (!Editable() || paths.isEmpty())
        return;
    std::vector<std::vector<std::uint8_t>> messages;
    QApplication::setOverrideCursor(::Qt::WaitCursor);
    QString problem;
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            problem = tr("Cannot append \"%1\": %2.")
                          .arg(QDir::toNativeSeparators(path), file.errorString());
            break;
        }
        DeviceReadBuf buffer(&file);
        std::istream in(&buffer);
        const dump::InspectResult r =
            dump::Inspect(in, [&](const dump::Message& m, const dump::Recognition&) {
                // Copied, because the file and its stream are gone at the end of this turn, while
                // the messages are added after the last file.
                messages.emplace_back(m.data, m.data + m.size);
            });
        // Messages read before the error are already in the list; the return below discards them
        // with the rest.
        if (r.read.error) {
            problem = tr("Cannot append \"%1\": %2.")
                          .arg(QDir::toNativeSeparators(path), FromStd(r.read.error->text));
            break;
        }
    }
    QApplication::restoreOverrideCursor();
    if (!problem.isEmpty()) {
        services_.Ask().Error(this, problem); // nothing was added
        return;
    }
    // Reached only when no file gave a message; one empty file among others goes unmentioned. No
    // edit is pushed here.
    if (messages.empty()) {
        Status(
            tr("%1 holds no SysEx message.")
                .arg(paths.size() == 1 ? QFileInfo(paths.front()).fileName() : tr("None of them")));
        return;
    }
    const QString n = Counted(messages.size(), tr("message"), tr("messages"));
    const QString what =
        paths.size() == 1 ? QFileInfo(paths.front()).fileName() : tr("%1 files").arg(paths.size());
    // The current record count is the index just past the last message: with 10 records, the new
    // ones go in at 10, in the order of `paths`.
    PushMessagesEdit(shown_->Add(shown_->records.size(), messages),
                     tr("Append %1 (%2)").arg(what, n));
    Status(tr("Appended %1 from %2.").arg(n, what));
}

} // namespace kavrel::dumpwin
