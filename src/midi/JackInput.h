#pragma once

#include "midi/Midi.h"

#include <chrono>
#include <memory>
#include <string>

// JACK MIDI input read through libjack itself. RtMidi's JACK input holds the bytes of a SysEx
// message back until an event ends in F7, and nothing hands them over when the input closes:
// a message cut off by the sender or by a stop would vanish. Here every event goes to the
// sink as it came, from JACK's process callback (see EventSink for what the sink may do).
namespace kavrel::midi::jack {

// Whether a JACK server answers; the client name is only used for the question.
bool ServerRunning(const std::string& client);

// The shortest time between events that reach a receiver apart: one period of the server.
std::chrono::microseconds Period(const std::string& client);

// Connects an input of client `client` to the port `wanted` names (see MatchPort).
Result<std::unique_ptr<Input>> OpenInput(const std::string& client, const std::string& wanted,
                                         EventSink sink);
// An input port `name` of our own that others connect to.
Result<std::unique_ptr<Input>> OpenVirtualInput(const std::string& client, const std::string& name,
                                                EventSink sink);

} // namespace kavrel::midi::jack
