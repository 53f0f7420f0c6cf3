/*
 * Gives a window its MIDI side: it receives messages from a port into a live document, saves them,
 * and sends messages to a port. Receiving goes through a port source whose callbacks add batches
 * to the document and report its end. Sending runs on a thread that works on a job of its own and
 * posts progress and the end back to the GUI thread, which joins the thread before it reads the
 * result. A request joins the two: the input is opened first, then the request goes out as a job.
 * Stopping and cancelling only ask; the finishing handlers do the clean-up. Closing asks the user
 * about unfinished sending and unsaved messages before it stops either.
 */
#include "dumpwin/LiveActions.h"

#include "dumpwin/MidiSystem.h"
#include "dumpwin/PortDialog.h"
#include "dumpwin/PortSource.h"
#include "dumpwin/RequestDialog.h"
#include "dumpwin/Services.h"
#include "dumpwin/Texts.h"
#include "midi/Sender.h"
#include "toolkit/Dispatch.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>

namespace kavrel::dumpwin {

// One sending in the background: the port, copies of the messages, the pace and the cancel
// flag. The thread owns it with the window; what it posts back is dropped once the window is
// gone.
struct LiveActions::Job {
    std::unique_ptr<midi::Backend> backend;
    std::unique_ptr<midi::Output> output; // after backend: closed first
    std::vector<std::vector<std::uint8_t>> messages;
    // StartSending() points options.cancel at the flag below, so the job must stay alive as long
    // as the sending uses these options.
    midi::SendOptions options;
    std::atomic<bool> cancel{false};
    // Messages gone out so far. Atomic because the closing question reads it on the GUI thread
    // while the sending thread still counts.
    std::atomic<std::size_t> sent{0};
    // Not guarded: the thread writes it, and the GUI thread reads it only after joining that
    // thread.
    midi::SendResult result;
    QString port;
    bool request = false; // the request of a Request window
};

namespace {

// 1 gives "1 message"; any other number, 0 included, gives the plural, as in "0 messages".
QString Plural(std::size_t n, const QString& one, const QString& many) {
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}

} // namespace

LiveActions::LiveActions(LiveHost& host) : QObject(host.Window()), host_(host), w_(host.Window()) {
    // Makes an action and adds it to the window itself, so its shortcut works even where no menu
    // or toolbar holds it. The key is shown in the tooltip but not in the status tip.
    auto make = [this](const char* name, const QString& text, const QKeySequence& key,
                       const QString& tip) {
        auto* a = new QAction(text, w_);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setToolTip(key.isEmpty()
                          ? tip
                          : tip + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) +
                                QStringLiteral(")"));
        a->setStatusTip(tip);
        w_->addAction(a);
        return a;
    };
    actReceive_ =
        make("actReceive", tr("&Receive from MIDI port…"), QKeySequence(::Qt::CTRL | ::Qt::Key_R),
             tr("Open a window that shows the SysEx messages arriving on a MIDI port"));
    actRequest_ = make("actRequest", tr("Re&quest from MIDI port…"),
                       QKeySequence(::Qt::CTRL | ::Qt::SHIFT | ::Qt::Key_R),
                       tr("Send a request to an instrument and show its replies in a new window"));
    actStop_ = make("actStop", tr("S&top receiving"), QKeySequence(),
                    tr("Stop receiving and keep the messages received (Esc)"));
    actSaveAs_ =
        make("actSaveAs", tr("Save &as…"), QKeySequence(::Qt::CTRL | ::Qt::SHIFT | ::Qt::Key_S),
             tr("Save the messages, or the selected ones, as a SysEx file, a MIDI file or hex "
                "text"));
    // Ctrl+Shift+S everywhere, also where the platform's Save as has no key.
    QList<QKeySequence> saveAsKeys = QKeySequence::keyBindings(QKeySequence::SaveAs);
    // setShortcuts() replaces the key given to make(), so Ctrl+Shift+S has to be in this list. Put
    // first, it becomes the main shortcut, the one that menus show.
    if (!saveAsKeys.contains(QKeySequence(::Qt::CTRL | ::Qt::SHIFT | ::Qt::Key_S)))
        saveAsKeys.prepend(QKeySequence(::Qt::CTRL | ::Qt::SHIFT | ::Qt::Key_S));
    actSaveAs_->setShortcuts(saveAsKeys);
    actSend_ = make("actSend", tr("Sen&d to MIDI port…"), QKeySequence(::Qt::CTRL | ::Qt::Key_T),
                    tr("Send the selected messages, or all when none is selected, to a MIDI "
                       "port"));
    // make() used one text for both tips; the status bar gets it without the key.
    actStop_->setStatusTip(tr("Stop receiving and keep the messages received"));
    // Short words on the toolbar, which must leave room for the filter beside them.
    actReceive_->setIconText(tr("Receive…"));
    actStop_->setIconText(tr("Stop"));
    actSend_->setIconText(tr("Send…"));
    connect(actReceive_, &QAction::triggered, this,
            [this] { tk::Dispatch([this] { host_.Context().ReceiveDialog(w_); }); });
    connect(actRequest_, &QAction::triggered, this,
            [this] { tk::Dispatch([this] { host_.Context().RequestDialog(w_); }); });
    connect(actStop_, &QAction::triggered, this, &LiveActions::StopReceiving);
    connect(actSaveAs_, &QAction::triggered, this, [this] { tk::Dispatch([this] { SaveAs(); }); });
    connect(actSend_, &QAction::triggered, this, [this] { tk::Dispatch([this] { Send(); }); });

