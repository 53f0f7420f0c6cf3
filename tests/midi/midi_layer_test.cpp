// The MIDI layer without a MIDI system: reassembly, port matching and paced sending.
#include "midi/Assembler.h"
#include "midi/Midi.h"
#include "midi/Platform.h"
#include "midi/Sender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "test_files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

namespace kavrel::midi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What one run of the assembler gave: the messages in order of delivery and the counters read
// after the end.
struct Fed {
    std::vector<Received> messages;
    ReceiveCounts counts;
};

// Feeds the stream as events split at the given sizes (the last size repeats).
Fed Feed(const Bytes& stream, const std::vector<std::size_t>& splits,
         std::size_t limit = kDefaultLimit) {
    Fed fed;
    Assembler a([&](Received&& r) { fed.messages.push_back(std::move(r)); }, limit);
    std::size_t at = 0;
    std::size_t k = 0;
    double t = 0;
    while (at < stream.size()) {
        // The index stops at the last split, and the size stops at the end of the stream. With {5,
        // 13} the 29 bytes of kStream go in as 5, 13 and 11. The list must not be empty, and its
        // last size must not be 0, or the loop would never advance.
        const std::size_t n =
            std::min(splits[std::min(k++, splits.size() - 1)], stream.size() - at);
        a.Event(stream.data() + at, n, t);
        at += n;
        // The time is simply the number of the event, so a message's stamp tells which event it
        // was taken from.
        t += 1;
    }
    // Finish() delivers a message that is still open, so it comes before the counters are read.
    a.Finish();
    fed.counts = a.counts();
    return fed;
}

// 29 bytes in all. The messages start at offsets 0, 14 and 22, and the status byte that cuts off
// the third stands at 26. Tests below rely on these positions, so a change here changes their
// numbers too.
const Bytes kStream = {
    0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7, // whole
    0x90, 0x3C, 0x40,                                                 // a note: counted, not kept
    0xF0, 0x43, 0x10, 0xF8, 0x01, 0x02, 0xF7,                         // a clock inside
    0xF8,                                                             // a clock outside
    0xF0, 0x7D, 0x01, 0x02, 0xB0, 0x07, 0x64,                         // cut off by a status
};

TEST(MidiAssembler, TheSameMessagesHoweverTheEventsSplit) {
    // The splits cover the whole stream at once, single bytes, sizes that fall across message
    // borders, and {11, 3, 7, 1}, which falls exactly on them.
    for (const std::vector<std::size_t>& splits :
         {std::vector<std::size_t>{kStream.size()}, {1}, {2}, {3, 1}, {11, 3, 7, 1}, {5, 13}}) {
        SCOPED_TRACE(splits.front());
        const Fed fed = Feed(kStream, splits);
        ASSERT_EQ(fed.messages.size(), 3u);
        EXPECT_EQ(fed.messages[0].bytes, Bytes(kStream.begin(), kStream.begin() + 11));
        EXPECT_TRUE(fed.messages[0].terminated);
        // The clock is taken out of the message, so seven bytes of the stream become six.
        EXPECT_EQ(fed.messages[1].bytes, (Bytes{0xF0, 0x43, 0x10, 0x01, 0x02, 0xF7}));
        // The offset counts bytes of the raw stream, including those that belong to no message: 11
        // of the first message and 3 of the note.
        EXPECT_EQ(fed.messages[1].offset, 14u);
        EXPECT_EQ(fed.messages[2].bytes, (Bytes{0xF0, 0x7D, 0x01, 0x02}));
        EXPECT_FALSE(fed.messages[2].terminated);
        EXPECT_EQ(fed.counts.realtime, 1u);
        EXPECT_EQ(fed.counts.other, 3u); // the note, the clock outside, the controller
        EXPECT_EQ(fed.counts.bytes, kStream.size());
    }
}

TEST(MidiAssembler, StampsEachMessageWithTheEventHoldingItsStart) {
    // The events hold bytes 0 to 12, 13 to 14 and 15 to 28, with times 0, 1 and 2. The second
    // message is finished in the third event but keeps the time of its start.
    const Fed fed = Feed(kStream, {13, 2, 100});
    ASSERT_EQ(fed.messages.size(), 3u);
    EXPECT_EQ(fed.messages[0].seconds, 0.0);
    EXPECT_EQ(fed.messages[1].seconds, 1.0); // its F0 is the last byte of the second event
}

