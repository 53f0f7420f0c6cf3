// kavrel-cli's port commands in-process over a fake MIDI system: what the JACK tests cannot
// arrange at will (ports with the same part in their names, bytes split one per event, half a
// message and then every way receiving ends, a standard output that blocks).
#include "cli/Cli.h"
#include "fake_midi.h"
#include "midi/Sender.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <thread>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace kavrel::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
    Clock::time_point ended;
};

// Runs kavrel-cli with `midi` as its MIDI system.
Ran RunWith(FakeMidi& midi, const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    Ran r;
    r.status = cli::Run(args, in, out, err, midi.Opener());
    r.ended = Clock::now();
    r.out = out.str();
    r.err = err.str();
    return r;
}

// The same on a thread of its own, for a test that acts while the command runs.
std::future<Ran> Start(FakeMidi& midi, const std::vector<std::string>& args) {
    return std::async(std::launch::async, [&midi, args] { return RunWith(midi, args); });
}

// Waits until the command has its input open (its stop signals are caught from then on).
bool WaitForInput(FakeMidi& midi) {
    for (int i = 0; i < 500 && midi.OpenInputs() == 0; ++i)
        std::this_thread::sleep_for(2ms);
    return midi.OpenInputs() > 0;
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
const Bytes kGood = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const Bytes kHalf = {0xF0, 0x41, 0x10, 0x42};

// A stop request to this process, as Ctrl+C or a hang-up would send it. Windows has no
// kill(): the C library's raise() reaches the same handlers there.
void Stop(int signal) {
#if defined(_WIN32)
    std::raise(signal);
#else
    ::kill(::getpid(), signal);
#endif
}

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::size_t CountOf(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

// A standard output nobody reads: every write waits until Release().
class BlockingBuf : public std::streambuf {
public:
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool Waiting() {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_ > 0;
    }
    std::string text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::unique_lock<std::mutex> lock(mutex_);
        Wait(lock);
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        std::unique_lock<std::mutex> lock(mutex_);
        Wait(lock);
        text_.push_back(traits_type::to_char_type(c));
        return c;
    }

private:
    void Wait(std::unique_lock<std::mutex>& lock) {
        ++waiting_;
        changed_.wait(lock, [&] { return open_; });
        --waiting_;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
    std::string text_;
};

// A stream whose writes block, kept for the life of the test program: the command may end
// while its printing thread is still inside a write (as main() keeps standard output).
struct Blocked {
    BlockingBuf buf;
    std::ostream out{&buf};
};
Blocked& NewBlocked() {
    // Never destroyed, not even at exit: the printing thread may still wait inside a write.
    static auto* kept = new std::vector<std::unique_ptr<Blocked>>;
    kept->push_back(std::make_unique<Blocked>());
    return *kept->back();
}

std::future<Ran> StartBlocked(FakeMidi& midi, const std::vector<std::string>& args,
                              Blocked& blocked) {
    return std::async(std::launch::async, [&midi, args, &blocked] {
        std::istringstream in;
        std::ostringstream err;
        Ran r;
        r.status = cli::Run(args, in, blocked.out, err, midi.Opener());
        r.ended = Clock::now();
        r.err = err.str();
        return r;
    });
}

// Many short messages, all with right checksums.
Bytes Flood(int count) {
    Bytes all;
    for (int i = 0; i < count; ++i) {
        Bytes m = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, static_cast<std::uint8_t>(i & 0x7F), 0x10};
        unsigned sum = 0;
        for (std::size_t k = 5; k < m.size(); ++k)
            sum += m[k];
        m.push_back(static_cast<std::uint8_t>((128 - (sum & 0x7F)) & 0x7F));
        m.push_back(0xF7);
        all.insert(all.end(), m.begin(), m.end());
    }
    return all;
}

bool WaitForSize(const std::string& path, std::size_t size, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        if (ReadBytes(path).size() >= size)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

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
    EXPECT_NE(r.out.find("{\"sent\":{\"messages\":1,\"bytes\":11,\"partial\":0,\"port\":"
                         "\"synth:MIDI 2\"}}"),
              std::string::npos)
        << r.out;
    const auto plain = RunWith(midi, {"send", "--to", "midi 2", "--delay", "0", "-"}, kGoodHex);
    EXPECT_NE(plain.out.find("sent 1 message, 11 bytes to synth:MIDI 2\n"), std::string::npos)
        << plain.out;
}

TEST(CliPorts, ReceiveJoinsBytesOneEventEachAndStopsAtTheCount) {
    FakeMidi midi = TwoSynths();
    midi.Arrive("synth:MIDI 1",
                {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0xF8, 0x7F, 0x00, 0x41,
                 0xF7,                                                              // clock
                 0x90, 0x3C, 0x40,                                                  // a note
                 0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x42, 0xF7}, // bad
                1, std::chrono::milliseconds(1));
    const auto r = RunWith(midi, {"receive", "--from", "MIDI 1", "--count", "2", "--only-bad"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("message: 1\n"), std::string::npos) << "only the bad one is shown";
    EXPECT_NE(r.out.find("file: synth:MIDI 1\nmessage: 2\noffset: 15\nlength: 11\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\ntime: "), std::string::npos) << r.out; // seconds since the port opened
    EXPECT_NE(r.out.find("summary: 2 messages, 1 ok, 1 bad, 0 none, 0 unknown, 0 unterminated, "
                         "3 bytes skipped, 1 realtime byte dropped, 0 bytes lost\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "kavrel-cli: 1 other MIDI message ignored\n");
}

// Half a message has come when receiving ends, whatever ends it: it is printed, counted and
// written to the file as one unterminated message, and the exit status says so.
TEST(CliPorts, HalfAMessageIsDeliveredHoweverReceivingEnds) {
    struct Case {
        const char* name;
        std::vector<std::string> args; // after receive --from synth:out --output FILE
        int signal;                    // raised once the half arrived; 0 for none
        bool vanish;
        bool countFirst; // a whole message first, in the same event
        int status;
        const char* err;
    };
    const std::vector<Case> cases = {
        {"SIGINT", {}, SIGINT, false, false, 1, ""},
        {"SIGTERM", {}, SIGTERM, false, false, 1, ""},
#if defined(SIGHUP)
        {"SIGHUP", {}, SIGHUP, false, false, 1, ""},
#else
        {"SIGBREAK", {}, SIGBREAK, false, false, 1, ""},
#endif
        {"--timeout",
         {"--timeout", "0.3"},
         0,
         false,
         false,
         1,
         "kavrel-cli: no complete message arrived within 0.300 seconds; 4 bytes came\n"},
        {"--idle", {"--idle", "0.2"}, 0, false, false, 1, ""},
        {"--count", {"--count", "1"}, 0, false, true, 1, ""},
        {"vanishing port",
         {},
         0,
         true,
         false,
         2,
         "kavrel-cli: port 'synth:out' went away; 1 message was received\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        FakeMidi midi;
        const Bytes arrives = c.countFirst ? Concat({kGood, kHalf}) : kHalf;
        midi.Arrive("synth:out", arrives);
        std::vector<std::string> args = {"receive", "--from", "synth:out", "--output",
                                         dir / "got.syx"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto running = Start(midi, args);
        if (c.signal != 0 || c.vanish) {
            ASSERT_TRUE(WaitForInput(midi));
            ASSERT_TRUE(midi.WaitDelivered());
        }
        if (c.signal != 0) {
            std::this_thread::sleep_for(50ms);
            Stop(c.signal);
        }
        if (c.vanish)
            midi.Vanish("synth:out");
        ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
        const Ran r = running.get();
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(ReadBytes(dir / "got.syx"), arrives);
        const std::string half = "offset: " + std::to_string(arrives.size() - kHalf.size()) +
                                 "\nlength: 4\nmaker: Roland\n";
        EXPECT_NE(r.out.find(half), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("status: unterminated\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.countFirst ? "summary: 2 messages, 1 ok, 0 bad, 0 none, 0 "
                                            "unknown, 1 unterminated"
                                          : "summary: 1 message, 0 ok, 0 bad, 0 none, 0 "
                                            "unknown, 1 unterminated"),
                  std::string::npos)
            << r.out;
    }
}

TEST(CliPorts, IdleCountsFromTheLastByteNotTheLastMessage) {
    FakeMidi midi;
    Bytes slow = {0xF0, 0x7D};
    slow.insert(slow.end(), 600, 0x11);
    slow.push_back(0xF7);
    midi.Arrive("synth:out", kGood);
    midi.Arrive("synth:out", slow, 10, 10ms); // 0.6 s for one message
    const auto start = Clock::now();
    const auto r = RunWith(midi, {"receive", "--from", "synth:out", "--idle", "0.25"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("summary: 2 messages, 1 ok, 0 bad, 0 none, 1 unknown,"), std::string::npos)
        << r.out;
    EXPECT_GE(r.ended - start, 850ms) << "0.6 s of bytes, then 0.25 s of quiet";
    EXPECT_LT(r.ended - start, 3s);
    EXPECT_EQ(r.err, "");

    const auto none = RunWith(midi, {"receive", "--from", "synth:out", "--timeout", "0.1"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "kavrel-cli: no message arrived within 0.100 seconds\n");
}

TEST(CliPorts, AMessageCutAtTheLimitSaysSo) {
    FakeMidi midi;
    Bytes long_ = {0xF0, 0x7D};
    long_.insert(long_.end(), 30, 0x22);
    long_.push_back(0xF7);
    midi.Arrive("synth:out", Concat({long_, kGood}));
    const auto plain =
        RunWith(midi, {"receive", "--from", "synth:out", "--limit", "12", "--count", "2"});
    EXPECT_EQ(plain.status, 1) << plain.err;
    EXPECT_NE(plain.out.find("length: 12\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("status: unterminated\nreason: cut at the limit of 12 bytes\ntime: "),
              std::string::npos)
        << plain.out;
    midi.Arrive("synth:out", Concat({long_, kGood}));
    const auto json = RunWith(
        midi, {"--json", "receive", "--from", "synth:out", "--limit", "12", "--count", "2"});
    EXPECT_NE(json.out.find("\"status\":\"unterminated\",\"reason\":\"cut at the limit of 12 "
                            "bytes\",\"time\":"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"status\":\"ok\",\"reason\":null,\"time\":"), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"realtime\":0,\"lost\":0}}\n"), std::string::npos) << json.out;
}

// One event larger than the input's ring: what does not fit is lost, counted, and said.
TEST(CliPorts, BytesTheInputLostAreReported) {
    FakeMidi midi;
    const std::size_t ring = 100 + (std::size_t{1} << 20); // --limit 100: the ring's size
    Bytes event(ring - 60, 0x00);                          // bytes outside any message
    Bytes open = {0xF0, 0x7D};
    open.insert(open.end(), 200, 0x33);
    open.push_back(0xF7);
    event.insert(event.end(), open.begin(), open.end()); // begun in the ring, lost past its end
    midi.Arrive("synth:out", event, 0, 300ms);           // time for the ring to be emptied
    midi.Arrive("synth:out", kGood);
    const auto r = RunWith(midi, {"--json", "receive", "--from", "synth:out", "--limit", "100",
                                  "--count", "2", "--timeout", "5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"status\":\"unterminated\",\"reason\":\"bytes were lost inside it "
                         "(the input could not keep up)\""),
              std::string::npos)
        << r.out;
    const auto at = r.out.find("\"lost\":");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::uint64_t lost = std::stoull(r.out.substr(at + 7));
    EXPECT_GT(lost, 100u);
    EXPECT_LT(lost, 250u);
    EXPECT_NE(r.err.find("kavrel-cli: " + std::to_string(lost) +
                         " bytes were lost: kavrel-cli could not take them in as fast as they "
                         "came\n"),
              std::string::npos)
        << r.err;
}

// The file is written as the messages come while nobody reads standard output, and a stop
// signal ends the command at once with the file complete.
TEST(CliPorts, ABlockedStandardOutputHoldsBackNeitherTheFileNorTheStop) {
    TempDir dir;
    FakeMidi midi;
    Blocked& blocked = NewBlocked();
    const Bytes flood = Flood(2000);
    auto running = StartBlocked(
        midi, {"receive", "--from", "synth:out", "--output", dir / "got.syx"}, blocked);
    ASSERT_TRUE(WaitForInput(midi));
    midi.Arrive("synth:out", flood, 10);
    EXPECT_TRUE(WaitForSize(dir / "got.syx", flood.size(), 10s));
    EXPECT_TRUE(blocked.buf.Waiting()) << "standard output is still blocked";
    EXPECT_EQ(ReadBytes(dir / "got.syx"), flood);
    const auto signalled = Clock::now();
    Stop(SIGTERM);
    ASSERT_EQ(running.wait_for(3s), std::future_status::ready) << "the stop waited for stdout";
    const Ran r = running.get();
    EXPECT_LT(r.ended - signalled, 1s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("kavrel-cli: standard output is blocked: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" and the summary were not printed (every message is in " +
                         dir / "got.syx" + ")\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadBytes(dir / "got.syx"), flood);
    blocked.buf.Release(); // the printing thread's write returns; it writes nothing more
    std::this_thread::sleep_for(50ms);
}

// While standard output is blocked, what waits to be printed stays bounded: messages that do
// not fit are not printed, and the command says how many, once it can end.
TEST(CliPorts, PrintingThatCannotKeepUpIsDroppedAndCounted) {
    TempDir dir;
    FakeMidi midi;
    Blocked& blocked = NewBlocked();
    const int count = 30000; // about 5.5 MB of printed records: more than the queue holds
    const Bytes flood = Flood(count);
    auto running = StartBlocked(midi,
                                {"receive", "--from", "synth:out", "--output", dir / "got.syx",
                                 "--count", std::to_string(count)},
                                blocked);
    ASSERT_TRUE(WaitForInput(midi));
    midi.Arrive("synth:out", flood);
    EXPECT_TRUE(WaitForSize(dir / "got.syx", flood.size(), 10s));
    std::this_thread::sleep_for(100ms);
    blocked.buf.Release();
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
    const Ran r = running.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(dir / "got.syx"), flood);
    const std::string out = blocked.buf.text();
    const std::size_t printed = CountOf(out, "status: ok\n");
    const std::size_t dropped = static_cast<std::size_t>(count) - printed;
    EXPECT_GT(dropped, 0u);
    EXPECT_GT(printed, 1000u);
    EXPECT_NE(out.find("summary: 30000 messages, 30000 ok,"), std::string::npos);
    EXPECT_EQ(r.err, "kavrel-cli: standard output could not keep up: " + std::to_string(dropped) +
                         " messages were not printed (every message is in " + dir / "got.syx" +
                         ")\n");
}

TEST(CliPorts, TheOutputFileIsMadeOnlyOnceThePortsAreOpen) {
    TempDir dir;
    FakeMidi midi;
    const std::string file = dir / "got.syx";
    const auto noPort =
        RunWith(midi, {"receive", "--from", "nothing", "--output", file, "--timeout", "0.1"});
    EXPECT_EQ(noPort.status, 2);
    EXPECT_FALSE(Exists(file)) << "a failed start leaves no file";
    const auto noReply = RunWith(midi, {"request", "--to", "nothing", "--from", "synth:out",
                                        "--output", file, "F0", "7D", "01", "F7"});
    EXPECT_EQ(noReply.status, 2);
    EXPECT_FALSE(Exists(file));
    const auto nothing =
        RunWith(midi, {"receive", "--from", "synth:out", "--output", file, "--timeout", "0.1"});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_FALSE(Exists(file)) << "nothing came: no file";

    WriteBytes(file, {0xF0, 0x7D, 0xF7});
    const auto refused = RunWith(midi, {"receive", "--from", "synth:out", "--output", file});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "kavrel-cli: '" + file +
                               "' exists; use --append to add to it or --force to replace "
                               "it\nTry 'kavrel-cli --help'.\n");
    const auto both =
        RunWith(midi, {"receive", "--from", "synth:out", "--output", file, "--append", "--force"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--append and --force cannot be used together"), std::string::npos);
    const auto forcedNoPort =
        RunWith(midi, {"receive", "--from", "nothing", "--output", file, "--force"});
    EXPECT_EQ(forcedNoPort.status, 2);
    EXPECT_EQ(ReadBytes(file), (Bytes{0xF0, 0x7D, 0xF7})) << "untouched when the start failed";

    midi.Arrive("synth:out", kGood);
    const auto appended = RunWith(
        midi, {"receive", "--from", "synth:out", "--output", file, "--append", "--count", "1"});
    EXPECT_EQ(appended.status, 0) << appended.err;
    EXPECT_EQ(ReadBytes(file), Concat({{0xF0, 0x7D, 0xF7}, kGood}));
    midi.Arrive("synth:out", kGood);
    const auto replaced = RunWith(
        midi, {"receive", "--from", "synth:out", "--output", file, "--force", "--count", "1"});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(ReadBytes(file), kGood);
    const auto newAppend = RunWith(midi, {"receive", "--from", "synth:out", "--output",
                                          dir / "new.syx", "--append", "--timeout", "0.05"});
    EXPECT_EQ(newAppend.status, 1);
    EXPECT_FALSE(Exists(dir / "new.syx"));
}

TEST(CliPorts, WrongNumbersGetOneShortLine) {
    FakeMidi midi;
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    const std::vector<Case> cases = {
        {{"receive", "--from", "x", "--count", "0"},
         "kavrel-cli: --count needs a whole number from 1 up, not '0'\n"},
        {{"receive", "--from", "x", "--idle", "-1"},
         "kavrel-cli: --idle needs seconds (0 or more, such as 2 or 0.5), not '-1'\n"},
        {{"receive", "--from", "x", "--timeout", "abc"},
         "kavrel-cli: --timeout needs seconds (0 or more, such as 2 or 0.5), not 'abc'\n"},
        {{"receive", "--from", "x", "--limit", "1"},
         "kavrel-cli: --limit needs a whole number from 2 to 4294967296, not '1'\n"},
        {{"send", "--to", "x", "--rate", "fast", "-"},
         "kavrel-cli: --rate needs bytes a second (1 to 100000000) or din (3125, a MIDI "
         "cable), not 'fast'\n"},
        {{"send", "--to", "x", "--delay", "1e3", "-"},
         "kavrel-cli: --delay needs a whole number from 0 to 600000, not '1e3'\n"},
        {{"request", "--to", "x", "--from", "x", "--rate", "0", "F0", "7D", "F7"},
         "kavrel-cli: --rate needs bytes a second (1 to 100000000) or din (3125, a MIDI "
         "cable), not '0'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[3] + " " + c.args[4]);
        const auto r = RunWith(midi, c.args, kGoodHex);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string(c.err) + "Try 'kavrel-cli --help'.\n");
    }
}

TEST(CliPorts, PortsShowTheSystemsAddressAndTakeIt) {
    FakeMidi midi;
    midi.SetPorts(midi::Direction::In, {"Midi Through:Port-0 14:0", "synth:out"});
    midi.SetPorts(midi::Direction::Out, {"Midi Through:Port-0 14:0", "JV1080:in 20:0"});
    midi.SetAddress(midi::Direction::In, "Midi Through:Port-0 14:0", "14:0");
    midi.SetAddress(midi::Direction::Out, "Midi Through:Port-0 14:0", "14:0");
    midi.SetAddress(midi::Direction::Out, "JV1080:in 20:0", "20:0");
    const auto plain = RunWith(midi, {"ports"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "in 0 Midi Through:Port-0 14:0 [14:0]\n"
                         "in 1 synth:out\n"
                         "out 0 Midi Through:Port-0 14:0 [14:0]\n"
                         "out 1 JV1080:in 20:0 [20:0]\n");
    const auto json = RunWith(midi, {"--json", "ports"});
    EXPECT_NE(json.out.find("{\"direction\":\"in\",\"number\":1,\"name\":\"synth:out\"}\n"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("{\"direction\":\"out\",\"number\":1,\"name\":\"JV1080:in "
                            "20:0\",\"address\":\"20:0\"}\n"),
              std::string::npos)
        << json.out;
    const auto sent = RunWith(midi, {"send", "--to", "20:0", "--delay", "0", "-"}, kGoodHex);
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(midi.SentTo("JV1080:in 20:0"), kGood);
    const auto help = RunWith(midi, {"receive", "--help"});
    EXPECT_NE(help.out.find("MIDI system: " + midi::CompiledApiNames()), std::string::npos)
        << help.out;
}

// A system without a single port (Windows with no MIDI device): nothing listed, and a line
// that says why, in plain text and JSON alike; only ports on one side list as usual.
TEST(CliPorts, NoPortAtAllIsSaid) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json);
        FakeMidi midi;
        midi.SetPorts(midi::Direction::In, {});
        midi.SetPorts(midi::Direction::Out, {});
        std::vector<std::string> args = {"ports"};
        if (json)
            args.insert(args.begin(), "--json");
        const auto r = RunWith(midi, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        // Another system is offered where the build has one (not on Windows).
        const std::string other =
            midi::CompiledApis().size() > 1
                ? " (--api chooses another system: this build has " + midi::CompiledApiNames() + ")"
                : "";
        EXPECT_EQ(r.err, "kavrel-cli: the MIDI system has no ports; connect an instrument or "
                         "start a program with MIDI ports" +
                             other + "\n");
    }
    FakeMidi midi;
    midi.SetPorts(midi::Direction::In, {});
    midi.SetPorts(midi::Direction::Out, {"JV1080:in"});
    const auto r = RunWith(midi, {"ports"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "out 0 JV1080:in\n");
    EXPECT_EQ(r.err, "");
}

// Ctrl+C (or a hang-up) inside one long message: the rest of it is not sent, within 100 ms,
// and the command says how much of it went.
TEST(CliPorts, AStopSignalEndsASendInsideALongMessage) {
#if defined(SIGHUP)
    for (const int signal : {SIGINT, SIGHUP}) {
#else
    for (const int signal : {SIGINT, SIGBREAK}) {
#endif
        SCOPED_TRACE(signal);
        FakeMidi midi;
        Bytes big = {0xF0, 0x7D};
        big.insert(big.end(), 99997, 0x44);
        big.push_back(0xF7);
        const std::string hex = [&] {
            std::string text;
            for (std::uint8_t b : big) {
                char two[4];
                std::snprintf(two, sizeof two, "%02X ", b);
                text += two;
            }
            return text;
        }();
        auto running = std::async(std::launch::async, [&] {
            return RunWith(midi, {"send", "--to", "synth:in", "--rate", "20000", "-"}, hex);
        });
        for (int i = 0; i < 500 && midi.sent().empty(); ++i)
            std::this_thread::sleep_for(2ms);
        std::this_thread::sleep_for(300ms);
        const auto signalled = Clock::now();
        Stop(signal);
        ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
        const Ran r = running.get();
        EXPECT_LT(r.ended - signalled, 100ms);
        EXPECT_EQ(r.status, 1);
        const std::size_t went = midi.SentTo("synth:in").size();
        EXPECT_GT(went, 0u);
        EXPECT_LT(went, big.size());
        EXPECT_EQ(r.out, "sent 0 messages, 0 bytes to synth:in\n");
        EXPECT_EQ(r.err, "kavrel-cli: stopped after 0 of 1 message; " + std::to_string(went) +
                             " bytes of the 100000 of message 1 went out\n");
    }
}

TEST(CliPorts, SendAtTheSpeedOfACable) {
    FakeMidi midi;
    std::string hex;
    for (int i = 0; i < 10; ++i) // 10 messages of 11 bytes: 110 bytes, 35 ms at 3125 bytes/s
        hex += kGoodHex;
    const auto start = Clock::now();
    const auto r =
        RunWith(midi, {"send", "--to", "synth:in", "--rate", "din", "--delay", "0", "-"}, hex);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GE(r.ended - start, 30ms);
    const auto sent = midi.sent();
    ASSERT_FALSE(sent.empty());
    // Never faster than the cable: each piece goes no sooner than the bytes before it take at
    // 3125 bytes a second. A busy machine only makes the pieces later.
    std::size_t before = 0;
    for (const auto& piece : sent) {
        const double at = std::chrono::duration<double>(piece.time - sent.front().time).count();
        EXPECT_GE(at, static_cast<double>(before) / 3125.0 - 0.0005) << before;
        before += piece.bytes.size();
    }
    EXPECT_EQ(before, 110u);
    // Nor far slower: the 35 ms may not grow by more than a loaded machine's delays.
    const double seconds =
        std::chrono::duration<double>(sent.back().time - sent.front().time).count();
    EXPECT_LT(seconds, 0.5);
}

// request waits while a reply is open, gives a slow instrument a second between replies,
// and fails a truncated reply.
TEST(CliPorts, RequestWaitsForASlowInstrumentAndFailsATruncatedReply) {
    const std::vector<std::string> request = {"request", "--to", "synth:in", "--from", "synth:out",
                                              "F0",      "7D",   "01",       "F7"};
    {
        SCOPED_TRACE("paused inside a reply");
        FakeMidi midi;
        midi.Arrive("synth:out", Bytes(kGood.begin(), kGood.begin() + 5), 0, 600ms);
        midi.Arrive("synth:out", Bytes(kGood.begin() + 5, kGood.end()));
        auto args = request;
        args.insert(args.begin() + 5, {"--idle", "0.2"});
        const auto r = RunWith(midi, args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("summary: 1 message, 1 ok,"), std::string::npos) << r.out;
    }
    {
        SCOPED_TRACE("replies 0.8 s apart");
        FakeMidi midi;
        midi.Arrive("synth:out", kGood, 0, 800ms);
        midi.Arrive("synth:out", kGood, 0, 800ms);
        midi.Arrive("synth:out", kGood);
        const auto r = RunWith(midi, request);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("summary: 3 messages, 3 ok,"), std::string::npos) << r.out;
    }
    {
        SCOPED_TRACE("a third reply without its F7");
        FakeMidi midi;
        midi.Arrive("synth:out", Concat({kGood, kGood, kHalf}));
        auto args = request;
        args.insert(args.begin() + 5, {"--timeout", "0.5"});
        const auto r = RunWith(midi, args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.out.find("summary: 3 messages, 2 ok, 0 bad, 0 none, 0 unknown, 1 "
                             "unterminated"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(midi.SentTo("synth:in"), (Bytes{0xF0, 0x7D, 0x01, 0xF7}));
    }
    {
        SCOPED_TRACE("an RQ1 asking for more than a cable carries in a second");
        FakeMidi midi;
        // 5000 bytes asked for: about 1.8 s at 3125 bytes/s, so a 1.3 s pause is no end.
        midi.Arrive("synth:out", kGood, 0, 1300ms);
        midi.Arrive("synth:out", kGood);
        const auto r =
            RunWith(midi, {"request", "--to", "synth:in", "--from", "synth:out", "--timeout", "2",
                           "F0",      "41",   "10",       "42",     "11",        "00",        "00",
                           "00",      "00",   "27",       "08",     "51",        "F7"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("summary: 2 messages, 2 ok,"), std::string::npos) << r.out;
    }
}

} // namespace
} // namespace kavrel::testing
