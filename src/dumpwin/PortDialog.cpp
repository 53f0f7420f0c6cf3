/*
 * Lets the user choose a MIDI port and, for sending, the pace and the pause between messages, with
 * an estimate of the time needed. The constructor fills the port list through OpenMidi; for
 * sending it also opens the chosen port at once, so a refusal shows in the dialog and the estimate
 * can use the port's limits. The pace, delay and estimate widgets are made only for sending, and
 * later methods take a null pointer to mean receiving. Once the dialog is accepted, the settings
 * are saved and an open output moves to the caller together with its backend.
 */
#include "dumpwin/PortDialog.h"

#include "dumpwin/MidiSystem.h"
#include "dumpwin/Services.h"
#include "dumpwin/Texts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kavrel::dumpwin {

namespace {

// Inputs and outputs are remembered apart, so choosing one leaves the other's default alone.
QString PortKey(midi::Direction direction) {
    return direction == midi::Direction::In ? QStringLiteral("MidiPorts/lastInput")
                                            : QStringLiteral("MidiPorts/lastOutput");
}

const QString kDelayKey = QStringLiteral("MidiPorts/delay");
// "0" as fast as the system takes, "din" a MIDI cable, else bytes a second.
const QString kRateKey = QStringLiteral("MidiPorts/rate");
// QSpinBox clamps values beyond its range, so a limit below what ParseRate accepts would silently
// alter a stored rate.
constexpr int kMostRate = 100000000; // as midi::ParseRate takes

// "no MIDI system: ..." as a sentence: capital first letter, full stop.
QString Sentence(const std::string& text) {
    QString s = QString::fromStdString(text);
    // Guards s[0]: an empty text skips this and comes out as a lone full stop.
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    if (!s.endsWith(QLatin1Char('.')))
        s += QLatin1Char('.');
    return s;
}

} // namespace

QString MidiProblemText(const midi::Error& error) {
    QString text = Sentence(error.text);
    if (error.kind == midi::ErrorKind::NoSystem)
        text += QStringLiteral("\n\n") + QString::fromUtf8(NoSystemHint());
    return text;
}

// Returns nothing on success and the text to show on failure.
std::optional<QString> ListPorts(midi::Backend& backend, midi::Direction direction,
                                 QComboBox* box) {
    auto ports = backend.Ports(direction);
    if (!ports)
        return MidiProblemText(ports.error());
    // Our own ports would loop what we send back into what we receive.
    for (const midi::PortInfo& p : ports.value()) {
        if (!p.own)
            box->addItem(QString::fromStdString(p.name));
    }
    // The count includes whatever the box held before, so it must be passed in empty. It is also 0
    // when the only ports found are our own.
    if (box->count() == 0)
        return direction == midi::Direction::In
                   ? QObject::tr("There is no MIDI port to receive from.")
                   : QObject::tr("There is no MIDI port to send to.");
    return std::nullopt;
}

