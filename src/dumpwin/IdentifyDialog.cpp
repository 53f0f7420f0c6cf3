/*
 * Searches for MIDI instruments on a worker thread and lists them while the search runs. Search
 * starts the worker, which touches no widget itself: it hands calls to Found, Problem and finally
 * Over through posted_. stop_ is the flag that ends a search early. The worker uses the dialog's
 * members, so it is joined before a new search starts and before the dialog is destroyed.
 */
#include "dumpwin/IdentifyDialog.h"

#include "dumpwin/PortDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kavrel::dumpwin {

namespace {

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

// The singular is used for exactly 1: "1 output", but "0 outputs" and "2 outputs".
QString Count(std::size_t n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
}

} // namespace

// The answer must have a reply, which is read without a check; Found sorts out answers without
// one. The cells follow the order of the table's columns.
QStringList AnswerCells(const instrument::Answer& a) {
    const instrument::IdentityReply& r = *a.reply;
    QString model = Text(instrument::ModelLabel(r));
    if (instrument::IdentityModel(r).empty())
        model = IdentifyDialog::tr("unknown (family %1, member %2)")
                    .arg(Text(instrument::HexText(r.family.data(), 2)),
                         Text(instrument::HexText(r.member.data(), 2)));
    // toUpper runs before the second value is filled in, so it raises the hex digits but leaves
    // "all" in lower case. Device 27 becomes "1B (27)".
    return {a.output.empty() ? IdentifyDialog::tr("(not clear)") : Text(a.output),
            Text(a.input),
            QStringLiteral("%1 (%2)")
                .arg(r.device, 2, 16, QLatin1Char('0'))
                .toUpper()
                .arg(r.device == instrument::kAllDevices ? IdentifyDialog::tr("all")
                                                         : QString::number(r.device)),
            Text(instrument::MakerLabel(r)),
            model,
            Text(instrument::VersionLabel(r))};
}