    // Made without a parent: the status bar takes ownership when they are added below. They stay
    // hidden except between StartSending() and OnSendingFinished().
    sendProgress_ = new QProgressBar;
    sendProgress_->setObjectName(QStringLiteral("pbSend"));
    sendProgress_->setAccessibleName(tr("Sending progress"));
    sendProgress_->setMaximumWidth(220);
    sendProgress_->setFormat(tr("Sent %v of %m"));
    cancelSend_ = new QPushButton(tr("Cancel"));
    cancelSend_->setObjectName(QStringLiteral("bCancelSend"));
    cancelSend_->setAccessibleName(tr("Cancel sending"));
    cancelSend_->setToolTip(tr("Stop sending, also inside a long message (Esc)"));
    connect(cancelSend_, &QPushButton::clicked, this, &LiveActions::CancelSending);
    w_->statusBar()->addPermanentWidget(sendProgress_);
    w_->statusBar()->addPermanentWidget(cancelSend_);
    sendProgress_->hide();
    cancelSend_->hide();
}

LiveActions::~LiveActions() {
    // The flag comes before the join, or closing would last until the remaining messages had gone
    // out. The join cannot be left out, since destroying a joinable std::thread ends the program.
    if (job_)
        job_->cancel = true;
    if (sender_.joinable())
        sender_.join();
}

void LiveActions::AddToFileMenu(QMenu* file) {
    file->addAction(actSaveAs_);
    file->addSeparator();
    file->addAction(actReceive_);
    file->addAction(actRequest_);
    file->addAction(actStop_);
    file->addAction(actSend_);
}

void LiveActions::AddToToolBar(QToolBar* bar) {
    bar->addSeparator();
    bar->addAction(actReceive_);
    bar->addAction(actStop_);
    bar->addAction(actSend_);
}

bool LiveActions::Receiving() const {
    // The source is kept after it stops, so its existence alone does not mean that messages still
    // arrive.
    return source_ && source_->Running();
}

std::size_t LiveActions::Unsaved() const {
    // Messages received since the last complete save: with 12 records and 8 saved, 4. Zero without
    // a received document, or once the user chose to discard them.
    return doc_ && !discarded_ ? doc_->records.size() - saved_ : 0;
}

bool LiveActions::Confirm(const QString& question) {
    return host_.Context().Ask().Confirm(w_, question);
}

void LiveActions::Error(const QString& text) {
    // A window not on screen, such as one whose port failed to open before it was shown, cannot
    // carry the message, so the main window does.
    QWidget* parent = w_->isVisible() ? static_cast<QWidget*>(w_) : host_.Context().MainWindow();
    host_.Context().Ask().Error(parent, text);
}