TEST(MidiAssembler, AMessagePastTheLimitIsCutAndTheRestDropped) {
    Bytes stream = {0xF0, 0x7D};
    stream.insert(stream.end(), 1000, 0x55);
    // The second message follows directly, to show that dropping ends at the F7 of the long one
    // and takes nothing from what comes next.
    stream.push_back(0xF7);
    const Bytes next = {0xF0, 0x7D, 0x01, 0xF7};
    stream.insert(stream.end(), next.begin(), next.end());
    // With single bytes the limit of 100 falls between two events; with 64 it falls inside the
    // second; with the whole stream both messages are in one event.
    for (std::size_t split : {std::size_t{1}, std::size_t{64}, stream.size()}) {
        const Fed fed = Feed(stream, {split}, 100);
        ASSERT_EQ(fed.messages.size(), 2u);
        EXPECT_EQ(fed.messages[0].bytes.size(), 100u);
        EXPECT_FALSE(fed.messages[0].terminated);
        EXPECT_TRUE(fed.messages[0].truncated);
        // The long message has 2 + 1000 + 1 = 1003 bytes, of which 100 are kept.
        EXPECT_EQ(fed.counts.dropped, 903u); // the rest of the data and its F7
        EXPECT_EQ(fed.messages[1].bytes, next);
        EXPECT_TRUE(fed.messages[1].terminated);
    }
}

