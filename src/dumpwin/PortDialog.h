#pragma once

#include "midi/Midi.h"

#include <QDialog>
#include <QString>
#include <chrono>
#include <optional>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QSpinBox;

namespace kavrel::dumpwin {

// The port the user chose, and for sending the pause after each message.
struct PortChoice {
    QString port;
    std::chrono::milliseconds delay{0};
};

// Asks for a MIDI port: the input ports to receive from, or the output ports to send to with
// the pause after each message. Lists the ports when made; starts on the port chosen last
// (remembered per direction, with the delay). When there is no MIDI system or no port, it
// says so and OK stays off.
class PortDialog : public QDialog {
    Q_OBJECT
public:
    PortDialog(midi::Direction direction, QWidget* parent = nullptr);

    midi::Direction Direction() const { return direction_; }
    QComboBox* Ports() const { return port_; }
    QSpinBox* Delay() const { return delay_; } // null for an input
    QLabel* Problem() const { return problem_; }
    PortChoice Choice() const;
    // Stores the choice as the one to start on next time.
    void Remember() const;

private:
    void Fill();

    midi::Direction direction_;
    QComboBox* port_;
    QSpinBox* delay_ = nullptr;
    QLabel* problem_;
    QDialogButtonBox* buttons_;
};

// Shows the dialog (or the test seam in its place); the choice, remembered, or nothing when
// the user cancels.
std::optional<PortChoice> AskPort(midi::Direction direction, QWidget* parent);

// The MIDI system the window talks to: RtMidi over the API KAVREL_MIDI_API names, else the
// platform's default.
midi::Result<std::unique_ptr<midi::Backend>> OpenBackend();

} // namespace kavrel::dumpwin