// Opens the port, and only when that has worked gives the window its live document. Returns false
// after telling the user why not.
bool LiveActions::Receive(const QString& port) {
    auto fail = [&](const std::string& problem) {
        Error(tr("Cannot receive from \"%1\": %2.").arg(port, QString::fromStdString(problem)));
        return false;
    };
    // A window takes one source in its life and only while it shows nothing. A source that has
    // stopped still counts.
    if (source_ || host_.Shown())
        return fail("this window already shows messages");
    auto backend = OpenMidi(host_.Context().Midi());
    if (!backend)
        return fail(backend.error().text);
    const midi::Receiver::Options options = host_.Context().Midi().receive;
    auto* source = new PortSource(this);
    if (auto error = source->Start(std::move(backend.value()), port.toStdString(), options)) {
        delete source;
        return fail(error->text);
    }
    // Assigned only after a successful start, so a failed attempt leaves the window free to try
    // another port.
    source_ = source;
    source_->OnBatch = [this](Batch&& b) {
        // A file opened in the window since takes its place: the port's rows are no more shown.
        if (doc_ && host_.Shown() == doc_)
            host_.AddBatch(doc_, std::move(b));
    };
    source_->OnFinished = [this](const std::optional<std::string>& e) { OnReceivingFinished(e); };
    source_->OnLost = [this](std::uint64_t lost) {
        lost_ = lost;
        host_.Refresh();
    };
    // Made before ShowLive(), and compared with the shown document in OnBatch: the two differ once
    // another file is opened in this window.
    doc_ = std::make_shared<Document>();
    doc_->live = true;
    doc_->limit = options.limit;
    // For a live document the path is the port's name. Title(), Summary() and the questions to the
    // user read it from here.
    doc_->path = source_->PortName();
    host_.ShowLive(doc_);
    host_.Status(tr("Receiving from %1…").arg(QString::fromStdString(doc_->path)));
    return true;
}

void LiveActions::StopReceiving() {
    if (!Receiving())
        return;
    // Only asks the source to stop. The document is marked complete, and the final count shown,
    // when OnReceivingFinished() is called.
    source_->Stop();
    host_.Status(tr("Stopping…"));
}

void LiveActions::OnReceivingFinished(const std::optional<std::string>& error) {
    // Set before Refresh(), so what is redrawn already counts as whole. The messages stay in the
    // window whether the port failed or the user stopped it.
    doc_->complete = true;
    host_.Refresh();
    const QString port = QString::fromStdString(doc_->path);
    const QString received = Plural(doc_->records.size(), tr("message"), tr("messages"));
    if (error) {
        host_.Status(tr("Receiving stopped."));
        Error(tr("Receiving from \"%1\" stopped: %2. The window keeps what came (%3).")
                  .arg(port, QString::fromStdString(*error), received));
    } else {
        host_.Status(tr("Stopped receiving from %1: %2 received.").arg(port, received));
    }
    emit ReceivingFinished();
}

// Returns whether the window may close, asking about the sending first and the unsaved messages
// second. It stops nothing itself, so a "no" to the second question leaves the sending running.
bool LiveActions::AskBeforeClosing() {
    // The user has already agreed, so a second call during the same closing does not ask again.
    if (agreed_)
        return true;
    if (Sending() || Unsaved() > 0) {
        // The user sees which window asks.
        w_->show();
        w_->raise();
        w_->activateWindow();
    }
    if (Sending()) {
        const QString question =
            tr("Sending to \"%1\" has not finished: %2 of %3 sent. Stop sending and close the "
               "window?")
                .arg(job_->port)
                .arg(job_->sent.load())
                .arg(Plural(job_->messages.size(), tr("message"), tr("messages")));
        if (!Confirm(question))
            return false;
    }
    if (Unsaved() > 0) {
        const QString question =
            Unsaved() == 1
                ? tr("1 message received from \"%1\" is not saved. Save it before the window "
                     "closes?")
                      .arg(QString::fromStdString(doc_->path))
                : tr("%1 messages received from \"%2\" are not saved. Save them before the "
                     "window closes?")
                      .arg(Unsaved())
                      .arg(QString::fromStdString(doc_->path));
        switch (host_.Context().Ask().Unsaved(w_, question)) {
        case QMessageBox::Save:
            // A save that was called off or failed keeps the window open, so the messages are not
            // lost.
            if (!SaveAs())
                return false;
            break;
        case QMessageBox::Discard:
            // From here Unsaved() gives 0, so the messages are not asked about again until
            // ForgetAgreement() is called.
            discarded_ = true;
            break;
        // Any other answer, such as cancelling the box, keeps the window.
        default:
            return false;
        }
    }
    agreed_ = true;
    return true;
}