IdentifyDialog::IdentifyDialog(Opener open, QWidget* parent, double timeout)
    : QDialog(parent), open_(std::move(open)), timeout_(timeout) {
    setWindowTitle(tr("Identify Instruments"));
    setObjectName(QStringLiteral("dIdentify"));
    auto* intro = new QLabel(
        tr("Kavrel asks every MIDI output who is there (an Identity Request to all device IDs) "
           "and lists the instruments that answer."),
        this);
    intro->setWordWrap(true);

    table_ = new QTableWidget(0, ColCount, this);
    table_->setObjectName(QStringLiteral("tInstruments"));
    table_->setHorizontalHeaderLabels(
        {tr("Output"), tr("Input"), tr("Device ID"), tr("Maker"), tr("Model"), tr("Version")});
    table_->horizontalHeaderItem(ColDevice)->setToolTip(
        tr("The device ID in hex (and decimal) the instrument answers to in SysEx; "
           "not its MIDI channel"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setAlternatingRowColors(true);

    busy_ = new QProgressBar(this);
    busy_->setRange(0, 0); // no steps to count: the search takes one time-out
    busy_->setTextVisible(false);
    busy_->setMaximumHeight(8);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("lIdentifyStatus"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(::Qt::TextSelectableByMouse);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    again_ = buttons->addButton(tr("&Search Again"), QDialogButtonBox::ActionRole);
    connect(again_, &QPushButton::clicked, this, &IdentifyDialog::Search);
    // Close has the reject role, so it ends in done(), which also tells a running search to stop.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(table_, 1);
    layout->addWidget(busy_);
    layout->addWidget(status_);
    layout->addWidget(buttons);
    resize(820, 360);
    // Comes last, because Search uses the table, the progress bar, the label and the button made
    // above.
    Search();
}

IdentifyDialog::~IdentifyDialog() {
    // The worker holds a plain pointer to the dialog, and destroying a std::thread that was not
    // joined ends the program.
    Stop();
}

void IdentifyDialog::done(int result) {
    stop_ = true; // a search under way ends at once; its thread is joined with the dialog
    QDialog::done(result);
}

// Blocks until the worker has returned. May be called repeatedly: without a thread to join it just
// sets the flag.
void IdentifyDialog::Stop() {
    stop_ = true;
    if (worker_.joinable())
        worker_.join();
}

void IdentifyDialog::Search() {
    if (Searching())
        return;
    // Joins the thread of the last search, which stays joinable after its work is over; assigning
    // a new thread over it would end the program. Stop leaves stop_ set, so it is cleared
    // afterwards, or the new search would end at once.
    Stop();
    stop_ = false;
    done_ = false;
    // Over counts the rows to tell how many instruments answered, so those of an earlier search
    // must go.
    table_->setRowCount(0);
    echoes_.clear();
    problems_.clear();
    busy_->show();
    again_->setEnabled(false);
    status_->setText(tr("Asking every MIDI output and listening on every input…"));
    instrument::IdentifyOptions options;
    options.timeout = timeout_;
    // The options are copied, as the thread outlives this call.
    worker_ = std::thread([this, options] {
        auto post = [this](std::function<void()> call) { posted_.Post(std::move(call)); };
        // The opener runs on the worker thread and has to allow that. An empty opener is reported
        // like a MIDI system that failed to open.
        auto backend = open_ ? open_()
                             : midi::Result<std::unique_ptr<midi::Backend>>(
                                   midi::Error{midi::ErrorKind::NoSystem, "no MIDI system"});
        if (!backend) {
            post([this, error = backend.error()] { Over(error); });
            return;
        }
        instrument::IdentifyEvents events;
        // The answer is copied into the posted call, which therefore does not need the reference
        // to stay valid.
        events.found = [post, this](const instrument::Answer& a) { post([this, a] { Found(a); }); };
        events.problem = [post, this](const std::string& line) {
            post([this, text = Text(line)] { Problem(text); });
        };
        auto outcome = instrument::Identify(*backend.value(), options, events, &stop_);
        backend.value().reset(); // closed here, not on the GUI thread
        // Posted after the backend is closed, so its ports are released before Over enables Search
        // Again.
        post([this, outcome = std::move(outcome)] { Over(outcome); });
    });
}

// An answer without a reply is the request coming back. Its input is kept for the status text and
// gets no row, so it does not count as an instrument.
void IdentifyDialog::Found(const instrument::Answer& answer) {
    if (!answer.reply) {
        echoes_ << Text(answer.input);
        return;
    }
    const QStringList cells = AnswerCells(answer);
    const int row = table_->rowCount();
    table_->insertRow(row);
    // Reads ColCount cells, so a new column needs a cell in AnswerCells and a header label too.
    // The table owns the items.
    for (int c = 0; c < ColCount; ++c)
        table_->setItem(row, c, new QTableWidgetItem(cells[c]));
    table_->resizeColumnsToContents();
}

void IdentifyDialog::Problem(const QString& text) {
    problems_ << text;
}

// Ends each search, failed ones included. Echoes and problems gathered on the way are listed after
// either result.
void IdentifyDialog::Over(midi::Result<instrument::IdentifyOutcome> outcome) {
    done_ = true;
    busy_->hide();
    again_->setEnabled(true);
    QStringList lines;
    if (!outcome) {
        lines << MidiProblemText(outcome.error());
    } else {
        const instrument::IdentifyOutcome& o = outcome.value();
        const QString asked =
            tr("asked %1, listened on %2")
                .arg(Count(o.asked, "output", "outputs"), Count(o.listened, "input", "inputs"));
        // Rows found win over a stop: a search stopped after one answer still reads "1 instrument
        // answered (asked 3 outputs, listened on 2 inputs)."
        const int found = table_->rowCount();
        if (found > 0)
            lines << tr("%1 answered (%2).").arg(Count(found, "instrument", "instruments"), asked);
        else if (o.stopped)
            lines << tr("Stopped before any instrument answered (%1).").arg(asked);
        else
            lines << tr("No instrument answered within %1 s (%2). Check that the instrument is "
                        "on, that its MIDI OUT reaches an input of this computer, and that it "
                        "takes SysEx (some instruments have a setting for it).")
                         .arg(timeout_)
                         .arg(asked);
    }
    for (const QString& port : echoes_)
        lines << tr("%1 sends the request back (a MIDI loop or thru): no instrument.").arg(port);
    // The full stop is added here, so problem texts should come without one.
    for (const QString& p : problems_)
        lines << p + QLatin1Char('.');
    status_->setText(lines.join(QLatin1Char('\n')));
    // Emitted last, when the status text and the button already show the end of the search.
    emit Searched();
}

} // namespace kavrel::dumpwin
