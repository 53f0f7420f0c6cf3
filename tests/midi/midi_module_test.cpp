// The window's way to the MIDI systems: the module it loads when a port is first needed. This
// program links the loader alone, and sits beside the module as the window does.
#include "midi/SystemModule.h"

#include <gtest/gtest.h>

namespace kavrel::testing {
namespace {

TEST(MidiModule, LoadsOnFirstUseAndAnswersWithTheSystemsItWasBuiltWith) {
    EXPECT_EQ(midi::RtMidiVersion(), KAVREL_RTMIDI_VERSION);
    const std::string names = midi::CompiledApiNames();
    EXPECT_NE(names, "none");
    EXPECT_FALSE(names.empty());
    // No Linux build has CoreMIDI: the module's own answer, naming what it has.
    auto core = midi::OpenSystemModule(midi::Api::Core, "kavrel-module-test");
    ASSERT_FALSE(core);
    EXPECT_EQ(core.error().kind, midi::ErrorKind::NoSystem);
    EXPECT_EQ(core.error().text,
              "no MIDI system: this build has no core support (it has " + names + ")");
}

} // namespace
} // namespace kavrel::testing