PortDialog::PortDialog(Services& services, midi::Direction direction, QWidget* parent,
                       SendSize size)
    : QDialog(parent), services_(services), direction_(direction), size_(size) {
    const bool in = direction == midi::Direction::In;
    setObjectName(QStringLiteral("PortDialog"));
    setWindowTitle(in ? tr("Receive from MIDI port") : tr("Send to MIDI port"));
    port_ = new QComboBox;
    port_->setObjectName(QStringLiteral("cbPort"));
    port_->setAccessibleName(tr("MIDI port"));
    port_->setMinimumContentsLength(28);
    port_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    problem_ = new QLabel;
    problem_->setObjectName(QStringLiteral("lPortProblem"));
    problem_->setWordWrap(true);
    // Problem texts carry port names and system errors; as plain text, any markup characters in
    // them show as they are.
    problem_->setTextFormat(::Qt::PlainText);
    problem_->hide();

    auto* form = new QFormLayout;
    form->addRow(in ? tr("&Receive from:") : tr("&Send to:"), port_);
    if (!in) {
        const auto s = services_.Settings();
        pace_ = new QComboBox;
        pace_->setObjectName(QStringLiteral("cbPace"));
        pace_->setAccessibleName(tr("Pace"));
        // The positions of these three items are compared with Cable and Custom, and any other
        // position means full speed, so their order must match those constants.
        pace_->addItem(tr("As fast as the port takes"));
        pace_->addItem(tr("A MIDI cable's speed (%1 bytes/s)")
                           .arg(QString::fromStdString(CountText(midi::kCableRate))));
        pace_->addItem(tr("Bytes per second:"));
        pace_->setToolTip(tr("An instrument on a MIDI cable takes no more than a cable carries; "
                             "some take less"));
        rate_ = new QSpinBox;
        rate_->setObjectName(QStringLiteral("sbRate"));
        rate_->setAccessibleName(tr("Bytes per second"));
        rate_->setRange(1, kMostRate);
        rate_->setGroupSeparatorShown(true);
        rate_->setSuffix(tr(" bytes/s"));
        rate_->setValue(static_cast<int>(midi::kCableRate));
        // Reads back what Remember wrote. A text that ParseRate refuses leaves the first pace item
        // current.
        const QString rate = s->value(kRateKey, QStringLiteral("0")).toString();
        if (rate == QLatin1String("din")) {
            pace_->setCurrentIndex(Cable);
        } else if (const auto n = midi::ParseRate(rate.toStdString())) {
            pace_->setCurrentIndex(Custom);
            rate_->setValue(static_cast<int>(*n));
        }
        // Set by hand, because the handler that follows the pace is connected only further down,
        // after the stored values are in place.
        rate_->setEnabled(pace_->currentIndex() == Custom);
        auto* paceRow = new QHBoxLayout;
        paceRow->addWidget(pace_, 1);
        paceRow->addWidget(rate_);
        // A label of a row of two fields has no buddy of its own: the pace is its field.
        auto* paceLabel = new QLabel(tr("P&ace:"));
        paceLabel->setBuddy(pace_);
        form->addRow(paceLabel, paceRow);

        delay_ = new QSpinBox;
        delay_->setObjectName(QStringLiteral("sbDelay"));
        delay_->setAccessibleName(tr("Pause after each message"));
        delay_->setRange(0, 5000);
        delay_->setSuffix(tr(" ms"));
        delay_->setToolTip(tr("Instruments drop data sent without a pause between messages"));
        // The spin box clamps a stored delay to its range, so 9000 becomes 5000; a stored text
        // that is no number reads as 0.
        delay_->setValue(
            s->value(kDelayKey, static_cast<int>(midi::kDefaultDelay.count())).toInt());
        form->addRow(tr("&Pause after each message:"), delay_);

        estimate_ = new QLabel;
        estimate_->setObjectName(QStringLiteral("lSendEstimate"));
        estimate_->setAccessibleName(tr("What sending takes"));
        estimate_->setWordWrap(true);
        estimate_->setTextFormat(::Qt::PlainText);
        connect(pace_, &QComboBox::currentIndexChanged, this, [this](int item) {
            rate_->setEnabled(item == Custom);
            UpdateEstimate();
        });
        connect(rate_, &QSpinBox::valueChanged, this, [this] { UpdateEstimate(); });
        connect(delay_, &QSpinBox::valueChanged, this, [this] { UpdateEstimate(); });
    }
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons_->button(QDialogButtonBox::Ok)->setText(in ? tr("&Receive") : tr("&Send"));
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    if (estimate_)
        layout->addWidget(estimate_);
    layout->addWidget(problem_);
    layout->addWidget(buttons_);
    // Runs after buttons_ is made, since ShowProblem sets the state of its OK button. The port
    // signal is connected only afterwards: filling the list changes the current index, and each
    // change would open a port.
    Fill();
    if (!in) {
        connect(port_, &QComboBox::currentIndexChanged, this, [this] { OpenChosen(); });
        OpenChosen();
    }
}

PortDialog::~PortDialog() = default;

// Callers must update backend_, output_ and port_ first, because Ready() reads them to decide
// whether OK can be pressed. An empty text hides the label.
void PortDialog::ShowProblem(const QString& text) {
    problem_->setText(text);
    problem_->setVisible(!text.isEmpty());
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(Ready());
}

void PortDialog::Fill() {
    auto backend = OpenMidi(services_.Midi());
    if (!backend) {
        port_->setEnabled(false);
        ShowProblem(MidiProblemText(backend.error()));
        return;
    }
    backend_ = std::move(backend.value());
    if (const auto problem = ListPorts(*backend_, direction_, port_)) {
        // The disabled box marks the failure: backend_ is already set here, and Ready() and
        // OpenChosen() both check that the box is enabled.
        port_->setEnabled(false);
        ShowProblem(*problem);
        return;
    }
    // The port is remembered by name, since its position can shift as devices come and go. A name
    // no longer listed gives -1, and the first port is taken.
    const int last = port_->findText(services_.Settings()->value(PortKey(direction_)).toString());
    port_->setCurrentIndex(last >= 0 ? last : 0);
    ShowProblem({});
}

