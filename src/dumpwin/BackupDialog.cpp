/*
 * Runs the requests of a file against an instrument and keeps the replies in a folder, while a
 * dialog shows how far it got. Start checks the controls on the GUI thread and copies what they
 * hold into a worker thread, which opens its own backend and lets RunBackup write the replies
 * through FolderFiles. Results come back as calls posted to the GUI thread: Reported for a
 * request, Over at the end. The atomic stop_ carries the wish to stop to the worker, while
 * running_ changes on the GUI thread. Join has to come before a new worker is assigned and before
 * the members are destroyed.
 */
#include "dumpwin/BackupDialog.h"

#include "dumpwin/PortDialog.h"
#include "dumpwin/Services.h"
#include "instrument/Requests.h"
#include "midi/Receiver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kavrel::dumpwin {

namespace {

namespace fs = std::filesystem;

// Goes through UTF-16, so that a folder name with characters outside the system's narrow code page
// keeps them on Windows.
fs::path PathOf(const QString& path) {
    return fs::path(path.toStdU16String());
}

// A file that is missing or cannot be opened gives an empty vector, not an error: the stream's
// iterator equals the end iterator at once. Rebuild counts on this for requests that brought no
// reply.
std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The replies in the chosen folder: NNN.syx for each request and all.syx for them all. A
// file that cannot be written stops the backup (std::runtime_error).
class FolderFiles : public instrument::BackupWriter {
public:
    // Empties all.syx at once, before any request is sent, so a folder that cannot be written is
    // found out early. The worker builds this object inside its try block, which turns the
    // exception into the failure text.
    explicit FolderFiles(fs::path dir) : dir_(std::move(dir)) {
        all_.open(dir_ / "all.syx", std::ios::binary | std::ios::trunc);
        if (!all_)
            throw std::runtime_error("cannot write " + (dir_ / "all.syx").u8string());
    }
    void BeginTry(std::size_t index) override {
        path_ = dir_ / instrument::BackupFileName(index);
        std::error_code ec;
        fs::remove(path_, ec); // a try that brings nothing leaves no file
    }
    // Opens the request's file at its first bytes, not in BeginTry, so a try without replies
    // creates none. The open truncates, and later calls within the same try add to the end.
    void Append(const std::uint8_t* data, std::size_t size) override {
        if (!file_.is_open())
            file_.open(path_, std::ios::binary | std::ios::trunc);
        const auto* bytes = reinterpret_cast<const char*>(data);
        file_.write(bytes, static_cast<std::streamsize>(size));
        // Flushed before the check below: a full disk may show only when the buffered bytes are
        // written out, and the replies so far are then out of the stream's buffer if the run
        // breaks off.
        file_.flush();
        all_.write(bytes, static_cast<std::streamsize>(size));
        all_.flush();
        if (!file_ || !all_)
            throw std::runtime_error("cannot write " + path_.u8string());
    }
    void EndTry() override { file_.close(); }
    // Nothing when the request has no file yet. A file that exists but is empty gives an empty
    // vector instead, so the two cases stay apart.
    std::optional<std::vector<std::uint8_t>> Kept(std::size_t index) override {
        const fs::path path = dir_ / instrument::BackupFileName(index);
        std::error_code ec;
        if (!fs::exists(path, ec))
            return std::nullopt;
        return ReadAll(path);
    }
    // all.syx anew: each request's file in order, whatever was tried again or kept.
    void Rebuild(std::size_t count) {
        file_.close();
        all_.close();
        std::ofstream all(dir_ / "all.syx", std::ios::binary | std::ios::trunc);
        for (std::size_t i = 0; i < count; ++i) {
            const auto bytes = ReadAll(dir_ / instrument::BackupFileName(i));
            all.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
    }

private:
    fs::path dir_;
    fs::path path_;
    std::ofstream file_;
    std::ofstream all_;
};

QLineEdit* PathField(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMinimumWidth(320);
    return edit;
}

} // namespace

// The controls stay usable for choosing a file and folder even when FillPorts finds no ports; it
// disables just Start then.
BackupDialog::BackupDialog(Opener open, Services& services, QWidget* parent,
                           instrument::BackupOptions timing)
    : QDialog(parent), open_(std::move(open)), services_(services), timing_(timing) {
    setWindowTitle(tr("Back Up an Instrument"));
    setObjectName(QStringLiteral("dBackup"));

    file_ = PathField(this, "eRequests");
    file_->setPlaceholderText(tr("A requests file: hex, one request per line"));
    auto* browseFile = new QPushButton(tr("&Browse…"), this);
    folder_ = PathField(this, "eFolder");
    folder_->setPlaceholderText(tr("Where the replies go"));
    auto* browseFolder = new QPushButton(tr("B&rowse…"), this);
    to_ = new QComboBox(this);
    to_->setObjectName(QStringLiteral("cbTo"));
    from_ = new QComboBox(this);
    from_->setObjectName(QStringLiteral("cbFrom"));
    resume_ = new QCheckBox(tr("&Go on with an earlier backup in the folder (skip what is "
                               "complete)"),
                            this);
    handshake_ = new QCheckBox(tr("Roland &handshake (answer each DAT with ACK)"), this);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file_, 1);
    fileRow->addWidget(browseFile);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browseFolder);
    auto* form = new QFormLayout;
    // A row of a field and its button: the label's mnemonic goes to the field.
    auto label = [this](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    form->addRow(label(tr("Re&quests:"), file_), fileRow);
    // Here the field is a plain widget, so addRow makes the label its buddy by itself; the rows
    // that pass a layout need the helper above.
    form->addRow(tr("Send &to:"), to_);
    form->addRow(tr("Replies &from:"), from_);
    form->addRow(label(tr("F&older:"), folder_), folderRow);
    form->addRow(QString(), resume_);
    form->addRow(QString(), handshake_);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("pbBackup"));
    // Not 0 to 0, which Qt draws as a busy indicator. Start sets the real maximum.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setFormat(tr("%v of %m requests"));
    log_ = new QPlainTextEdit(this);
    log_->setObjectName(QStringLiteral("tBackupLog"));
    log_->setReadOnly(true);
    log_->setMinimumHeight(140);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("lBackupStatus"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(::Qt::TextSelectableByMouse);

    auto* buttons = new QDialogButtonBox(this);
    start_ = buttons->addButton(tr("&Start"), QDialogButtonBox::AcceptRole);
    start_->setDefault(true);
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    cancel_->setEnabled(false);
    close_ = buttons->addButton(QDialogButtonBox::Close);
    // Start and Cancel act here; only Close (and Esc) ends the dialog.
    disconnect(buttons, nullptr, this, nullptr);
    connect(start_, &QPushButton::clicked, this, &BackupDialog::Start);
    connect(cancel_, &QPushButton::clicked, this, &BackupDialog::Cancel);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(browseFile, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, tr("Requests File"), file_->text(),
                                                          tr("Requests (*.txt);;All files (*)"));
        if (!path.isEmpty())
            file_->setText(path);
    });
    connect(browseFolder, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getExistingDirectory(this, tr("Backup Folder"), folder_->text());
        if (!path.isEmpty())
            folder_->setText(path);
    });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(progress_);
    layout->addWidget(log_, 1);
    layout->addWidget(status_);
    layout->addWidget(buttons);
    FillPorts();
}

