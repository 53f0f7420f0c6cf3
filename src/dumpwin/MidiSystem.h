#pragma once

#include "midi/Midi.h"
#include "midi/Receiver.h"

#include <memory>

// The MIDI system the dump windows talk to. The program hands in RtMidi's opener; a test
// hands in a fake. The windows never open a system of their own.
namespace kavrel::dumpwin {

struct MidiSystem {
    midi::BackendOpener open; // empty: there is no MIDI system
    // How an input takes messages: the longest message kept, and the ring of bytes that
    // waits while the window is busy.
    midi::Receiver::Options receive;
};

// Opens `system` over the API KAVREL_MIDI_API names, else the platform's default.
// NoSystem when it has no opener; an unknown KAVREL_MIDI_API is a Failed error.
midi::Result<std::unique_ptr<midi::Backend>> OpenMidi(const MidiSystem& system);

// What to do when there is no MIDI system, for a user at a desktop: no command-line options.
const char* NoSystemHint();

} // namespace kavrel::dumpwin