// For a closing that did not happen after all: the next one asks again, and discarded messages
// count as unsaved once more.
void LiveActions::ForgetAgreement() {
    agreed_ = false;
    discarded_ = false;
}

bool LiveActions::MayClose() {
    if (!AskBeforeClosing())
        return false;
    // Reached only with the user's consent. Neither call waits here; the sending thread is joined
    // in the destructor or in OnSendingFinished().
    if (source_)
        source_->Stop();
    if (job_)
        job_->cancel = true;
    return true;
}

QString LiveActions::Title() const {
    // Needs a received document: doc_ is null until Receive() has succeeded. The same holds for
    // Summary() and SummaryHead().
    const QString port = QString::fromStdString(doc_->path);
    return Receiving() ? tr("Receiving from %1 - Kavrel").arg(port)
                       : tr("%1 (stopped) - Kavrel").arg(port);
}

QString LiveActions::Summary() const {
    // The file summary's words, without its counts of bytes between and inside messages,
    // which the port does not keep.
    const dump::Summary& counts = doc_->summary;
    // The port name is joined on outside the arg() calls, so a "%1" within a name is not taken for
    // a placeholder.
    QString text = QString::fromStdString(doc_->path) + QStringLiteral(": ") +
                   tr("%1, %2 ok, %3 bad, %4 none, %5 unknown, %6 unterminated, %7")
                       .arg(Plural(counts.messages, tr("message"), tr("messages")))
                       .arg(counts.ok)
                       .arg(counts.bad)
                       .arg(counts.none)
                       .arg(counts.unknown)
                       .arg(counts.unterminated)
                       .arg(QString::fromStdString(SizeText(doc_->messageBytes)));
    if (lost_ > 0)
        text += tr(", %1 lost").arg(QString::fromStdString(SizeText(lost_)));
    if (Receiving())
        text += tr(" (receiving)");
    return text;
}

qsizetype LiveActions::SummaryHead() const {
    // The length of the port name at the start of Summary(), without the colon: 6 for "Port A".
    // Both must begin with the same text for this to fit.
    return QString::fromStdString(doc_->path).size();
}

void LiveActions::UpdateActions() {
    // Any shown document counts, a file as well as received messages, as long as it has records
    // and is not loading.
    const bool rows = host_.Shown() && !host_.Shown()->records.empty() && !host_.Loading();
    actStop_->setEnabled(Receiving());
    actSaveAs_->setEnabled(rows);
    actSend_->setEnabled(rows && !Sending());
}

bool LiveActions::SaveAs() {
    // Taken before the save, during which the window may come to show another document.
    const std::shared_ptr<Document> doc = host_.Shown();
    const auto saved = host_.SaveMessagesAs();
    if (!saved)
        return false;
    // Only a save of all the received messages counts; saving a selection leaves the number as it
    // was. The count comes from the save and not from the document, because messages may arrive
    // meanwhile: if 8 were saved and 10 are there now, 2 are still unsaved.
    if (doc && doc == doc_ && saved->all)
        saved_ = saved->messages;
    return true;
}

