#pragma once

#include "midi/Midi.h"

#include <memory>
#include <string>

// The MIDI systems (RtMidi, JACK, ALSA) as a module the window loads when it first needs a
// port, so that its start-up never pays for loading those libraries. The module
// (libkavrel-midi.so) sits beside the program in the build tree, and in ../lib/kavrel/ from
// the program's directory once installed. Linux only; elsewhere the window links them in.
namespace kavrel::midi {

// What the module hands out: OpenRtMidi and RtMidiVersion of the systems it was built with.
struct SystemEntry {
    int version = 0; // kSystemEntryVersion of the module's build
    Result<std::unique_ptr<Backend>> (*open)(Api api, const std::string& client) = nullptr;
    std::string (*rtMidiVersion)() = nullptr;
    std::string (*compiledApiNames)() = nullptr;
};
constexpr int kSystemEntryVersion = 1;
// The module's one exported function, `extern "C" const SystemEntry* kavrel_midi_system()`.
constexpr const char* kSystemEntryName = "kavrel_midi_system";

// OpenRtMidi through the module, loaded (once, and kept) on the first call. Failed, saying
// what is missing, when the module cannot be loaded.
Result<std::unique_ptr<Backend>> OpenSystemModule(Api api, const std::string& client);
// A program that links this loader gets RtMidiVersion() and CompiledApiNames() (Midi.h) from
// the module too ("not loaded" and "none" when it cannot be loaded). It links either this or
// the systems (kavrel_midi), never both.

} // namespace kavrel::midi
