// kavrel-cli's port commands with real MIDI: a JACK server of the test's own (dummy driver),
// RtMidi's JACK API and a simulated instrument on virtual ports.
#include "cli_in_process.h"
#include "jack_server.h"
#include "midi_instrument.h"
#include "shell_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kavrel::testing {
namespace {

using namespace std::chrono_literals;

// An unformatted read, so whitespace and zero bytes come through unchanged. A file that is missing
// or not yet created gives an empty Bytes, and the comparison that follows fails on content.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A missing or empty file gives an empty string, so a failed search prints nothing after it
// instead of stopping the test.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces an existing file of that name. The stream closes on return, so a command started
// afterwards reads the whole content.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes Join(const std::vector<Bytes>& messages) {
    Bytes all;
    for (const Bytes& m : messages)
        all.insert(all.end(), m.begin(), m.end());
    return all;
}

// A bank of DT1 messages of different lengths, all with right checksums.
std::vector<Bytes> Bank(int count) {
    // Data lengths grow by 37: Bank(3) carries 10, 47 and 84 data bytes. The content depends on i
    // and k alone, so a second call gives the same bank to compare with.
    std::vector<Bytes> bank;
    for (int i = 0; i < count; ++i) {
        Bytes data;
        for (int k = 0; k < 10 + 37 * i; ++k)
            data.push_back(MapByte(static_cast<std::uint32_t>(i * 1000 + k)));
        bank.push_back(RolandDt1(static_cast<std::uint32_t>(0x100000 + i * 0x200), data));
    }
    return bank;
}

// One SysEx message of `size` bytes for the non-commercial ID 7D.
Bytes Big(std::size_t size) {
    // The loop stops one short to leave room for F7, so for sizes from 3 up the result has exactly
    // `size` bytes. The mask keeps data below 80, where no byte can pass for a status byte.
    // Without i / 977 the pattern would repeat every 128 bytes and a lost block of that length
    // could go unseen.
    Bytes m = {0xF0, 0x7D};
    for (std::size_t i = 2; i + 1 < size; ++i)
        m.push_back(static_cast<std::uint8_t>((i * 31 + i / 977) & 0x7F));
    m.push_back(0xF7);
    return m;
}

// kavrel-cli started as a process of its own, its output going to files.
class CliProcess {
public:
    // Returns as soon as the child is forked, well before its MIDI port exists. A test that sends
    // to it must first wait for the port, and `args` must name the API itself, since nothing is
    // added here.
    CliProcess(const std::vector<std::string>& args, const std::string& outPath,
               const std::string& errPath) {
        // A failed fork leaves -1 here, which the destructor takes as no child.
        pid_ = ::fork();
        if (pid_ == 0) {
            // The files are opened in the child, so for a moment after the constructor they may
            // not exist yet.
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            std::vector<char*> argv;
            // By convention the first argument is the program itself; the caller's arguments
            // follow. The pointers lead into `args`, which lives until execv replaces the process.
            argv.push_back(const_cast<char*>(KAVREL_CLI_PATH));
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            // execv finds the end of the list by this null pointer. It returns only on failure,
            // and then _exit leaves with 127 without running the test program's exit handlers in
            // the child.
            argv.push_back(nullptr);
            ::execv(KAVREL_CLI_PATH, argv.data());
            ::_exit(127);
        }
    }
    // Ends a child still running when a test leaves early or Wait timed out, and reaps it so that
    // no zombie stays. SIGKILL cannot be caught, so the blocking waitpid returns.
    ~CliProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // For a child not yet reaped: once Wait has seen it end, pid_ is -1, which kill reads as every
    // process the caller may signal.
    void Signal(int sig) { ::kill(pid_, sig); }
    // The exit status, or -1 when it did not end by itself within `timeout`.
    int Wait(std::chrono::milliseconds timeout = 10s) {
        // Polls with WNOHANG, since a plain waitpid has no time limit. The steady clock keeps the
        // limit right when the system time is changed.
        const auto until = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The number is free for another process once reaped, so the destructor must not
                // signal it.
                pid_ = -1;
                // A child killed by a signal also gives -1. A test that sends SIGINT and expects 1
                // therefore shows that the program handled the signal and ended by itself.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        // pid_ stays set on a timeout, which leaves the child for the destructor to kill.
        return -1;
    }

private:
    pid_t pid_ = -1;
};

