/*
 * Turns the opener a program hands in into a MIDI backend or an error, and picks the connection
 * advice for the platform at compile time.
 */
#include "dumpwin/MidiSystem.h"

namespace kavrel::dumpwin {

midi::Result<std::unique_ptr<midi::Backend>> OpenMidi(const MidiSystem& system) {
    if (!system.open)
        return midi::Error{midi::ErrorKind::NoSystem, "no MIDI system: this program has none"};
    // Comes after the opener check, so a program without MIDI reports NoSystem whatever API is
    // chosen.
    auto api = midi::ChooseApi(midi::Api::Default);
    if (!api)
        return api.error();
    return system.open(api.value());
}

// Returns a string literal, which callers must not free.
const char* NoSystemHint() {
#if defined(__APPLE__)
    return "Check that the instrument or its interface is connected and shows in Audio MIDI "
           "Setup, then open this dialog again.";
#elif defined(_WIN32)
    return "Check that the instrument or its interface is connected and its driver is "
           "installed, then open this dialog again.";
#else
    return "Start a JACK server (from the desktop's sound settings or a JACK control program), "
           "or check that the ALSA sequencer is there (the snd-seq kernel module, and access to "
           "/dev/snd/seq), then open this dialog again.";
#endif
}

} // namespace kavrel::dumpwin