TEST(MidiPorts, MatchByExactNameAddressNumberOrUniquePart) {
    const std::vector<PortInfo> ports = {{0, "Midi Through:Port-0 14:0", "14:0", false},
                                         {1, "JV1080:in", {}, false},
                                         {2, "synth:MIDI 12", {}, false},
                                         {3, "Pads:in", {}, false},
                                         {4, "Süß:Ausgang", {}, false},
                                         {5, "D-50:in", {}, false}};
    struct Case {
        const char* wanted;
        int number; // -1: an error
        // Read only when the number is -1; the rows that succeed carry Failed as a filler.
        ErrorKind kind;
    };
    // Ways of matching are tried against each other here: digits alone choose by number even where
    // they also occur in a name. Comparing folded text turns the ß of "Süß" into "ss", so "SÜSS"
    // finds it. ":in" is part of three names, and a part that fits more than one port is an error,
    // not a choice of the first.
    const Case cases[] = {
        {"JV1080:in", 1, ErrorKind::Failed}, // exact
        {"14:0", 0, ErrorKind::Failed},      // the system's address
        {"1", 1, ErrorKind::Failed},         // digits are a number, never a part of "JV1080"
        {"5", 5, ErrorKind::Failed},         // although "D-50" holds a 5
        {"0", 0, ErrorKind::Failed},
        {"12", -1, ErrorKind::NoPort}, // no port 12, and no guess at "MIDI 12"
        {"midi 12", 2, ErrorKind::Failed},
        {"pads", 3, ErrorKind::Failed},
        {"SÜSS", 4, ErrorKind::Failed}, // case folded by Unicode rules
        {"süss:aus", 4, ErrorKind::Failed},
        {":in", -1, ErrorKind::Ambiguous},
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
    // With no ports at all there is nothing to list, and the message says so instead.
    EXPECT_NE(MatchPort({}, "x", Direction::In).error().text.find("there are none"),
              std::string::npos);
}

// Records the events it is given, with their times.
class FakeOutput : public Output {
public:
    const std::string& name() const override { return name_; }
    OutputTraits traits() const override { return traits_; }
    // The bytes are copied, since the pointer belongs to the caller. The hook runs after the event
    // is recorded, so a hook that looks at events.size() already counts the current one.
    std::optional<Error> Send(const std::uint8_t* data, std::size_t size) override {
        events.emplace_back(data, data + size);
        times.push_back(std::chrono::steady_clock::now());
        if (onSend)
            onSend();
        return std::nullopt;
    }
    // The port can be made to vanish by the flag or after a number of events, so a test can place
    // the loss at an exact point of the sending without a timer.
    bool Alive() override { return alive && static_cast<int>(events.size()) < aliveFor; }

    // The small limit of 10 bytes makes short messages split. Tests that need other pieces replace
    // these traits before sending.
    OutputTraits traits_ = [] {
        OutputTraits t;
        t.maxEvent = 10;
        return t;
    }();
    std::vector<Bytes> events;
    std::vector<std::chrono::steady_clock::time_point> times;
    std::function<void()> onSend;
    bool alive = true;
    int aliveFor = 1 << 30;

private:
    std::string name_ = "fake:out";
};

// The size must be at least 2: with 1 the F7 would overwrite the F0, and an empty vector has no
// ends to set.
Bytes Sysex(std::size_t size, std::uint8_t fill = 0x11) {
    Bytes m(size, fill);
    m.front() = 0xF0;
    m.back() = 0xF7;
    return m;
}

TEST(MidiSender, SplitsLongMessagesAndPausesBetweenThem) {
    const Bytes big = Sysex(25); // events of 10, 10, 5
    const Bytes small = {0xF0, 0x7D, 0xF7};
    FakeOutput out;
    SendOptions options;
    options.delay = std::chrono::milliseconds(30);
    // Collects the message numbers passed to the callback, which come once per message and not
    // once per event: two entries for four events.
    std::vector<std::size_t> told;
    const auto start = std::chrono::steady_clock::now();
    // The messages are given as pointer and length, so the vectors must stay alive until the call
    // returns.
    const auto r = SendMessages(out, {{big.data(), big.size()}, {small.data(), small.size()}},
                                options, [&](std::size_t i) { told.push_back(i); });
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.messages, 2u);
    EXPECT_EQ(r.bytes, 28u);
    EXPECT_EQ(told, (std::vector<std::size_t>{0, 1}));
    ASSERT_EQ(out.events.size(), 4u);
    EXPECT_EQ(out.events[2].size(), 5u);
    Bytes joined;
    for (int i = 0; i < 3; ++i)
        joined.insert(joined.end(), out.events[static_cast<std::size_t>(i)].begin(),
                      out.events[static_cast<std::size_t>(i)].end());
    EXPECT_EQ(joined, big);
    // Event 2 is the last piece of the long message and event 3 is the short one, so the pause is
    // measured between messages, not between pieces.
    EXPECT_GE(out.times[3] - out.times[2], std::chrono::milliseconds(30));
    // No pause after the last message: the send ends once it went.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(MidiSender, EachSystemGetsThePiecesItTakes) {
    struct Case {
        const char* what;
        OutputTraits traits;
        std::size_t rate;
        std::size_t piece; // the largest event expected
    };
    OutputTraits jack;
    jack.maxEvent = 256;
    jack.bytesPerSecond = 512 * 1024;
    OutputTraits whole; // CoreMIDI, WinMM
    whole.pieces = false;
    // The cable carries 3125 bytes a second, so a fiftieth of a second is 62.5 bytes, rounded down
    // to 62. JACK's own limit of 256 bytes decides when no rate is asked for.
    const Case cases[] = {
        {"JACK: 256-byte events", jack, 0, 256},
        {"ALSA: pieces a cancel can stop between", OutputTraits{}, 0, 4096},
        {"ALSA at cable speed: a fiftieth of a second a piece", OutputTraits{}, kCableRate, 62},
        {"CoreMIDI and WinMM: the whole message in one call", whole, 0, 10000},
        {"CoreMIDI and WinMM at cable speed, still whole", whole, 500000, 10000},
    };
    const Bytes m = Sysex(10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeOutput out;
        out.traits_ = c.traits;
        SendOptions options;
        options.rate = c.rate;
        const SendPlan plan = PlanSending(c.traits, options);
        // The planned piece may be larger than the message, so it is capped at the message's size
        // before the comparison.
        EXPECT_EQ(std::min<std::size_t>(plan.piece, m.size()), c.piece);
        // Of the rates in the table only the cable rate falls in this range; the rows with 0,
        // where no rate was asked for, and with 500000 are sent.
        if (c.rate > 0 && c.rate < 100000)
            continue; // not sent: 10,000 bytes at cable speed take 3.2 s
        const auto r = SendMessages(out, {{m.data(), m.size()}}, options);
        EXPECT_FALSE(r.error);
        std::size_t largest = 0;
        Bytes joined;
        for (const Bytes& e : out.events) {
            largest = std::max(largest, e.size());
            joined.insert(joined.end(), e.begin(), e.end());
        }
        EXPECT_EQ(largest, c.piece);
        EXPECT_EQ(joined, m);
    }
}

