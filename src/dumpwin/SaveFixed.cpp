// Save fixed copy: the dump rewritten with its wrong checksums put right.
#include "dumpwin/DumpWindow.h"

#include "dumpwin/Hooks.h"
#include "dumpwin/MessageModel.h"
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

#include <fstream>
#include <streambuf>

namespace kavrel::dumpwin {

using namespace parts;

namespace {

// Writes an ostream into a QIODevice; remembers a failed write.
class DeviceBuf : public std::streambuf {
public:
    explicit DeviceBuf(QIODevice* device) : device_(device) {}
    bool failed() const { return failed_; }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (failed_ || device_->write(s, n) != n) {
            failed_ = true;
            return 0;
        }
        return n;
    }

private:
    QIODevice* device_;
    bool failed_ = false;
};

} // namespace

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
    return Confirm(this, question);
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
    QString target;
    if (Seams().saveFile)
        target = Seams().saveFile(this, suggested);
    else
        target = QFileDialog::getSaveFileName(this, tr("Save fixed copy as"), suggested,
                                              tr("SysEx dumps (*.syx *.mid *.midi *.txt);;All "
                                                 "files (*)"),
                                              nullptr, QFileDialog::DontConfirmOverwrite);
    if (target.isEmpty())
        return;
    const QFileInfo targetInfo(target);
    if (targetInfo.exists()) {
        const QString question =
            tr("\"%1\" already exists. Replace it?").arg(QDir::toNativeSeparators(target));
        if (!Confirm(this, question))
            return;
    }
    auto fail = [&](const QString& problem) {
        ShowErrorBox(this, tr("Cannot save the fixed copy \"%1\": %2.")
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
    std::ifstream in(Native(source), std::ios::binary);
    if (!in) {
        fail(tr("the original \"%1\" cannot be read").arg(QDir::toNativeSeparators(source)));
        return;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        fail(out.errorString());
        return;
    }
    QApplication::setOverrideCursor(::Qt::WaitCursor);
    DeviceBuf buffer(&out);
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
    if (in.bad())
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
