#pragma once

#include "midi/Midi.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// JACK MIDI ports through libjack itself, not RtMidi's. RtMidi's JACK input holds the bytes of
// a SysEx message back until an event ends in F7, and nothing hands them over when the input
// closes: a message cut off by the sender or by a stop would vanish. Here every event goes to
// the sink as it came, from JACK's process callback (see EventSink for what the sink may do).
// RtMidi's JACK output drops every event that does not fit in the period it is taken in, which
// a late period (a loaded machine, a server without realtime rights) makes happen; here the
// events wait in a ring and go out in the next period with room, in order.
namespace kavrel::midi::jack {

// Whether a JACK server answers; the client name is only used for the question.
bool ServerRunning(const std::string& client);

// The ports an input can receive from (Direction::In) or an output send to (Out), in JACK's
// order.
Result<std::vector<PortInfo>> Ports(const std::string& client, Direction direction);

// Connects an output of client `client` to the port `wanted` names (see MatchPort).
Result<std::unique_ptr<Output>> OpenOutput(const std::string& client, const std::string& wanted);
// An output port `name` of our own that others connect to.
Result<std::unique_ptr<Output>> OpenVirtualOutput(const std::string& client,
                                                  const std::string& name);

// Connects an input of client `client` to the port `wanted` names (see MatchPort).
Result<std::unique_ptr<Input>> OpenInput(const std::string& client, const std::string& wanted,
                                         EventSink sink);
// An input port `name` of our own that others connect to.
Result<std::unique_ptr<Input>> OpenVirtualInput(const std::string& client, const std::string& name,
                                                EventSink sink);

} // namespace kavrel::midi::jack
