/*
 * Lets the user pick a MIDI port by name and, for output, a pause between messages. AskPort builds
 * the dialog, whose constructor lays out the widgets and then calls Fill to list the ports of a
 * backend opened just for that. An accepted choice is first stored in the settings and then
 * returned as a PortChoice. The delay box is made for output only, so a null delay_ marks the
 * input case in Choice and Remember.
 */
#include "dumpwin/PortDialog.h"

#include "dumpwin/Hooks.h"
#include "midi/Sender.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kavrel::dumpwin {

namespace {

QString PortKey(midi::Direction direction) {
    return direction == midi::Direction::In ? QStringLiteral("MidiPorts/lastInput")
                                            : QStringLiteral("MidiPorts/lastOutput");
}

const QString kDelayKey = QStringLiteral("MidiPorts/delay");

} // namespace

// Either step can fail, and its error goes back as the result; Fill shows that text in the dialog.
midi::Result<std::unique_ptr<midi::Backend>> OpenBackend() {
    auto api = midi::ChooseApi(midi::Api::Default);
    if (!api)
        return api.error();
    return midi::OpenRtMidi(api.value(), "kavrel");
}

PortDialog::PortDialog(midi::Direction direction, QWidget* parent)
    : QDialog(parent), direction_(direction) {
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
    // An error text may hold an angle bracket, which rich text would take for markup.
    problem_->setTextFormat(::Qt::PlainText);
    problem_->hide();

    auto* form = new QFormLayout;
    form->addRow(in ? tr("&Receive from:") : tr("&Send to:"), port_);
    if (!in) {
        delay_ = new QSpinBox;
        delay_->setObjectName(QStringLiteral("sbDelay"));
        delay_->setAccessibleName(tr("Pause after each message"));
        // The range must come before the value: a spin box starts with 0 to 99 and would cut a
        // stored 250 to 99. The range also cuts a stored 9000 to 5000.
        delay_->setRange(0, 5000);
        delay_->setSuffix(tr(" ms"));
        delay_->setToolTip(tr("Instruments drop data sent without a pause between messages"));
        delay_->setValue(OpenSettings()
                             ->value(kDelayKey, static_cast<int>(midi::kDefaultDelay.count()))
                             .toInt());
        form->addRow(tr("&Pause after each message:"), delay_);
    }
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons_->button(QDialogButtonBox::Ok)->setText(in ? tr("&Receive") : tr("&Send"));
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(problem_);
    layout->addWidget(buttons_);
    // Comes last because Fill writes to port_, problem_ and buttons_.
    Fill();
}

void PortDialog::Fill() {
    // Disabling the port box matters beyond its looks: AskPort reads it as the sign that nothing
    // can be chosen.
    auto fail = [this](const QString& text) {
        problem_->setText(text);
        problem_->show();
        port_->setEnabled(false);
        buttons_->button(QDialogButtonBox::Ok)->setEnabled(false);
    };
    auto backend = OpenBackend();
    if (!backend) {
        fail(QString::fromStdString(backend.error().text));
        return;
    }
    auto ports = backend.value()->Ports(direction_);
    if (!ports) {
        fail(QString::fromStdString(ports.error().text));
        return;
    }
    for (const midi::PortInfo& p : ports.value())
        port_->addItem(QString::fromStdString(p.name));
    if (port_->count() == 0) {
        fail(direction_ == midi::Direction::In ? tr("There is no MIDI port to receive from.")
                                               : tr("There is no MIDI port to send to."));
        return;
    }
    // A remembered port that is not listed gives -1, and the first port is taken instead. Of two
    // ports with the same name the first is found.
    const int last = port_->findText(OpenSettings()->value(PortKey(direction_)).toString());
    port_->setCurrentIndex(last >= 0 ? last : 0);
}

PortChoice PortDialog::Choice() const {
    PortChoice c;
    c.port = port_->currentText();
    if (delay_)
        c.delay = std::chrono::milliseconds(delay_->value());
    return c;
}

void PortDialog::Remember() const {
    const auto s = OpenSettings();
    s->setValue(PortKey(direction_), port_->currentText());
    if (delay_)
        s->setValue(kDelayKey, delay_->value());
}

std::optional<PortChoice> AskPort(midi::Direction direction, QWidget* parent) {
    PortDialog dialog(direction, parent);
    const bool accepted =
        Seams().portDialog ? Seams().portDialog(&dialog) : dialog.exec() == QDialog::Accepted;
    // A seam can accept a dialog whose OK is off, so acceptance alone is not enough: with no
    // current port or a disabled box the answer is still nothing, and the settings stay untouched.
    if (!accepted || dialog.Ports()->currentIndex() < 0 || !dialog.Ports()->isEnabled())
        return std::nullopt;
    dialog.Remember();
    return dialog.Choice();
}

} // namespace kavrel::dumpwin