// A std::thread destroyed while joinable ends the program, so the worker is joined while the
// members it uses still exist. This blocks until the worker has returned.
BackupDialog::~BackupDialog() {
    Join();
}

void BackupDialog::done(int result) {
    stop_ = true; // a run under way stops; its thread is joined with the dialog
    QDialog::done(result);
}

// Leaves stop_ set, so a caller that wants to run again must clear it afterwards. Does nothing
// more when no thread was started or it was joined before.
void BackupDialog::Join() {
    stop_ = true;
    if (worker_.joinable())
        worker_.join();
}

// Uses a backend of its own just to list the ports; it goes when the function returns, and the
// worker opens another. Inputs are listed only if the outputs gave no problem, so the status shows
// the first one found.
void BackupDialog::FillPorts() {
    auto backend = open_ ? open_()
                         : midi::Result<std::unique_ptr<midi::Backend>>(
                               midi::Error{midi::ErrorKind::NoSystem, "no MIDI system"});
    if (!backend) {
        status_->setText(MidiProblemText(backend.error()));
        start_->setEnabled(false);
        return;
    }
    std::optional<QString> problem = ListPorts(*backend.value(), midi::Direction::Out, to_);
    if (!problem)
        problem = ListPorts(*backend.value(), midi::Direction::In, from_);
    if (problem) {
        status_->setText(*problem);
        start_->setEnabled(false);
    }
}

