// The MIDI layer without a MIDI system: reassembly, port matching and paced sending.
#include "midi/Assembler.h"
#include "midi/Midi.h"
#include "midi/Sender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kavrel::midi {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Fed {
    std::vector<Received> messages;
    ReceiveCounts counts;
};

// Feeds the stream as events split at the given sizes (the last size repeats).
Fed Feed(const Bytes& stream, const std::vector<std::size_t>& splits,
         std::size_t limit = kDefaultLimit) {
    // The stream position, not the event, decides where a message begins, so one helper can replay
    // the same bytes under many splits.
    Fed fed;
    Assembler a([&](Received&& r) { fed.messages.push_back(std::move(r)); }, limit);
    std::size_t at = 0;
    std::size_t k = 0;
    // Time goes up by one per event, so the seconds stamped on a message are the index of an
    // event.
    double t = 0;
    while (at < stream.size()) {
        // The inner min holds the index at the last size once the list runs out; the outer one
        // shortens the final event to the bytes left. With {5, 13} the 29 bytes of kStream go in
        // as 5, 13 and 11.
        const std::size_t n =
            std::min(splits[std::min(k++, splits.size() - 1)], stream.size() - at);
        a.Event(stream.data() + at, n, t);
        at += n;
        t += 1;
    }
    a.Finish();
    fed.counts = a.counts();
    return fed;
}

// The messages start at offsets 0, 14 and 22 of 29 bytes. The note separates the first two, so
// offsets must count bytes that are not kept.
const Bytes kStream = {
    0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7, // whole
    0x90, 0x3C, 0x40,                                                 // a note: counted, not kept
    0xF0, 0x43, 0x10, 0xF8, 0x01, 0x02, 0xF7,                         // a clock inside
    0xF8,                                                             // a clock outside
    0xF0, 0x7D, 0x01, 0x02, 0xB0, 0x07, 0x64,                         // cut off by a status
};

TEST(MidiAssembler, TheSameMessagesHoweverTheEventsSplit) {
    // The list includes one event for everything, single bytes, and {11, 3, 7, 1}, which cuts
    // exactly between the first elements.
    for (const std::vector<std::size_t>& splits :
         {std::vector<std::size_t>{kStream.size()}, {1}, {2}, {3, 1}, {11, 3, 7, 1}, {5, 13}}) {
        SCOPED_TRACE(splits.front());
        const Fed fed = Feed(kStream, splits);
        ASSERT_EQ(fed.messages.size(), 3u);
        EXPECT_EQ(fed.messages[0].bytes, Bytes(kStream.begin(), kStream.begin() + 11));
        EXPECT_TRUE(fed.messages[0].terminated);
        // The clock F8 is taken out of the middle without ending the message. The extra
        // parentheses keep the macro from splitting its arguments at the commas inside the braces.
        EXPECT_EQ(fed.messages[1].bytes, (Bytes{0xF0, 0x43, 0x10, 0x01, 0x02, 0xF7}));
        EXPECT_EQ(fed.messages[1].offset, 14u);
        // The status B0 ends the message but is not part of it; it begins the controller message
        // that is counted under other.
        EXPECT_EQ(fed.messages[2].bytes, (Bytes{0xF0, 0x7D, 0x01, 0x02}));
        EXPECT_FALSE(fed.messages[2].terminated);
        EXPECT_EQ(fed.counts.realtime, 1u);
        EXPECT_EQ(fed.counts.other, 3u); // the note, the clock outside, the controller
        EXPECT_EQ(fed.counts.bytes, kStream.size());
    }
}

TEST(MidiAssembler, StampsEachMessageWithTheEventHoldingItsStart) {
    // The events cover bytes 0 to 12, 13 to 14 and 15 to 28. The second message starts at byte 14
    // but ends in the third event, so a stamp taken at its end would read 2.0.
    const Fed fed = Feed(kStream, {13, 2, 100});
    ASSERT_EQ(fed.messages.size(), 3u);
    EXPECT_EQ(fed.messages[0].seconds, 0.0);
    EXPECT_EQ(fed.messages[1].seconds, 1.0); // its F0 is the last byte of the second event
}

TEST(MidiAssembler, AMessagePastTheLimitIsCutAndTheRestDropped) {
    Bytes stream = {0xF0, 0x7D};
    stream.insert(stream.end(), 1000, 0x55);
    stream.push_back(0xF7);
    const Bytes next = {0xF0, 0x7D, 0x01, 0xF7};
    stream.insert(stream.end(), next.begin(), next.end());
    for (std::size_t split : {std::size_t{1}, std::size_t{64}, stream.size()}) {
        // With a limit of 100, F0, 7D and 98 data bytes are kept. The other 902 data bytes and the
        // F7 make 903 dropped, and the next F0 must start a clean message.
        const Fed fed = Feed(stream, {split}, 100);
        ASSERT_EQ(fed.messages.size(), 2u);
        EXPECT_EQ(fed.messages[0].bytes.size(), 100u);
        EXPECT_FALSE(fed.messages[0].terminated);
        EXPECT_TRUE(fed.messages[0].truncated);
        EXPECT_EQ(fed.counts.dropped, 903u); // the rest of the data and its F7
        EXPECT_EQ(fed.messages[1].bytes, next);
        EXPECT_TRUE(fed.messages[1].terminated);
    }
}