// Gives each test a JACK server, a simulated instrument and a temporary directory of its own, so
// ports, heard messages and files do not carry over between tests.
class MidiPort : public ::testing::Test {
protected:
    // The server comes first because the instrument's ports live on it. A failed ASSERT here skips
    // the test body, but TearDown still runs, so it has to cope with an instrument that was never
    // made.
    void SetUp() override {
        ASSERT_TRUE(server_.ready()) << "jackd did not start (is jackd2 installed?)";
        instrument_ = std::make_unique<MidiInstrument>();
        ASSERT_TRUE(instrument_->ready());
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kavrel-midi-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // The reverse of SetUp: the instrument leaves while its server still runs.
    void TearDown() override {
        instrument_.reset();
        server_.Stop();
        Shell("rm -rf '" + dir_ + "'");
    }

    // Runs the command inside the test program, with the API put in front: {"ports"} becomes --api
    // jack ports. A test that needs to interrupt the command uses CliProcess instead.
    static CliResult Cli(std::vector<std::string> args) {
        args.insert(args.begin(), {"--api", "jack"});
        return RunCli(args);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Waits until a port of kavrel-cli's that we can send to shows (the input a receive
    // opened), then a moment for its connection.
    static bool WaitForReceiver() {
        // The probe is a client of its own, used to look at the port list from outside the
        // receiving process.
        auto backend = midi::OpenRtMidi(midi::Api::Jack, "probe");
        if (!backend)
            return false;
        // Tries for about 5 seconds (200 times 25 ms). A listing that fails is simply tried again.
        for (int i = 0; i < 200; ++i) {
            auto ports = backend.value()->Ports(midi::Direction::Out);
            if (ports) {
                for (const auto& p : ports.value()) {
                    // rfind with position 0 matches at the start alone, so a name with kavrel-cli
                    // further in does not count.
                    if (p.name.rfind("kavrel-cli", 0) == 0) {
                        // A port can be listed before it is connected, and what the instrument
                        // sends in that gap would not reach it.
                        std::this_thread::sleep_for(200ms);
                        return true;
                    }
                }
            }
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }

    // Declared before the instrument so that it is destroyed after it.
    JackServer server_{1024};
    std::unique_ptr<MidiInstrument> instrument_;
    std::string dir_;
};

// Directions are the program's, not the instrument's: what the instrument sends from is listed as
// "in", what it hears on as "out".
TEST_F(MidiPort, ListsTheInstrumentsPortsInBothForms) {
    const auto plain = Cli({"ports"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("in 0 " + instrument_->outName() + "\n"), std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find("out 0 " + instrument_->inName() + "\n"), std::string::npos)
        << plain.out;
    const auto json = Cli({"ports", "--json"});
    EXPECT_NE(json.out.find("{\"direction\":\"out\",\"number\":0,\"name\":\"" +
                            instrument_->inName() + "\"}\n"),
              std::string::npos)
        << json.out;

    // Status 1 and not 2 although the port does not exist either: the empty input is found before
    // the port name is looked up.
    const auto none = Cli({"send", "--to", "nothing-like-it", "-"});
    EXPECT_EQ(none.status, 1) << "empty standard input: nothing to send";
    // With a real message to send, the same port name now leads to the lookup and its own status,
    // 2.
    WriteFile(Path("one.syx"), RolandDt1(0, {1, 2, 3}));
    const auto missing = Cli({"send", "--to", "nothing-like-it", Path("one.syx")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("no output ports match 'nothing-like-it'; there are: 0 '" +
                               instrument_->inName() + "'"),
              std::string::npos)
        << missing.err;
}

// Sends six messages of different lengths from one file, so the program has to find the message
// borders itself.
TEST_F(MidiPort, ABankArrivesByteForByteAndInOrder) {
    const auto bank = Bank(6);
    WriteFile(Path("bank.syx"), Join(bank));
    std::string part = instrument_->inName(); // a unique part in another case
    for (char& c : part)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto r = Cli({"send", "--to", part, "--delay", "40", Path("bank.syx")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("sent 6 messages, " + std::to_string(Join(bank).size()) + " bytes to " +
                         instrument_->inName() + "\n"),
              std::string::npos)
        << r.out;
    const auto heard = instrument_->WaitHeard(6);
    // Stops the test on a wrong count, since the loop below indexes `bank` by the position heard.
    ASSERT_EQ(heard.size(), 6u);
    // The pauses themselves are the sender's (MidiSender tests): arrival times here move
    // with the load on the machine.
    for (std::size_t i = 0; i < heard.size(); ++i)
        EXPECT_EQ(heard[i].bytes, bank[i]) << "message " << i + 1;
}

// Three replies are expected to one request for 300 bytes, first plain, then with real-time
// messages about, then with wrong checksums. The clocks must be counted without spoiling a reply,
// and a bad checksum must turn the exit status to 1.
TEST_F(MidiPort, ARequestIsAnsweredAndEveryReplyChecked) {
    struct Case {
        const char* name;
        bool clocks;
        bool bad;
        int status;
    };
    for (const Case& c : {Case{"plain", false, false, 0}, Case{"clocks", true, false, 0},
                          Case{"bad checksum", false, true, 1}}) {
        SCOPED_TRACE(c.name);
        instrument_->clocks = c.clocks;
        instrument_->badChecksum = c.bad;
        std::vector<std::string> args = {
            "--json", "request", "--to", instrument_->inName(), "--from", instrument_->outName()};
        // The request goes on the command line as one two-digit argument per byte, 0x41 as "41";
        // the third char of `hex` holds the terminator.
        for (std::uint8_t b : RolandRq1(0x100, 300)) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", b);
            args.push_back(hex);
        }
        const auto r = Cli(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string status = c.bad ? "\"status\":\"bad\"" : "\"status\":\"ok\"";
        std::istringstream lines(r.out);
        std::string line;
        int replies = 0;
        std::uint64_t length = 0;
        while (std::getline(lines, line)) {
            // The output has one JSON object on a line. The summary is checked apart and skipped,
            // so it does not count as a reply.
            if (line.find("\"summary\"") != std::string::npos) {
                EXPECT_NE(line.find("\"messages\":3"), std::string::npos) << line;
                EXPECT_NE(line.find(c.clocks ? "\"realtime\":3" : "\"realtime\":0"),
                          std::string::npos)
                    << line;
                continue;
            }
            ++replies;
            EXPECT_NE(line.find(status), std::string::npos) << line;
            EXPECT_NE(line.find("\"command\":\"DT1\""), std::string::npos) << line;
            EXPECT_NE(line.find("\"time\":"), std::string::npos) << line;
            // The 9 is the length of the searched text "length": with its quotes and colon, so the
            // number starts there, and stoull stops at the first character after it.
            const auto at = line.find("\"length\":");
            length += std::stoull(line.substr(at + 9));
        }
        EXPECT_EQ(replies, 3);
        // Each reply adds 10 bytes around its data, so three replies come to 330 in all.
        EXPECT_EQ(length, 300u + 3 * 10) << "every byte of the memory asked for";
    }
    instrument_->clocks = false;
    instrument_->badChecksum = false;
    // A request of another convention, answered by a single message; the program must name the
    // convention by itself.
    const auto yamaha =
        Cli({"request", "--to", instrument_->inName(), "--from", instrument_->outName(), "--idle",
             "0.3", "F0", "43", "20", "09", "F7"});
    EXPECT_EQ(yamaha.status, 0) << yamaha.err;
    EXPECT_NE(yamaha.out.find("convention: yamaha-bulk\n"), std::string::npos) << yamaha.out;
    EXPECT_NE(yamaha.out.find("summary: 1 message, 1 ok,"), std::string::npos) << yamaha.out;
}

// The check covers the whole file before the first byte goes out, so the good message in front of
// the bad one is held back too.
TEST_F(MidiPort, ABadMessageIsRefusedBeforeAnythingIsSent) {
    auto bad = RolandDt1(0x20, {1, 2, 3});
    // The byte before F7 is the checksum. Flipping its lowest bit makes it wrong for certain and
    // keeps it below 80, so the message stays well formed.
    bad[bad.size() - 2] ^= 0x01;
    const auto good = RolandDt1(0x10, {4, 5});
    WriteFile(Path("mixed.syx"), Join({good, bad}));
    const auto refused = Cli({"send", "--to", instrument_->inName(), Path("mixed.syx")});
    EXPECT_EQ(refused.status, 1);
    // Messages count from 1 and offsets from 0: the second starts where the first one's bytes end.
    EXPECT_NE(refused.err.find("message 2 at offset " + std::to_string(good.size()) + " is bad"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out, "");

    std::vector<std::string> request = {"request", "--to", instrument_->inName(), "--from",
                                        instrument_->outName()};
    // The sum covers address and size: 01 + 10 = 11, and 80 - 11 = 6F. The 00 stored before F7 is
    // therefore wrong.
    for (const char* b :
         {"F0", "41", "10", "42", "11", "00", "01", "00", "00", "00", "10", "00", "F7"})
        request.push_back(b);
    const auto badRequest = Cli(request);
    EXPECT_EQ(badRequest.status, 1);
    EXPECT_NE(badRequest.err.find("the request is bad (stored 00, computed 6F)"), std::string::npos)
        << badRequest.err;

    // Without the pause, a message still on its way would be missed and the check would pass too
    // early.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(instrument_->heard().empty()) << "nothing reached the instrument";

    const auto forced =
        Cli({"send", "--force", "--delay", "0", "--to", instrument_->inName(), Path("mixed.syx")});
    EXPECT_EQ(forced.status, 0) << forced.err;
    const auto heard = instrument_->WaitHeard(2);
    ASSERT_EQ(heard.size(), 2u);
    // The forced message arrives with its wrong checksum as it stands in the file, not repaired.
    EXPECT_EQ(heard[1].bytes, bad);
}

TEST_F(MidiPort, ReceiveToAFileKeepsEveryMessageWhenInterrupted) {
    // A process of its own, because SIGINT sent to a command run in-process would hit the test
    // program.
    CliProcess cli(
        {"--api", "jack", "receive", "--from", instrument_->outName(), "--output", Path("got.syx")},
        Path("out.txt"), Path("err.txt"));
    ASSERT_TRUE(WaitForReceiver());
    const auto bank = Bank(3);
    for (const Bytes& m : bank) {
        instrument_->Send(m);
        std::this_thread::sleep_for(20ms);
    }
    // Begun but never ended: the stop delivers what came of it.
    const Bytes half = {0xF0, 0x7D, 0x01, 0x02};
    // Four bytes and no F7, so the receiver cannot yet tell whether more will follow.
    instrument_->Send(half);
    std::this_thread::sleep_for(300ms);
    // The three finished messages are in the file while the program still runs; the half one is
    // held back until the stop.
    EXPECT_EQ(ReadFile(Path("got.syx")), Join(bank)) << "each message on disk as it came";
    cli.Signal(SIGINT);
    // One unterminated message is enough for status 1, though the other three are ok.
    EXPECT_EQ(cli.Wait(), 1) << ReadText(Path("err.txt"));
    auto all = bank;
    all.push_back(half);
    EXPECT_EQ(ReadFile(Path("got.syx")), Join(all));
    const std::string out = ReadText(Path("out.txt"));
    EXPECT_NE(out.find("summary: 4 messages, 3 ok, 0 bad, 0 none, 0 unknown, 1 unterminated"),
              std::string::npos)
        << out;
}

TEST_F(MidiPort, A256KiBMessageArrivesWholeBothWays) {
    // 256 * 1024 is the 262144 looked for in the output below.
    const Bytes big = Big(256 * 1024);
    {
        // The block ends the receiver before the other direction is tried. With --count 1 the
        // program ends by itself, so no signal is needed.
        CliProcess cli({"--api", "jack", "receive", "--from", instrument_->outName(), "--count",
                        "1", "--timeout", "20", "--output", Path("big-in.syx")},
                       Path("out.txt"), Path("err.txt"));
        ASSERT_TRUE(WaitForReceiver());
        instrument_->Send(big, 200); // events of another size than ours
        EXPECT_EQ(cli.Wait(20s), 0) << ReadText(Path("err.txt"));
        EXPECT_EQ(ReadFile(Path("big-in.syx")), big);
        EXPECT_NE(ReadText(Path("out.txt")).find("length: 262144\n"), std::string::npos);
    }
    WriteFile(Path("big-out.syx"), big);
    const auto r = Cli({"send", "--to", instrument_->inName(), Path("big-out.syx")});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto heard = instrument_->WaitHeard(1, 20s);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].terminated);
    // Compared apart from the content, so that a message cut short is reported with its size.
    EXPECT_EQ(heard[0].bytes.size(), big.size());
    EXPECT_TRUE(heard[0].bytes == big);
}

TEST_F(MidiPort, APortThatVanishesWhileSendingIsReported) {
    // Thirty messages with pauses of 40 ms take over a second, which leaves time to close the port
    // after the third.
    const auto bank = Bank(30);
    WriteFile(Path("bank.syx"), Join(bank));
    // Written by the sender thread and read only after the join, so it needs no lock.
    CliResult result;
    const std::string port = instrument_->inName();
    std::thread sender([&] {
        result = Cli({"send", "--to", port, "--delay", "40", Path("bank.syx")});
    });
    ASSERT_GE(instrument_->WaitHeard(3).size(), 3u);
    instrument_->CloseInput();
    sender.join();
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("went away after "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(" of 30 messages were sent"), std::string::npos) << result.err;
    // The count reported must fall short of the total, since the port closed on the way.
    EXPECT_EQ(result.err.find("after 30 of 30"), std::string::npos) << result.err;
}

TEST_F(MidiPort, APortThatVanishesWhileReceivingKeepsWhatCame) {
    CliProcess cli({"--api", "jack", "receive", "--from", instrument_->outName()}, Path("out.txt"),
                   Path("err.txt"));
    ASSERT_TRUE(WaitForReceiver());
    for (const Bytes& m : Bank(2))
        instrument_->Send(m);
    // Lets both messages reach the program before the port goes; the summary below expects the two
    // of them.
    std::this_thread::sleep_for(200ms);
    instrument_->CloseOutput();
    // Losing the port gives 2 even though what came was good, and the summary is still printed.
    EXPECT_EQ(cli.Wait(), 2);
    EXPECT_NE(ReadText(Path("out.txt")).find("summary: 2 messages, 2 ok,"), std::string::npos)
        << ReadText(Path("out.txt"));
    EXPECT_NE(ReadText(Path("err.txt")).find("went away; 2 messages were received"),
              std::string::npos)
        << ReadText(Path("err.txt"));
}

// A sender stopped half-way through a long message (Ctrl+C): the sender says how much of it
// went, and the receiver delivers that much as one unterminated message, exit 1 both.
TEST_F(MidiPort, ASenderStoppedInsideAMessageGivesAnUnterminatedOne) {
    // The receiver offers a port named catcher instead of connecting to the instrument, and the
    // sender finds it by that name.
    CliProcess receiver({"--api", "jack", "receive", "--virtual", "catcher", "--idle", "1",
                         "--timeout", "30", "--output", Path("got.syx")},
                        Path("out.txt"), Path("err.txt"));
    ASSERT_TRUE(WaitForReceiver());
    // 1 << 20 is the 1048576 in the sender's report. At the limited rate it must still be going
    // out when the signal comes 1.5 seconds later.
    const Bytes big = Big(1 << 20);
    WriteFile(Path("big.syx"), big);
    CliProcess sender(
        {"--api", "jack", "send", "--to", "catcher", "--rate", "100000", Path("big.syx")},
        Path("send-out.txt"), Path("send-err.txt"));
    std::this_thread::sleep_for(1500ms);
    sender.Signal(SIGINT);
    EXPECT_EQ(sender.Wait(), 1) << ReadText(Path("send-err.txt"));
    const std::string said = ReadText(Path("send-err.txt"));
    const std::string prefix = "kavrel-cli: stopped after 0 of 1 message; ";
    // The byte count follows the prefix directly, so the prefix has to match before stoull reads
    // from there; stoull throws when it finds no digits.
    ASSERT_EQ(said.rfind(prefix, 0), 0u) << said;
    const std::uint64_t went = std::stoull(said.substr(prefix.size()));
    EXPECT_NE(said.find(" bytes of the 1048576 of message 1 went out\n"), std::string::npos)
        << said;
    EXPECT_GT(went, 50000u);
    EXPECT_LT(went, big.size());

    EXPECT_EQ(receiver.Wait(10s), 1) << ReadText(Path("err.txt"));
    const Bytes got = ReadFile(Path("got.syx"));
    // What went is on its way through the server: at most a few periods of it may not have
    // reached the receiver when the sender's port closed.
    EXPECT_LE(got.size(), went);
    // Written as a sum because the sizes are unsigned and a difference could wrap. If 150000 bytes
    // went, at least 141808 must have arrived.
    EXPECT_GE(got.size() + 8192, went);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), big.begin())) << "the message's first bytes";
    const std::string out = ReadText(Path("out.txt"));
    EXPECT_NE(out.find("length: " + std::to_string(got.size()) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("summary: 1 message, 0 ok, 0 bad, 0 none, 0 unknown, 1 unterminated, "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(", 0 bytes lost\n"), std::string::npos) << out;
}

// An instrument whose third reply breaks off: request waits for it, then fails.
TEST_F(MidiPort, ARequestWhoseThirdReplyIsCutShortFails) {
    instrument_->answer = false; // the test answers
    CliResult result;
    // The command waits for replies, so it needs a thread while the test plays the instrument. The
    // request itself is valid: 02 + 01 = 03, and 80 - 03 = 7D.
    std::thread requester([&] {
        result = Cli({"request",
                      "--to",
                      instrument_->inName(),
                      "--from",
                      instrument_->outName(),
                      "--timeout",
                      "3",
                      "F0",
                      "41",
                      "10",
                      "42",
                      "11",
                      "00",
                      "02",
                      "00",
                      "00",
                      "01",
                      "00",
                      "7D",
                      "F7"});
    });
    // The request must have been heard before the test answers, as from a real instrument.
    ASSERT_EQ(instrument_->WaitHeard(1).size(), 1u);
    Bytes data(64, 0x15);
    const Bytes third = RolandDt1(0x100, data);
    instrument_->Send(RolandDt1(0x0100, data));
    instrument_->Send(RolandDt1(0x0140, data));
    // The first 40 bytes end before the F7, so this reply can end only by the timeout, and it
    // counts as unterminated.
    instrument_->Send(Bytes(third.begin(), third.begin() + 40)); // and nothing more
    requester.join();
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.out.find("summary: 3 messages, 2 ok, 0 bad, 0 none, 0 unknown, 1 "
                              "unterminated"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("length: 40\n"), std::string::npos) << result.out;
}

// Without a MIDI system the user reads one clear line, not the libraries' own complaints.
// The input's own thread (JACK's process callback) must never reach a receiver that is
// going away: stop receiving while a flood arrives, many times over. Whatever came is whole,
// or a prefix cut off by the stop.
TEST_F(MidiPort, StoppingWhileAFloodArrivesLosesNothingThatCame) {
    auto backend = midi::OpenRtMidi(midi::Api::Jack, "flooded");
    ASSERT_TRUE(backend.ok()) << backend.error().text;
    // 63 bytes in all. The data rises from 0 to 59, so a lost or doubled byte shifts what follows
    // and shows in the comparison.
    Bytes m = {0xF0, 0x7D};
    for (int i = 0; i < 60; ++i)
        m.push_back(static_cast<std::uint8_t>(i));
    m.push_back(0xF7);
    // Joined however the test ends: a failed assertion leaves it early.
    struct Flood {
        // Atomic because the test clears it while the thread reads it. The destructor clears it
        // before joining, or the join would never return.
        std::atomic<bool> on{true};
        std::thread thread;
        ~Flood() {
            on = false;
            if (thread.joinable())
                thread.join();
        }
    } flood;
    flood.thread = std::thread([&] {
        while (flood.on)
            instrument_->Send(m);
    });
    std::uint64_t whole = 0;
    // Every round opens a receiver, reads for 40 ms and closes it in mid-flood, so the stop falls
    // at different points of a message.
    for (int round = 0; round < 25; ++round) {
        auto receiver = midi::Receiver::Open(*backend.value(), instrument_->outName(), false);
        ASSERT_TRUE(receiver.ok()) << receiver.error().text;
        const auto until = std::chrono::steady_clock::now() + 40ms;
        std::vector<midi::Received> got;
        while (auto r = receiver.value()->Next(until))
            got.push_back(std::move(*r));
        // Closing comes before the second drain: what was queued by then can still be read, the
        // cut-off message included. The deadline of now means that Next does not wait for more.
        receiver.value()->Close();
        while (auto r = receiver.value()->Next(std::chrono::steady_clock::now()))
            got.push_back(std::move(*r));
        EXPECT_EQ(receiver.value()->counts().lost, 0u);
        for (const midi::Received& r : got) {
            if (r.terminated) {
                EXPECT_EQ(r.bytes, m);
                ++whole;
            } else {
                // std::equal reads as many bytes of m as r has, so r must not be the longer one.
                ASSERT_LE(r.bytes.size(), m.size());
                EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), m.begin()));
            }
        }
    }
    // Without this the test would pass if nothing had arrived in any round.
    EXPECT_GT(whole, 0u);
}

// Every port one program opens lives on one JACK client of its (a server takes a moment for
// each client, and longer the more it has), yet each port comes and goes alone: a closed
// output repeats nothing of what it sent, and a closed input leaves the others receiving.
TEST_F(MidiPort, PortsShareOneClientAndCloseOneByOne) {
    auto backend = midi::OpenRtMidi(midi::Api::Jack, "many");
    ASSERT_TRUE(backend.ok()) << backend.error().text;
    midi::Backend& system = *backend.value();
    std::vector<std::unique_ptr<midi::Output>> outputs;
    std::vector<std::unique_ptr<midi::Receiver>> receivers;
    // Each pair is opened while the earlier ones stay open, so six ports exist together.
    for (int i = 0; i < 3; ++i) {
        auto out = system.OpenOutput(instrument_->inName());
        ASSERT_TRUE(out.ok()) << out.error().text;
        outputs.push_back(std::move(out.value()));
        auto in = midi::Receiver::Open(system, instrument_->outName(), false);
        ASSERT_TRUE(in.ok()) << in.error().text;
        receivers.push_back(std::move(in.value()));
    }
    for (const midi::Direction direction : {midi::Direction::In, midi::Direction::Out}) {
        auto listed = system.Ports(direction);
        ASSERT_TRUE(listed.ok()) << listed.error().text;
        std::set<std::string> names, clients;
        for (const midi::PortInfo& p : listed.value()) {
            // The list also holds ports of other programs, such as the instrument's.
            if (!p.own)
                continue;
            // A JACK port name is client:port, so the part before the colon tells whose it is.
            // Three different names must lead to the one client "many".
            names.insert(p.name);
            clients.insert(p.name.substr(0, p.name.find(':')));
        }
        EXPECT_EQ(names.size(), 3u) << midi::DirectionName(direction);
        EXPECT_EQ(clients, std::set<std::string>{"many"}) << midi::DirectionName(direction);
    }

    std::vector<Bytes> sent;
    midi::SendOptions send;
    send.delay = std::chrono::milliseconds(0);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // Different addresses make the messages distinct, so a repeated or swapped one can be told
        // apart. OutMessage gets a pointer into `sent`, which stays in place during the call.
        sent.push_back(RolandDt1(static_cast<std::uint32_t>(0x100 * i), {1, 2, 3}));
        const auto result = midi::SendMessages(
            *outputs[i], {midi::OutMessage{sent[i].data(), sent[i].size()}}, send);
        ASSERT_FALSE(result.error) << result.error->text;
        // The output closes straight after sending, while later ones are still open; its message
        // must arrive all the same.
        outputs[i].reset();
    }
    ASSERT_EQ(instrument_->WaitHeard(3).size(), 3u);
    std::this_thread::sleep_for(300ms); // a dozen periods for anything sent twice
    const auto heard = instrument_->heard();
    // A fourth message here would be a repeat from a closed output.
    ASSERT_EQ(heard.size(), 3u);
    for (std::size_t i = 0; i < heard.size(); ++i)
        EXPECT_EQ(heard[i].bytes, sent[i]) << "message " << i + 1;