// Each check that fails sets the status and returns before running_ or the worker is touched, so
// the user can correct the input and press Start again.
void BackupDialog::Start() {
    if (running_)
        return;
    QFile in(file_->text());
    if (file_->text().isEmpty() || !in.open(QIODevice::ReadOnly)) {
        status_->setText(file_->text().isEmpty()
                             ? tr("Choose a requests file.")
                             : tr("Cannot read %1: %2").arg(file_->text(), in.errorString()));
        return;
    }
    const QByteArray text = in.readAll();
    std::vector<instrument::PlannedRequest> requests;
    try {
        requests = instrument::ParseRequestsFile(
            std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
            QFileInfo(file_->text()).fileName().toStdString());
    } catch (const instrument::RequestsError& e) {
        status_->setText(QString::fromStdString(e.what()));
        return;
    }
    const QString folder = folder_->text();
    if (folder.isEmpty()) {
        status_->setText(tr("Choose a folder for the replies."));
        return;
    }
    // mkpath also succeeds when the folder exists already.
    if (!QDir().mkpath(folder)) {
        status_->setText(tr("Cannot make the folder %1.").arg(folder));
        return;
    }
    // With resume on, the earlier files are wanted and nothing is asked. Otherwise one existing
    // file among the names this run would use is enough to ask, and a refusal leaves the files as
    // they are.
    if (!resume_->isChecked()) {
        bool earlier = false;
        for (std::size_t i = 0; i < requests.size() && !earlier; ++i)
            earlier = QFile::exists(
                QDir(folder).filePath(QString::fromStdString(instrument::BackupFileName(i))));
        if (earlier && !services_.Ask().Confirm(
                           this, tr("%1 holds an earlier backup. Replace its files?").arg(folder)))
            return;
    }

    // The last run's thread may be finished but not yet joined, and assigning to a joinable
    // std::thread ends the program. The order matters: Join sets stop_, so clearing it first would
    // have the new run stop at once.
    Join();
    stop_ = false;
    running_ = true;
    result_.clear();
    log_->clear();
    progress_->setRange(0, static_cast<int>(requests.size()));
    progress_->setValue(0);
    start_->setEnabled(false);
    cancel_->setEnabled(true);
    status_->setText(tr("Backing up…"));
    // The time-outs come from the constructor's timing, the two switches from the check boxes.
    // Everything the worker needs is read from the widgets here, as they may be used on the GUI
    // thread alone.
    instrument::BackupOptions options = timing_;
    options.resume = resume_->isChecked();
    options.roland = handshake_->isChecked();
    const std::string to = to_->currentText().toStdString();
    const std::string from = from_->currentText().toStdString();
    worker_ = std::thread(
        [this, requests = std::move(requests), options, to, from, dir = PathOf(folder)] {
            auto post = [this](std::function<void()> call) { posted_.Post(std::move(call)); };
            instrument::BackupVerdict verdict;
            verdict.requests = requests.size();
            // Ends the run on each return path, also a good one, where the text is empty. The
            // verdict is copied into the posted call because the worker's locals are gone by the
            // time the GUI thread runs it.
            auto fail = [&](const std::string& why) {
                post([this, verdict, why = QString::fromStdString(why)] { Over(verdict, why); });
            };
            auto backend = open_ ? open_()
                                 : midi::Result<std::unique_ptr<midi::Backend>>(
                                       midi::Error{midi::ErrorKind::NoSystem, "no MIDI system"});
            if (!backend)
                return fail(backend.error().text);
            // The input first: a reply may come back before the send returns.
            auto receiver = midi::Receiver::Open(*backend.value(), from, false);
            if (!receiver)
                return fail(receiver.error().text);
            auto output = backend.value()->OpenOutput(to);
            if (!output)
                return fail(output.error().text);
            std::string failure;
            try {
                FolderFiles files(dir);
                verdict = instrument::RunBackup(
                    requests, *receiver.value(), *output.value(), files, options,
                    [&](const instrument::RequestReport& r) {
                        post([this, r, line = static_cast<int>(requests[r.index].line)] {
                            Reported(r, QString::fromStdString(instrument::BackupFileName(r.index)),
                                     line);
                        });
                    },
                    &stop_);
                receiver.value()->Close();
                // Reached after a cancelled run too, once RunBackup returns. If writing a reply
                // throws, this is skipped and all.syx stays as Append left it.
                files.Rebuild(requests.size());
            } catch (const std::exception& e) {
                failure = e.what();
            }
            // A port's error takes the place of an exception's text. When RunBackup throws,
            // verdict is not assigned and keeps its initial state, with just the request count
            // filled in.
            if (verdict.port)
                failure = verdict.port->text;
            // The ports go before the backend that opened them, and all of it before Over is
            // posted, so they are released when Start becomes available again.
            output.value().reset();
            receiver.value().reset();
            backend.value().reset(); // closed here, not on the GUI thread
            fail(failure);
        });
}