std::vector<std::size_t> LiveActions::RecordsToSend() const {
    // The rows the user selected; a current row alone is no selection.
    std::vector<std::size_t> out = host_.ChosenRecords();
    // Nothing chosen means everything: three records give 0, 1, 2. Needs a shown document, which
    // Send() has made sure of.
    if (out.empty()) {
        out.resize(host_.Shown()->records.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = i;
    }
    // In the order they came, whatever the sort: a bank goes out as it was dumped.
    std::sort(out.begin(), out.end());
    return out;
}

// Collects the records, warns about broken ones, asks for the port and hands copies to a job.
// Until StartSending() nothing has gone out, so each question can still call it off.
void LiveActions::Send() {
    const std::shared_ptr<Document> doc = host_.Shown();
    if (!doc || doc->records.empty() || Sending() || host_.Loading())
        return;
    const std::vector<std::size_t> records = RecordsToSend();
    QStringList faulty;
    std::uint64_t bytes = 0;
    for (const std::size_t i : records) {
        bytes += doc->records[i].size;
        const dump::Status status = doc->records[i].status;
        // A wrong checksum or a missing end is worth a question. Messages with no checksum or an
        // unknown one are sent without, since nothing shows them to be broken.
        if (status == dump::Status::Bad || status == dump::Status::Unterminated)
            faulty << QStringLiteral("%1 (%2)").arg(i + 1).arg(
                QString::fromLatin1(dump::StatusName(status)));
    }
    if (!faulty.isEmpty()) {
        // Names at most eight: with 10 broken messages the list holds eight and "and 2 more".
        const QString list = faulty.size() > 8 ? faulty.mid(0, 8).join(QStringLiteral(", ")) +
                                                     tr(" and %1 more").arg(faulty.size() - 8)
                                               : faulty.join(QStringLiteral(", "));
        const QString question =
            tr("%1 of the %2 to send would reach the instrument broken: message %3. Send "
               "anyway?")
                .arg(faulty.size())
                .arg(Plural(records.size(), tr("message"), tr("messages")), list);
        if (!Confirm(question))
            return;
    }
    // Choosing every row is the same as choosing none: 12 of 12 records is not a selection, 5 of
    // 12 is.
    const bool selected = records.size() < doc->records.size();
    std::optional<PortChoice> choice =
        AskSendPort(host_.Context(), w_, SendSize{records.size(), bytes, selected});
    if (!choice)
        return;
    auto job = std::make_shared<Job>();
    job->backend = std::move(choice->backend);
    job->output = std::move(choice->output);
    job->options = choice->options;
    job->port = QString::fromStdString(job->output->name());
    for (const std::size_t i : records) {
        const Record& r = doc->records[i];
        // Copied, so the window may show another document or be given more messages while the
        // thread is still sending.
        job->messages.emplace_back(doc->Bytes(r), doc->Bytes(r) + r.size);
    }
    StartSending(std::move(job));
}

// Sends one message and shows the replies in this window. True means that receiving has begun and
// the request is on its way; whether it got out is told by OnSendingFinished().
bool LiveActions::Request(const RequestChoice& request) {
    auto fail = [&](const std::string& problem) {
        Error(tr("Cannot send the request to \"%1\": %2.")
                  .arg(request.to, QString::fromStdString(problem)));
        return false;
    };
    if (source_ || host_.Shown())
        return fail("this window already shows messages");
    auto backend = OpenMidi(host_.Context().Midi());
    if (!backend)
        return fail(backend.error().text);
    // Opened before the input, so an output that fails leaves the window without a document or a
    // source. This backend belongs to the sending; Receive() opens another for itself.
    auto output = backend.value()->OpenOutput(request.to.toStdString());
    if (!output)
        return fail(output.error().text);
    // The input first: a reply may come back before the send returns.
    if (!Receive(request.from))
        return false;
    auto job = std::make_shared<Job>();
    job->backend = std::move(backend.value());
    job->output = std::move(output.value());
    // A single message has no next one to keep a distance from.
    job->options.delay = std::chrono::milliseconds(0);
    job->port = QString::fromStdString(job->output->name());
    job->messages.push_back(request.bytes);
    // Chooses the words for the status bar and for a failure, here and at the end of the sending.
    job->request = true;
    StartSending(std::move(job));
    return true;
}

// Sending must not be under way: assigning to a thread that is still joinable ends the program.
void LiveActions::StartSending(std::shared_ptr<Job> job) {
    // The flag lies in the job itself, and the thread holds a share of the job, so the pointer
    // stays good until the thread ends.
    job->options.cancel = &job->cancel;
    job_ = job;
    sendProgress_->setRange(0, static_cast<int>(job->messages.size()));
    sendProgress_->setValue(0);
    sendProgress_->show();
    cancelSend_->show();
    host_.Status(
        job->request
            ? tr("Sending the request to %1…").arg(job->port)
            : tr("Sending %1 to %2…")
                  .arg(Plural(job->messages.size(), tr("message"), tr("messages")), job->port));
    UpdateActions();
    sender_ = std::thread([this, job] {
        std::vector<midi::OutMessage> out;
        // These entries point into the job's messages and copy nothing, so job->messages must not
        // change while the thread runs.
        for (const auto& m : job->messages)
            out.push_back({m.data(), m.size()});
        job->result =
            midi::SendMessages(*job->output, out, job->options, [this, job](std::size_t index) {
                // The index counts from 0, so after the first message the number sent is 1. The
                // bar and other widgets are updated by the posted call, on the GUI thread.
                job->sent = index + 1;
                posted_.Post([this, index] { OnSent(index + 1); });
            });
        // Posted after the result is stored, as the thread's last step, so the join in
        // OnSendingFinished() has next to nothing to wait for.
        posted_.Post([this] { OnSendingFinished(); });
    });
}

void LiveActions::CancelSending() {
    if (!job_)
        return;
    // Only raises the flag. The bar and the button stay until the thread has noticed it and
    // OnSendingFinished() runs.
    job_->cancel = true;
    host_.Status(tr("Cancelling…"));
}

void LiveActions::StopAll() {
    // Each call does nothing when its side is idle, so this may be called at any time.
    CancelSending();
    StopReceiving();
}

void LiveActions::OnSent(std::size_t messages) {
    // Progress that arrives when there is no job any more is ignored.
    if (job_)
        sendProgress_->setValue(static_cast<int>(messages));
}

void LiveActions::OnSendingFinished() {
    // Joined first: this makes the thread's result readable here and leaves sender_ free for the
    // next sending.
    if (sender_.joinable())
        sender_.join();
    // Taken out of job_ before UpdateActions(), so the actions are worked out for a window with no
    // job. The local share keeps the result alive for the messages below.
    const std::shared_ptr<Job> job = std::move(job_);
    job_.reset();
    sendProgress_->hide();
    cancelSend_->hide();
    UpdateActions();
    if (!job)
        return;
    const midi::SendResult& r = job->result;
    if (job->request) {
        // A failed request does not stop the receiving, which began before it: the window stays
        // open for whatever still comes.
        if (r.error) {
            host_.Status(tr("Sending the request failed."));
            Error(tr("Cannot send the request to \"%1\": %2. The window goes on receiving.")
                      .arg(job->port, QString::fromStdString(r.error->text)));
        } else if (r.cancelled) {
            host_.Status(tr("Request cancelled."));
        } else {
            host_.Status(tr("Sent the request to %1: its replies appear here. Stop (Esc) once "
                            "they are all in.")
                             .arg(job->port));
        }
        emit SendingFinished();
        return;
    }
    // r.messages counts whole messages, so the one cut short is the next: with 2 of 5 sent and
    // some bytes of another, the text names message 3.
    QString sent = tr("%1 of %2")
                       .arg(r.messages)
                       .arg(Plural(job->messages.size(), tr("message"), tr("messages")));
    // A message cut short went out in part: the instrument saw its first bytes.
    if (r.partial > 0)
        sent += tr(" and %1 of message %2")
                    .arg(QString::fromStdString(SizeText(r.partial)))
                    .arg(r.messages + 1);
    // An error is looked at before a cancel, so a sending that met both is reported as failed.
    if (r.error) {
        host_.Status(tr("Sending failed."));
        Error(tr("Sending to \"%1\" stopped after %2: %3.")
                  .arg(job->port, sent, QString::fromStdString(r.error->text)));
    } else if (r.cancelled) {
        host_.Status(tr("Sending cancelled: sent %1 to %2.").arg(sent, job->port));
    } else {
        host_.Status(tr("Sent %1, %2 to %3.")
                         .arg(Plural(r.messages, tr("message"), tr("messages")),
                              QString::fromStdString(SizeText(r.bytes)), job->port));
    }
    // Emitted last, when the job is gone and the status is set, so a receiver finds the window
    // ready for another sending.
    emit SendingFinished();
}

} // namespace kavrel::dumpwin