TEST(MidiSender, PacesByDeadlineAtTheRateAskedFor) {
    FakeOutput out;
    // Default traits take away the fake's limit of 10 bytes, so the rate alone sets the size: a
    // fiftieth of 20000 is 400 bytes, and 4000 bytes make 10 pieces.
    out.traits_ = OutputTraits{};
    SendOptions options;
    options.rate = 20000; // 400-byte pieces, 20 ms apart
    options.delay = std::chrono::milliseconds(0);
    const Bytes m = Sysex(4000);
    const auto r = SendMessages(out, {{m.data(), m.size()}}, options);
    ASSERT_EQ(r.messages, 1u);
    ASSERT_EQ(out.events.size(), 10u);
    // Each piece goes no earlier than its deadline: the tenth starts 9 pieces of 20 ms after
    // the first (a late timer may only make it later).
    EXPECT_GE(out.times[9] - out.times[0], std::chrono::milliseconds(180));
    // 4000 bytes at 20000 a second take 0.2 s, and a single message adds no pause.
    EXPECT_EQ(SendingTime(4000, 1, PlanSending(out.traits_, options)).count(), 0.2);
}

// The period is a lower bound for a pause, not a step to round to: 5 ms is raised to 21334 µs, but
// 40 ms stays 40000 and is not taken up to two periods. A pause of 0 means none and stays 0.
TEST(MidiSender, APauseShorterThanThePeriodBecomesOnePeriod) {
    OutputTraits jack;
    jack.granularity = std::chrono::microseconds(21334);
    SendOptions options;
    options.delay = std::chrono::milliseconds(5);
    EXPECT_EQ(PlanSending(jack, options).delay, std::chrono::microseconds(21334));
    options.delay = std::chrono::milliseconds(0);
    EXPECT_EQ(PlanSending(jack, options).delay, std::chrono::microseconds(0));
    options.delay = std::chrono::milliseconds(40);
    EXPECT_EQ(PlanSending(jack, options).delay, std::chrono::microseconds(40000));
}

TEST(MidiSender, StopsWhenCancelledOrThePortGoes) {
    const Bytes m = {0xF0, 0x7D, 0xF7};
    // The three entries point at the same three bytes, each short enough to go as one event.
    const std::vector<OutMessage> three(3, OutMessage{m.data(), m.size()});
    {
        FakeOutput out;
        std::atomic<bool> cancel{false};
        SendOptions options;
        options.delay = std::chrono::milliseconds(10);
        options.cancel = &cancel;
        // The callback cancels right after the first message, so the sending must stop in the
        // pause before the second, with no part of another message gone.
        const auto r = SendMessages(out, three, options, [&](std::size_t) { cancel = true; });
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(r.messages, 1u);
        EXPECT_EQ(r.partial, 0u);
    }
    {
        // Inside one long message: the rest of it is not sent, and the result says how much
        // of it went.
        FakeOutput out;
        out.traits_ = OutputTraits{};
        std::atomic<bool> cancel{false};
        // The flag is raised while the third piece is being sent. That piece still counts, so 3 x
        // 1000 bytes are reported as partial and no message as complete.
        out.onSend = [&] {
            if (out.events.size() == 3)
                cancel = true;
        };
        SendOptions options;
        options.rate = 50000; // 1000-byte pieces
        options.cancel = &cancel;
        const Bytes big = Sysex(100000);
        const auto r = SendMessages(out, {{big.data(), big.size()}}, options);
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(r.messages, 0u);
        EXPECT_EQ(r.partial, 3000u);
        EXPECT_EQ(out.events.size(), 3u);
    }
    {
        // Asked at the start, every 250 ms and at the end: the port is gone at the third.
        FakeOutput out;
        out.aliveFor = 2;
        SendOptions options;
        // The pause is longer than the 250 ms between two checks, so the port is looked at during
        // the pause as well. After two events it counts as gone, and the third message is not
        // tried.
        options.delay = std::chrono::milliseconds(300);
        const auto r = SendMessages(out, three, options);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->kind, ErrorKind::Vanished);
        EXPECT_EQ(r.messages, 2u);
        EXPECT_NE(r.error->text.find("after 2 of 3"), std::string::npos) << r.error->text;
    }
}