// Only raises the flag: running_ and the buttons change when the worker's last call reaches Over,
// which also replaces this status text.
void BackupDialog::Cancel() {
    if (running_) {
        stop_ = true;
        status_->setText(tr("Stopping after the reply being taken…"));
    }
}

void BackupDialog::Reported(const instrument::RequestReport& report, const QString& file,
                            int line) {
    // The report's own text is put in last, so a percent sign with a digit in it is not taken for
    // a place to fill.
    log_->appendPlainText(
        tr("%1 (line %2): %3").arg(file).arg(line).arg(QString::fromStdString(report.what)));
    // The index counts from 0 and the bar from 1: the report for index 2 of 5 shows "3 of 5
    // requests".
    progress_->setValue(static_cast<int>(report.index) + 1);
}

void BackupDialog::Over(const instrument::BackupVerdict& v, const QString& failure) {
    running_ = false;
    start_->setEnabled(true);
    cancel_->setEnabled(false);
    QString text = tr("%1 of %2 requests answered").arg(v.answered).arg(v.requests);
    if (v.skipped > 0)
        text += tr(" (%1 complete already)").arg(v.skipped);
    text += tr(", %1 messages, %2 bytes, %3 bad, %4 missing.")
                .arg(v.messages)
                .arg(v.bytes)
                .arg(v.bad)
                .arg(v.missing);
    // A failure outranks a cancel, so a run with both reads "Stopped". The counts follow in either
    // case.
    if (!failure.isEmpty())
        text = tr("Stopped: %1. ").arg(failure) + text;
    else if (v.stopped)
        text = tr("Cancelled. ") + text;
    status_->setText(text);
    const QString all = QDir(folder_->text()).filePath(QStringLiteral("all.syx"));
    // The size is 0 for a missing file as well as an empty one, so a run without replies opens no
    // window and result_ stays empty, as Start cleared it.
    if (QFileInfo(all).size() > 0) {
        result_ = all;
        services_.OpenFiles({all});
    }
    emit Finished();
}

} // namespace kavrel::dumpwin