TEST(MidiPorts, MatchByExactNameUniquePartOrNumber) {
    const std::vector<PortInfo> ports = {
        {0, "Midi Through:Port-0"}, {1, "synth:MIDI 1"}, {2, "synth:MIDI 12"}, {3, "Pads:in"}};
    struct Case {
        const char* wanted;
        int number; // -1: an error
        // Compared only when number is -1; the rows that match carry Failed as a filler.
        ErrorKind kind;
    };
    // Names are tried before numbers: "3" is in no name and so picks port 3, while "1" is found in
    // both synth ports and is ambiguous although a port 1 exists.
    const Case cases[] = {
        {"synth:MIDI 1", 1, ErrorKind::Failed}, // exact beats the part it shares with 12
        {"midi 12", 2, ErrorKind::Failed},      // a part in another case
        {"pads", 3, ErrorKind::Failed},
        {"synth", -1, ErrorKind::Ambiguous},
        {"3", 3, ErrorKind::Failed},     // a number when no name holds it
        {"1", -1, ErrorKind::Ambiguous}, // "1" is a part of two names first
        {"7", -1, ErrorKind::NoPort},
        {"drums", -1, ErrorKind::NoPort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        auto r = MatchPort(ports, c.wanted, Direction::Out);
        if (c.number >= 0) {
            ASSERT_TRUE(r.ok()) << r.error().text;
            EXPECT_EQ(r.value().number, static_cast<unsigned>(c.number));
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().kind, c.kind);
        }
    }
    const auto none = MatchPort(ports, "drums", Direction::Out);
    EXPECT_NE(none.error().text.find("'Pads:in'"), std::string::npos) << "lists the ports";
    EXPECT_NE(MatchPort({}, "x", Direction::In).error().text.find("there are none"),
              std::string::npos);
}

// Records the events it is given, with their times.
class FakeOutput : public Output {
public:
    const std::string& name() const override { return name_; }
    // Kept small so that a message of 25 bytes already needs three events.
    std::size_t maxEvent() const override { return 10; }
    std::optional<Error> Send(const std::uint8_t* data, std::size_t size) override {
        // Copies the bytes, so the record does not depend on the sender's buffer after the call.
        events.emplace_back(data, data + size);
        times.push_back(std::chrono::steady_clock::now());
        return std::nullopt;
    }
    // With aliveFor set to 2 the port reports itself gone as soon as two events have been
    // recorded, which simulates a port lost in the middle of a run.
    bool Alive() override { return alive && static_cast<int>(events.size()) < aliveFor; }

    std::vector<Bytes> events;
    std::vector<std::chrono::steady_clock::time_point> times;
    bool alive = true;
    int aliveFor = 1 << 30;

private:
    std::string name_ = "fake:out";
};

TEST(MidiSender, SplitsLongMessagesAndPausesAfterEach) {
    Bytes big = {0xF0};
    big.insert(big.end(), 23, 0x11);
    big.push_back(0xF7); // 25 bytes: events of 10, 10, 5
    const Bytes small = {0xF0, 0x7D, 0xF7};
    FakeOutput out;
    SendOptions options;
    options.delay = std::chrono::milliseconds(30);
    std::vector<std::size_t> told;
    const auto r = SendMessages(out, {{big.data(), big.size()}, {small.data(), small.size()}},
                                options, [&](std::size_t i) { told.push_back(i); });
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.messages, 2u);
    EXPECT_EQ(r.bytes, 28u);
    EXPECT_EQ(told, (std::vector<std::size_t>{0, 1}));
    // Three events for the big message and one for the small: neither shares an event with the
    // other.
    ASSERT_EQ(out.events.size(), 4u);
    EXPECT_EQ(out.events[2].size(), 5u);
    Bytes joined;
    for (int i = 0; i < 3; ++i)
        joined.insert(joined.end(), out.events[static_cast<std::size_t>(i)].begin(),
                      out.events[static_cast<std::size_t>(i)].end());
    EXPECT_EQ(joined, big);
    // Event 2 ends the big message and event 3 is the small one, so this gap holds the pause
    // between messages. Only the lower bound is checked, because a busy machine may stretch it.
    EXPECT_GE(out.times[3] - out.times[2], std::chrono::milliseconds(30));
}

TEST(MidiSender, StopsWhenCancelledOrThePortGoes) {
    const Bytes m = {0xF0, 0x7D, 0xF7};
    // The three entries point at the same bytes, so m must outlive both sends below.
    const std::vector<OutMessage> three(3, OutMessage{m.data(), m.size()});
    {
        FakeOutput out;
        std::atomic<bool> cancel{false};
        SendOptions options;
        options.delay = std::chrono::milliseconds(10);
        options.cancel = &cancel;
        // The callback sets the flag after the first message, so the other two must stay unsent
        // and the count stays at 1.
        const auto r = SendMessages(out, three, options, [&](std::size_t) { cancel = true; });
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(r.messages, 1u);
    }
    {
        FakeOutput out;
        // Each message fits one event, so two events mean two whole messages before Alive turns
        // false.
        out.aliveFor = 2;
        const auto r = SendMessages(out, three, SendOptions{});
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->kind, ErrorKind::Vanished);
        EXPECT_EQ(r.messages, 2u);
        EXPECT_NE(r.error->text.find("after 2 of 3"), std::string::npos) << r.error->text;
    }
}

TEST(MidiApi, ChosenByOptionThenEnvironment) {
    ::setenv("KAVREL_MIDI_API", "jack", 1);
    EXPECT_EQ(ChooseApi(Api::Default).value(), Api::Jack);
    // The explicit option wins although the environment still says jack.
    EXPECT_EQ(ChooseApi(Api::Alsa).value(), Api::Alsa);
    ::setenv("KAVREL_MIDI_API", "coreaudio", 1);
    EXPECT_FALSE(ChooseApi(Api::Default).ok());
    ::unsetenv("KAVREL_MIDI_API");
    // The variable belongs to the whole process; it has been removed by now, which gives the plain
    // default here and leaves nothing behind for later tests.
    EXPECT_EQ(ChooseApi(Api::Default).value(), Api::Default);
}

} // namespace
} // namespace kavrel::midi
