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
//
// Every port a backend opens lives on one client of ours (a Hub): a JACK server takes tens of
// milliseconds for each client that comes or goes, and more the more clients it has, while a
// port on a running client costs well under one.
namespace kavrel::midi::jack {

class Hub;

// Opens and starts a client named `client` (JACK adds "-01" and so on while that name is
// taken). NoSystem when no server answers.
Result<std::shared_ptr<Hub>> OpenHub(const std::string& client);
// False once the server has gone (or shut the client out); the hub's ports are dead then.
bool Running(const Hub& hub);

// The ports an input can receive from (Direction::In) or an output send to (Out), in JACK's
// order, the hub's own among them.
std::vector<PortInfo> Ports(Hub& hub, Direction direction);

// Connects a new output of the hub to the port `wanted` names (see MatchPort).
Result<std::unique_ptr<Output>> OpenOutput(const std::shared_ptr<Hub>& hub,
                                           const std::string& wanted);
// An output port `name` of our own that others connect to ("name-2" while `name` is in use).
Result<std::unique_ptr<Output>> OpenVirtualOutput(const std::shared_ptr<Hub>& hub,
                                                  const std::string& name);

// Connects a new input of the hub to the port `wanted` names (see MatchPort).
Result<std::unique_ptr<Input>> OpenInput(const std::shared_ptr<Hub>& hub, const std::string& wanted,
                                         EventSink sink);
// An input port `name` of our own that others connect to ("name-2" while `name` is in use).
Result<std::unique_ptr<Input>> OpenVirtualInput(const std::shared_ptr<Hub>& hub,
                                                const std::string& name, EventSink sink);

} // namespace kavrel::midi::jack
