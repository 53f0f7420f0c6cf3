// kavrel-cli's port commands in-process over a fake MIDI system: what the JACK tests cannot
// arrange at will (ports with the same part in their names, bytes split one per event).
#include "cli/Cli.h"
#include "fake_midi.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace kavrel::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs kavrel-cli with `midi` as its MIDI system.
Ran RunWith(FakeMidi& midi, const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    Ran r;
    r.status = cli::Run(args, in, out, err, midi.Opener());
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Two ports each way whose names share a part.
FakeMidi TwoSynths() {
    FakeMidi midi;
    midi.SetPorts(midi::Direction::In, {"synth:MIDI 1", "synth:MIDI 2"});
    midi.SetPorts(midi::Direction::Out, {"synth:MIDI 1", "synth:MIDI 2"});
    midi::OutputTraits traits;
    traits.maxEvent = 4;
    midi.SetTraits(traits);
    return midi;
}

const std::string kGoodHex = "F0 41 10 42 12 40 00 7F 00 41 F7\n";

TEST(CliPorts, TwoPortsMatchingIsAnErrorThatNamesThem) {
    FakeMidi midi = TwoSynths();
    const auto r = RunWith(midi, {"send", "--to", "SYNTH", "-"}, kGoodHex);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kavrel-cli: 'SYNTH' matches 2 output ports: 0 'synth:MIDI 1', 1 "
                     "'synth:MIDI 2'; give more of the name\n");
    EXPECT_TRUE(midi.sent().empty());
}

TEST(CliPorts, SendSplitsIntoTheEventsTheSystemTakes) {
    FakeMidi midi = TwoSynths();
    const auto r =
        RunWith(midi, {"--json", "send", "--to", "midi 2", "--delay", "0", "-"}, kGoodHex);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(midi.sent().size(), 3u); // 11 bytes in events of 4
    EXPECT_NE(r.out.find("\"status\":\"ok\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"sent\":true}"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("{\"sent\":{\"messages\":1,\"bytes\":11,\"port\":\"synth:MIDI 2\"}}"),
              std::string::npos)
        << r.out;
}

TEST(CliPorts, ReceiveJoinsBytesOneEventEachAndStopsAtTheCount) {
    FakeMidi midi = TwoSynths();
    midi.Arrive("synth:MIDI 1",
                {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0xF8, 0x7F, 0x00, 0x41,
                 0xF7,                                                             // clock
                 0x90, 0x3C, 0x40,                                                 // a note
                 0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x42, 0xF7, // bad
                 0xF0, 0x7D, 0x01, 0xF7},                                          // after count
                1, std::chrono::milliseconds(1));
    const auto r = RunWith(midi, {"receive", "--from", "MIDI 1", "--count", "2", "--only-bad"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("message: 1\n"), std::string::npos) << "only the bad one is shown";
    EXPECT_NE(r.out.find("file: synth:MIDI 1\nmessage: 2\noffset: 15\nlength: 11\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\ntime: "), std::string::npos) << r.out; // seconds since the port opened
    EXPECT_NE(r.out.find("summary: 2 messages, 1 ok, 1 bad, 0 none, 0 unknown, 0 unterminated, "
                         "3 bytes skipped, 1 realtime byte"),
              std::string::npos)
        << r.out;
}

} // namespace
} // namespace kavrel::testing