    // The first input goes while the other two stay open; both must then receive the next message.
    receivers[0]->Close();
    const Bytes m = RolandDt1(0x2000, {4, 5});
    instrument_->Send(m);
    for (std::size_t i = 1; i < receivers.size(); ++i) {
        const auto got = receivers[i]->Next(std::chrono::steady_clock::now() + 10s);
        ASSERT_TRUE(got.has_value()) << "input " << i + 1;
        EXPECT_EQ(got->bytes, m);
    }
}

// The process number in the server name makes it one that does not exist, even if the machine runs
// a JACK server. With 2>&1 the whole text is compared, so one extra line from a library fails the
// test.
TEST(MidiNoSystem, NoServerGivesTheClearError) {
    const std::string cli = std::string("JACK_DEFAULT_SERVER=kavrel-none-") +
                            std::to_string(::getpid()) + " " + KAVREL_CLI_PATH;
    const auto jack = Shell(cli + " --api jack ports 2>&1");
    EXPECT_EQ(jack.status, 2);
    EXPECT_EQ(jack.out, "kavrel-cli: no MIDI system: no JACK server is running; start one (or let "
                        "the desktop's sound settings start it); --api chooses another system "
                        "(this build has alsa, jack)\n");
    // The environment variable chooses the system when --api is absent, and must give the very
    // same text.
    const auto env = Shell("KAVREL_MIDI_API=jack " + cli + " ports 2>&1");
    EXPECT_EQ(env.out, jack.out);
    const auto missing = Shell(cli + " --api coremidi ports 2>&1");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.out.find("this build has no core support"), std::string::npos) << missing.out;
    // A name that stands for no system at all also ends with 2.
    const auto bad = Shell(cli + " --api midiman ports 2>&1");
    EXPECT_EQ(bad.status, 2);
}

