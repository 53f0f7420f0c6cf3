#pragma once

#include "midi/Midi.h"

#include <memory>
#include <string>

// ALSA sequencer inputs of our own on libasound, in place of RtMidi's. RtMidi's ALSA input
// holds the chunks of a SysEx message back until one ends in F7 and drops them when the input
// closes, so a message cut off by the sender or by a stop would vanish. Here a thread of ours
// reads the sequencer and hands every event to the sink as it came (see EventSink for what
// the sink may do); it does nothing else. Listing ports and sending stay with RtMidi, whose
// names ("Client:Port 20:0") these inputs use too.
namespace kavrel::midi::alsa {

// The error for a machine where the sequencer cannot be opened, in the user's words.
Error NoSequencer();

// Subscribes an input port "in" of client `client` to the port listed as `port` (its address
// is the "client:port" of PortInfo::address).
Result<std::unique_ptr<Input>> OpenInput(const std::string& client, const PortInfo& port,
                                         EventSink sink);
// An input port `name` of our own that others connect to.
Result<std::unique_ptr<Input>> OpenVirtualInput(const std::string& client, const std::string& name,
                                                EventSink sink);

} // namespace kavrel::midi::alsa