void PortDialog::OpenChosen() {
    // Dropped before the new port is tried, so a failed open leaves no earlier output for Ready()
    // to accept.
    output_.reset();
    if (backend_ && port_->isEnabled() && port_->currentIndex() >= 0) {
        auto output = backend_->OpenOutput(port_->currentText().toStdString());
        if (output) {
            output_ = std::move(output.value());
            ShowProblem({});
        } else {
            // Both values go into one arg call, which fills them in a single pass; chained calls
            // would replace a "%2" inside a port name.
            ShowProblem(tr("Cannot send to \"%1\": %2")
                            .arg(port_->currentText(), Sentence(output.error().text)));
        }
    }
    UpdateEstimate();
}

midi::SendOptions PortDialog::Options() const {
    midi::SendOptions options;
    // Without a delay box the dialog is for receiving, and the default options stand.
    if (!delay_)
        return options;
    options.delay = std::chrono::milliseconds(delay_->value());
    switch (pace_->currentIndex()) {
    case Cable:
        options.rate = midi::kCableRate;
        break;
    case Custom:
        options.rate = static_cast<std::size_t>(rate_->value());
        break;
    default:
        options.rate = 0;
    }
    return options;
}

void PortDialog::UpdateEstimate() {
    if (!estimate_)
        return;
    const midi::SendOptions options = Options();
    // Until a port is open its system's limits are unknown: the options alone.
    const midi::OutputTraits traits = output_ ? output_->traits() : midi::OutputTraits{};
    const midi::SendPlan plan = midi::PlanSending(traits, options);
    const double seconds = midi::SendingTime(size_.bytes, size_.messages, plan).count();
    // The plan's pause is reported only when it is longer than the one asked for: 5 ms asked and
    // 16 ms planned gives 16, while 5 ms planned gives 0.
    const long long rounded =
        plan.delay > options.delay
            ? std::chrono::duration_cast<std::chrono::milliseconds>(plan.delay).count()
            : 0;
    estimate_->setText(QString::fromStdString(
        SendingText(size_.messages, size_.bytes, size_.selected, seconds, rounded)));
}

// Receiving needs only a chosen port, as the dialog opens no input; sending needs the output
// already open.
bool PortDialog::Ready() const {
    const bool chosen = backend_ && port_->isEnabled() && port_->currentIndex() >= 0;
    return chosen && (direction_ == midi::Direction::In || output_ != nullptr);
}

PortChoice PortDialog::TakeChoice() {
    PortChoice c;
    c.port = port_->currentText();
    c.options = Options();
    if (direction_ == midi::Direction::Out && output_) {
        // Moves the open port out, so for sending this works once and Ready() is false afterwards.
        // The backend goes along so that it is not destroyed with the dialog while the output is
        // still in use.
        c.output = std::move(output_);
        c.backend = std::move(backend_);
    }
    return c;
}

void PortDialog::Remember() const {
    const auto s = services_.Settings();
    s->setValue(PortKey(direction_), port_->currentText());
    if (!delay_)
        return;
    s->setValue(kDelayKey, delay_->value());
    // The texts written here must stay the ones the constructor reads: a custom rate of 5000 is
    // stored as "5000" and comes back as Custom with 5000 in the box.
    switch (pace_->currentIndex()) {
    case Cable:
        s->setValue(kRateKey, QStringLiteral("din"));
        break;
    case Custom:
        s->setValue(kRateKey, QString::number(rate_->value()));
        break;
    default:
        s->setValue(kRateKey, QStringLiteral("0"));
    }
}

namespace {

std::optional<PortChoice> Ask(Services& services, PortDialog& dialog) {
    // Ready() is checked besides Run's answer, so no choice without a usable port gets out.
    // Settings are saved only past this point, which leaves them untouched after a cancel.
    if (!services.Ask().Run(&dialog) || !dialog.Ready())
        return std::nullopt;
    dialog.Remember();
    return dialog.TakeChoice();
}

} // namespace

// Passes no SendSize, so an estimate for particular messages needs AskSendPort.
std::optional<PortChoice> AskPort(Services& services, midi::Direction direction, QWidget* parent) {
    PortDialog dialog(services, direction, parent);
    return Ask(services, dialog);
}

std::optional<PortChoice> AskSendPort(Services& services, QWidget* parent, SendSize size) {
    PortDialog dialog(services, midi::Direction::Out, parent, size);
    return Ask(services, dialog);
}

} // namespace kavrel::dumpwin