// Linux users' default system. Where the machine has an ALSA sequencer, its ports are listed
// and one opens; where it has none, the error says so clearly. Either is right.
TEST(MidiAlsa, ListsAndOpensPortsOrSaysTheSequencerIsMissing) {
    const std::string cli = KAVREL_CLI_PATH;
    const auto ports = Shell(cli + " --api alsa ports 2>&1");
    // The test looks at the device itself to decide which answer is right, so it does not rely on
    // the program's own word.
    if (::access("/dev/snd/seq", R_OK | W_OK) != 0) {
        EXPECT_EQ(ports.status, 2);
        EXPECT_EQ(ports.out.rfind("kavrel-cli: no MIDI system: the ALSA sequencer is not "
                                  "available",
                                  0),
                  0u)
            << ports.out;
        return;
    }
    ASSERT_EQ(ports.status, 0) << ports.out;
    // "in 0 Midi Through:Midi Through Port-0 14:0": receive from the first input for a moment.
    const std::size_t in = ports.out.find("in 0 ");
    // A sequencer without an input is no failure of the program, so the rest is skipped and not
    // failed.
    if (in == std::string::npos)
        GTEST_SKIP() << "the ALSA sequencer has no port to receive from";
    const auto received = Shell(cli + " --api alsa receive --from 0 --timeout 0.3 2>&1");
    EXPECT_EQ(received.status, 1) << received.out; // opened; nothing came
    EXPECT_NE(received.out.find("no message arrived"), std::string::npos) << received.out;
}

} // namespace
} // namespace kavrel::testing