// A plain number is taken as it stands, so "31250" is not turned into the cable rate that "din"
// gives. Zero, negative numbers, unknown words and a rate that is too large give no value rather
// than a default.
TEST(MidiSender, RatesAsUsersWriteThem) {
    EXPECT_EQ(ParseRate("din"), kCableRate);
    EXPECT_EQ(ParseRate("31250"), 31250u);
    EXPECT_EQ(ParseRate("0"), std::nullopt);
    EXPECT_EQ(ParseRate("-5"), std::nullopt);
    EXPECT_EQ(ParseRate("fast"), std::nullopt);
    EXPECT_EQ(ParseRate("1000000000"), std::nullopt);
}

// Sets or, with an empty value, removes the environment variable that chooses the system.
void SetApiVariable(const char* value) {
#if defined(_WIN32)
    // On Windows, setting an empty value removes the variable, so no separate branch is needed.
    _putenv_s("KAVREL_MIDI_API", value);
#else
    // Here setenv with an empty string would leave the variable defined but empty, so it has to be
    // removed explicitly.
    if (*value)
        ::setenv("KAVREL_MIDI_API", value, 1);
    else
        ::unsetenv("KAVREL_MIDI_API");
#endif
}

TEST(MidiApi, ChosenByOptionThenEnvironment) {
    SetApiVariable("jack");
    EXPECT_EQ(ChooseApi(Api::Default).value(), Api::Jack);
    EXPECT_EQ(ChooseApi(Api::Alsa).value(), Api::Alsa);
    // An unknown name in the variable is an error and does not fall back to the default system.
    SetApiVariable("coreaudio");
    EXPECT_FALSE(ChooseApi(Api::Default).ok());
    // Removing the variable checks the default and also keeps the setting from reaching tests that
    // run later in the same process.
    SetApiVariable("");
    EXPECT_EQ(ChooseApi(Api::Default).value(), Api::Default);
}

// The Windows multimedia system lists as many ports as it has devices, and says nothing of its
// own on standard error when it has none (as under Wine, as a rule): the user reads ours.
TEST(MidiWinMM, ListsItsDevicesAndPrintsNothingOfItsOwn) {
#if !defined(_WIN32)
    GTEST_SKIP() << "the Windows multimedia system is Windows' own";
#else
    // Standard error itself into a file: RtMidi's DLL has a C++ library, and a std::cerr, of
    // its own.
    const kavrel::testing::TempDir dir;
    const std::string file = dir / "stderr.txt";
    // The destructor puts standard error back even when an assertion leaves the test early. It
    // flushes first, so that buffered text still goes to the file and not to the restored stream.
    // Declared after the folder, it is destroyed before it.
    struct Capture {
        int saved;
        ~Capture() {
            std::fflush(stderr);
            _dup2(saved, 2);
            _close(saved);
        }
    } capture{_dup(2)};
    const int fd = _open(file.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, _S_IWRITE);
    ASSERT_GE(fd, 0);
    // From here descriptor 2 refers to the file, whichever library writes to it. The first
    // descriptor is then no longer needed and is closed.
    ASSERT_EQ(_dup2(fd, 2), 0);
    _close(fd);
    auto backend = OpenRtMidi(Api::WinMM, "kavrel-test");
    ASSERT_TRUE(backend) << backend.error().text;
    for (const Direction direction : {Direction::In, Direction::Out}) {
        auto ports = backend.value()->Ports(direction);
        ASSERT_TRUE(ports) << ports.error().text;
        EXPECT_EQ(ports.value().size(), WindowsDeviceCount(direction == Direction::In).value());
    }
    // The wording for no ports can be checked only on a machine without devices, so each direction
    // is tested when its count is 0.
    if (WindowsDeviceCount(false).value() == 0) {
        auto out = backend.value()->OpenOutput("synth");
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().kind, ErrorKind::NoPort);
        EXPECT_EQ(out.error().text, "no output ports match 'synth': there are none");
    }
    if (WindowsDeviceCount(true).value() == 0) {
        auto in =
            backend.value()->OpenInput("synth", [](const std::uint8_t*, std::size_t, double) {});
        ASSERT_FALSE(in);
        EXPECT_EQ(in.error().text, "no input ports match 'synth': there are none");
    }
    // The backend is destroyed before the file is read, so anything printed while it shuts down is
    // caught too.
    backend.value().reset();
    std::fflush(stderr);
    EXPECT_EQ(kavrel::testing::ReadFile(file), "");
#endif
}

} // namespace
} // namespace kavrel::midi
