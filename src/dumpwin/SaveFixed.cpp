// Save fixed copy: the dump rewritten with its wrong checksums put right.
#include "dumpwin/DumpWindow.h"

#include "dumpwin/DeviceStreams.h"
#include "dumpwin/MessageModel.h"
#include "dumpwin/Services.h"
#include "dumpwin/Texts.h"
#include "dumpwin/WindowParts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>

#include <istream>
#include <ostream>

namespace kavrel::dumpwin {

using namespace parts;

// Most messages of one convention bad is far more likely a variant of the rule than a broken
// dump: the user decides whether to fix them all the same.
bool DumpWindow::FixDespiteDoubts() {
    const Document& doc = *shown_;
    dump::RuleDoubts tally;
    for (const Record& r : doc.records) {
        const std::string_view name = doc.Name(r.convention);
        tally.Count(name, dump::ConventionTitle(name), r.status);
    }
    const std::vector<dump::RuleDoubt> doubts = tally.Doubts();
    if (doubts.empty())
        return true;
    QStringList lines;
    for (const dump::RuleDoubt& d : doubts)
        lines << FromStd(dump::DoubtText(d));
    const QString question =
        lines.join(QLatin1Char('\n')) + QLatin1Char(' ') +
        (doubts.size() == 1 && doubts[0].bad == 1 ? tr("Fix it anyway?") : tr("Fix them anyway?"));
    return services_.Ask().Confirm(this, question);
}

bool DumpWindow::ChangedOnDisk() const {
    const QFileInfo now(QString::fromStdString(shown_->path));
    return !now.isFile() || static_cast<std::uint64_t>(now.size()) != shown_->fileSize ||
           static_cast<std::uint64_t>(now.lastModified().toMSecsSinceEpoch()) != shown_->fileTime;
}

void DumpWindow::SaveFixedCopy() {
    if (!shown_ || !shown_->complete || Loading())
        return;
    if (!FixDespiteDoubts())
        return;
    const QString source = QString::fromStdString(shown_->path);
    const QFileInfo info(source);
    const QString suggested =
        info.dir().filePath(info.completeBaseName() + QStringLiteral("-fixed.") + info.suffix());
    const QString target =
        services_.Ask().SaveFile(this, tr("Save fixed copy as"), suggested,
                                 tr("SysEx dumps (*.syx *.mid *.midi *.txt);;All files (*)"));
    if (target.isEmpty())
        return;
    const QFileInfo targetInfo(target);
    if (targetInfo.exists()) {
        const QString question =
            tr("\"%1\" already exists. Replace it?").arg(QDir::toNativeSeparators(target));
        if (!services_.Ask().Confirm(this, question))
            return;
    }
    auto fail = [&](const QString& problem) {
        services_.Ask().Error(this, tr("Cannot save the fixed copy \"%1\": %2.")
                                        .arg(QDir::toNativeSeparators(target), problem));
    };
    // The copy is made from the file, which must still be the one shown: a fixed copy of other
    // bytes than the table shows (or of none, when the file was emptied) would be a lie.
    const QString changed =
        tr("the original \"%1\" changed on disk since it was read; open it again to see what it "
           "holds now")
            .arg(QDir::toNativeSeparators(source));
    if (ChangedOnDisk()) {
        fail(changed);
        return;
    }
    QFile original(source);
    if (!original.open(QIODevice::ReadOnly)) {
        fail(tr("the original \"%1\" cannot be read").arg(QDir::toNativeSeparators(source)));
        return;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        fail(out.errorString());
        return;
    }
    QApplication::setOverrideCursor(::Qt::WaitCursor);
    DeviceReadBuf input(&original);
    std::istream in(&input);
    DeviceWriteBuf buffer(&out);
    std::ostream stream(&buffer);
    const dump::FixResult result = dump::Fix(in, stream);
    stream.flush();
    QApplication::restoreOverrideCursor();
    const dump::Summary& read = result.inspect.summary;
    const dump::Summary& shown = shown_->summary;
    const bool same = shown_->cancelled ||
                      (read.messages == shown.messages && read.ok == shown.ok &&
                       read.bad == shown.bad && read.none == shown.none &&
                       read.unknown == shown.unknown && read.unterminated == shown.unterminated);
    QString problem;
    if (!same || ChangedOnDisk()) {
        out.cancelWriting();
        fail(changed);
        return;
    }
    if (in.bad() || input.failed())
        problem = tr("the original could not be read to its end");
    else if (result.inspect.read.error)
        problem = FromStd(result.inspect.read.error->text);
    else if (buffer.failed() || !stream)
        problem = out.errorString();
    if (!problem.isEmpty()) {
        out.cancelWriting(); // the target, and so an original saved over, stays as it was
        fail(problem);
        return;
    }
    original.close(); // a file saved over must not be held open while it is replaced
    if (!out.commit()) {
        fail(out.errorString());
        return;
    }
    Status(
        result.fixed == 1
            ? tr("Saved %1: 1 checksum corrected.").arg(targetInfo.fileName())
            : tr("Saved %1: %2 checksums corrected.").arg(targetInfo.fileName()).arg(result.fixed));
    // Saved over the file on show: show what is in it now.
    if (QFileInfo(target).absoluteFilePath() == info.absoluteFilePath())
        Open(target);
}

} // namespace kavrel::dumpwin
