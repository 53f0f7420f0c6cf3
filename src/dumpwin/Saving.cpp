// Save and Save as: the window's messages written in any of the three formats.
#include "dumpwin/DumpWindow.h"

#include "dump/Writer.h"
#include "dumpwin/DeviceStreams.h"
#include "dumpwin/Services.h"
#include "dumpwin/WindowParts.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QUndoStack>

#include <algorithm>
#include <ostream>

namespace kavrel::dumpwin {

using namespace parts;

namespace {

// The format a file name asks for: .mid and .midi a MIDI file, .txt hex text, else raw.
dump::Format FormatOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("mid") || suffix == QLatin1String("midi"))
        return dump::Format::Midi;
    if (suffix == QLatin1String("txt"))
        return dump::Format::HexText;
    return dump::Format::Raw;
}

// A port name as part of a file name: "kavrel:in" becomes "kavrel-in".
QString FileNamePart(const QString& port) {
    QString out;
    for (const QChar c : port)
        out += c.isLetterOrNumber() || c == QLatin1Char('_') ? c : QLatin1Char('-');
    return out.isEmpty() ? QStringLiteral("received") : out;
}

const char* const kFilter =
    QT_TRANSLATE_NOOP("DumpWindow", "SysEx files (*.syx);;MIDI files (*.mid *.midi);;Hex text "
                                    "(*.txt);;All files (*)");

} // namespace

std::optional<QString> DumpWindow::WriteRecords(const std::vector<std::size_t>& records,
                                                dump::Format format, const QString& path) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    DeviceWriteBuf buffer(&out);
    std::ostream stream(&buffer);
    const std::unique_ptr<dump::DumpWriter> writer = dump::MakeWriter(format, stream);
    std::optional<QString> problem;
    for (const std::size_t i : records) {
        const Record& r = shown_->records[i];
        // A port's messages keep their arrival times; a file's are spaced as a cable takes
        // them.
        const auto micros = shown_->live ? std::optional<std::uint64_t>(r.offset) : std::nullopt;
        if (!writer->Add(shown_->Bytes(r), r.size, micros)) {
            problem = FromStd(writer->error());
            break;
        }
        if (buffer.failed())
            break;
    }
    if (!problem && !writer->Finish())
        problem = FromStd(writer->error());
    stream.flush();
    if (!problem && (buffer.failed() || !stream))
        problem = out.errorString();
    if (!problem && !out.commit())
        problem = out.errorString();
    if (problem)
        out.cancelWriting(); // the file there stays as it was
    return problem;
}

bool DumpWindow::Save() {
    if (!shown_ || !shown_->complete || Loading())
        return false;
    // A port's messages have no file yet.
    if (shown_->live || !shown_->result)
        return live_->SaveAs();
    const QString path = QString::fromStdString(shown_->path);
    const QString native = QDir::toNativeSeparators(path);
    const dump::Format format = shown_->result->read.format;
    if (ChangedOnDisk() &&
        !services_.Ask().Confirm(this, tr("\"%1\" changed on disk since it was read. Replace it "
                                          "with the messages shown here?")
                                           .arg(native)))
        return false;
    // What the file holds besides its messages does not come back: the user decides.
    const std::uint64_t outside =
        shown_->result->summary.skipped + shown_->result->summary.realtime;
    QString loss;
    if (format == dump::Format::Midi)
        loss = tr("Saving writes the SysEx messages of \"%1\" alone, with the pauses a MIDI cable "
                  "makes between them; its other events and times are left out.")
                   .arg(native);
    else if (outside > 0)
        loss = tr("\"%1\" has %2 outside its messages (or realtime bytes inside them), which "
                  "saving leaves out.")
                   .arg(native, Counted(outside, tr("byte"), tr("bytes")));
    if (!loss.isEmpty() && !services_.Ask().Confirm(this, loss + tr(" Save?")))
        return false;
    std::vector<std::size_t> all(shown_->records.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    if (const auto problem = WriteRecords(all, format, path)) {
        services_.Ask().Error(this, tr("Cannot save \"%1\": %2.").arg(native, *problem));
        return false;
    }
    // The file is what the window shows now.
    const QFileInfo info(path);
    shown_->fileSize = static_cast<std::uint64_t>(info.size());
    shown_->fileTime = static_cast<std::uint64_t>(info.lastModified().toMSecsSinceEpoch());
    shown_->result->summary.skipped = shown_->result->summary.realtime = 0;
    undo_->setClean();
    Status(
        tr("Saved %1: %2.")
            .arg(info.fileName(), Counted(shown_->records.size(), tr("message"), tr("messages"))));
    Refresh();
    return true;
}

std::optional<LiveHost::Saved> DumpWindow::SaveMessagesAs() {
    const std::shared_ptr<Document> doc = shown_;
    if (!doc || doc->records.empty() || Loading())
        return std::nullopt;
    const auto s = services_.Settings();
    const QString folder = s->value(QStringLiteral("DumpWindow/lastFolder")).toString();
    const dump::Format format =
        doc->result && !doc->live ? doc->result->read.format : dump::Format::Raw;
    const QString base =
        doc->live ? FileNamePart(QString::fromStdString(doc->path)) + QLatin1Char('-') +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))
                  : QFileInfo(QString::fromStdString(doc->path)).completeBaseName();
    const QString suggested =
        QDir(folder.isEmpty() ? QDir::homePath() : folder)
            .filePath(base + QString::fromLatin1(dump::FormatExtension(format)));
    // The rows the user selected, when they are some and not all.
    std::vector<std::size_t> chosen = ChosenRecords();
    const std::size_t selected = chosen.size() < doc->records.size() ? chosen.size() : 0;
    const SaveChoice choice = services_.Ask().SaveMessages(this, suggested, tr(kFilter), selected);
    if (choice.path.isEmpty())
        return std::nullopt;
    const QString target = choice.path;
    const QString native = QDir::toNativeSeparators(target);
    if (QFileInfo::exists(target) &&
        !services_.Ask().Confirm(this, tr("\"%1\" already exists. Replace it?").arg(native)))
        return std::nullopt;
    // Only the messages there are now: more may arrive while the file is written. In the
    // order they came, whatever the sort.
    std::vector<std::size_t> records;
    if (choice.selectedOnly && selected > 0) {
        records = std::move(chosen);
        std::sort(records.begin(), records.end());
    } else {
        records.resize(doc->records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            records[i] = i;
    }
    const dump::Format to = FormatOf(target);
    if (const auto problem = WriteRecords(records, to, target)) {
        services_.Ask().Error(this, tr("Cannot save \"%1\": %2.").arg(native, *problem));
        return std::nullopt;
    }
    s->setValue(QStringLiteral("DumpWindow/lastFolder"), QFileInfo(target).absolutePath());
    const bool all = records.size() == doc->records.size();
    // A file saved whole under another name is the file shown from now on.
    if (all && !doc->live && doc->result) {
        const QFileInfo info(target);
        doc->path = info.absoluteFilePath().toStdString();
        doc->fileSize = static_cast<std::uint64_t>(info.size());
        doc->fileTime = static_cast<std::uint64_t>(info.lastModified().toMSecsSinceEpoch());
        doc->result->read.format = to;
        doc->result->summary.skipped = doc->result->summary.realtime = 0;
        undo_->setClean();
        RememberRecent(info.absoluteFilePath());
    }
    Status(tr("Saved %1 to %2.")
               .arg(Counted(records.size(), tr("message"), tr("messages")),
                    QFileInfo(target).fileName()));
    Refresh();
    return Saved{records.size(), all};
}

} // namespace kavrel::dumpwin
