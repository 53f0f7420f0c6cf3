// The module's side of SystemModule.h: the only symbol it exports.
#include "midi/SystemModule.h"

extern "C" __attribute__((visibility("default"))) const kavrel::midi::SystemEntry*
kavrel_midi_system() {
    static const kavrel::midi::SystemEntry entry{
        kavrel::midi::kSystemEntryVersion,
        [](kavrel::midi::Api api, const std::string& client) {
            return kavrel::midi::OpenRtMidi(api, client);
        },
        [] { return kavrel::midi::RtMidiVersion(); },
        [] { return kavrel::midi::CompiledApiNames(); }};
    return &entry;
}
