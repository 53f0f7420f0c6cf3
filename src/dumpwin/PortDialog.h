#pragma once

#include "midi/Midi.h"
#include "midi/Sender.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QSpinBox;

namespace kavrel::dumpwin {

class Services;

// What Send… would send, for the dialog's estimate.
struct SendSize {
    std::size_t messages = 0;
    std::uint64_t bytes = 0;
    bool selected = false; // the user's selection rather than the whole file
};

// The port the user chose. For an output, how to send to it, and the port itself, opened by
// the dialog to learn how its system takes SysEx (the backend it was opened on with it).
struct PortChoice {
    QString port;
    midi::SendOptions options; // delay and rate; no cancel flag
    std::unique_ptr<midi::Backend> backend;
    std::unique_ptr<midi::Output> output; // after backend: closed first
};

// Asks for a MIDI port: the input ports to receive from, or the output ports to send to with
// the pace (rate and pause after each message) and what sending will take. Lists the ports
// when made, never this program's own; starts on the port chosen last (remembered per
// direction, with the pace). For an output the port chosen is opened at once, so that the
// estimate follows its system. When there is no MIDI system or no port, it says so and OK
// stays off.
class PortDialog : public QDialog {
    Q_OBJECT
public:
    PortDialog(Services& services, midi::Direction direction, QWidget* parent = nullptr,
               SendSize size = {});
    ~PortDialog() override;

    midi::Direction Direction() const { return direction_; }
    QComboBox* Ports() const { return port_; }
    // For an output (null for an input): the pace, the bytes a second of a chosen rate, the
    // pause after each message, and the line that says what sending will take.
    QComboBox* Pace() const { return pace_; }
    QSpinBox* Rate() const { return rate_; }
    QSpinBox* Delay() const { return delay_; }
    QLabel* Estimate() const { return estimate_; }
    QLabel* Problem() const { return problem_; }
    // The pace chosen in the controls.
    midi::SendOptions Options() const;
    // OK may be pressed: a port is chosen (and, for an output, open).
    bool Ready() const;
    // The choice, with the open output handed over.
    PortChoice TakeChoice();
    // Stores the choice as the one to start on next time.
    void Remember() const;

    // The items of Pace().
    enum PaceItem { Fastest, Cable, Custom };

private:
    void Fill();
    void OpenChosen();
    void UpdateEstimate();
    void ShowProblem(const QString& text);

    Services& services_;
    midi::Direction direction_;
    SendSize size_;
    QComboBox* port_;
    QComboBox* pace_ = nullptr;
    QSpinBox* rate_ = nullptr;
    QSpinBox* delay_ = nullptr;
    QLabel* estimate_ = nullptr;
    QLabel* problem_;
    QDialogButtonBox* buttons_;
    std::unique_ptr<midi::Backend> backend_;
    std::unique_ptr<midi::Output> output_; // after backend_: closed first
};

// Shows the dialog for an input; the choice, remembered, or
// nothing when the user cancels.
std::optional<PortChoice> AskPort(Services& services, midi::Direction direction, QWidget* parent);
// The same for an output that `size` is to be sent to; the choice holds the open output.
std::optional<PortChoice> AskSendPort(Services& services, QWidget* parent, SendSize size);

// Fills `box` with the ports of `backend` in `direction`, this program's own left out.
// Returns what to tell the user when it cannot list them.
std::optional<QString> ListPorts(midi::Backend& backend, midi::Direction direction, QComboBox* box);
// A MIDI error as a sentence for a dialog; no MIDI system also says what to do about it.
QString MidiProblemText(const midi::Error& error);

} // namespace kavrel::dumpwin
