// identify and backup in-process over the fake MIDI system, with instruments that answer
// what they are sent: identity replies of every shape, echoes, retries, resume, and the
// Roland handshake.
#include "cli/Cli.h"
#include "cli/Command.h"
#include "cli/Requests.h"
#include "fake_midi.h"
#include "instrument/Identity.h"
#include "midi_instrument.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kavrel::testing {
namespace {

namespace fs = std::filesystem;

// One in-process run of the command line: its exit status and everything it wrote. The -1 stands
// only until RunWith stores what cli::Run returned, and the tests expect 0, 1 or 2.
struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// Gives cli::Run an empty standard input, two string streams and the fake system's opener, so the
// command reaches the ports set on `midi`. The caller keeps `midi`, and can read afterwards what
// was sent or run another command against the same fake.
Ran RunWith(FakeMidi& midi, const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out, err;
    Ran r;
    r.status = cli::Run(args, in, out, err, midi.Opener());
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Plain substring search, so a test can check one line of a report without fixing the rest of the
// text.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ---- Identity Replies ----

struct ReplyCase {
    const char* name;
    Bytes bytes;
    // When false, the four strings below are left empty and not compared.
    bool decodes;
    std::string maker;   // hex
    std::string version; // hex
    std::string model;   // from the table; empty: not known
    std::string makerName;
};

TEST(Identity, DecodesEveryShapeOfReplyAndRefusesTheRest) {
    // The length alone tells the shapes apart. With a 1-byte maker a reply is 11 bytes plus the
    // version: 15 bytes give 4 version bytes, 14 give 3, while 13 (2) and 16 (5) are refused. A
    // maker that starts with 00 takes 3 bytes, which makes it 13 plus the version: 17 bytes give 4
    // and 16 give 3. So 16 bytes are a good reply from 00 20 29 and a bad one from 41.
    const ReplyCase cases[] = {
        {"1-byte maker, 4 version bytes, known model",
         {0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x42, 0x00, 0x00, 0x0E, 0x01, 0x02, 0x03, 0x04, 0xF7},
         true,
         "41",
         "01 02 03 04",
         "Roland KF-7 / Roland KR-7",
         "Roland"},
        {"3 version bytes",
         {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x01, 0x25, 0x01, 0x00, 0x00, 0x21, 0x00, 0x00, 0xF7},
         true,
         "01",
         "21 00 00",
         "DSI Mopho",
         "Sequential"},
        {"3-byte maker",
         {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x00, 0x20, 0x29, 0x7A, 0x00, 0x00, 0x00, 0x31, 0x2E, 0x31,
          0x30, 0xF7},
         true,
         "00 20 29",
         "31 2E 31 30",
         "Novation Launchkey 25 MK2",
         "Focusrite/Novation"},
        {"3-byte maker, 3 version bytes",
         {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x00, 0x20, 0x29, 0x7B, 0x7B, 0x00, 0x00, 0x01, 0x02, 0x03,
          0xF7},
         true,
         "00 20 29",
         "01 02 03",
         "",
         "Focusrite/Novation"},
        {"the request, not a reply", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, false, "", "", "", ""},
        {"2 version bytes",
         {0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x42, 0x00, 0x00, 0x0E, 0x01, 0x02, 0xF7},
         false,
         "",
         "",
         "",
         ""},
        {"5 version bytes",
         {0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x42, 0x00, 0x00, 0x0E, 0x01, 0x02, 0x03, 0x04, 0x05,
          0xF7},
         false,
         "",
         "",
         "",
         ""},
        {"unterminated",
         {0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x42, 0x00, 0x00, 0x0E, 0x01, 0x02, 0x03, 0x04},
         false,
         "",
         "",
         "",
         ""},
        {"a data byte with its top bit set",
         {0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x42, 0x80, 0x00, 0x0E, 0x01, 0x02, 0x03, 0x04, 0xF7},
         false,
         "",
         "",
         "",
         ""},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = instrument::DecodeIdentityReply(c.bytes.data(), c.bytes.size());
        // Has to be an ASSERT: if a reply that should decode does not, the test ends here and the
        // lines below don't read an empty optional.
        ASSERT_EQ(reply.has_value(), c.decodes);
        // A case that was rightly refused has no fields to compare.
        if (!reply)
            continue;
        // The maker's length is kept apart in makerSize, 1 or 3 in these cases, so that size and
        // not the array's own limits the text. The version knows its size.
        EXPECT_EQ(instrument::HexText(reply->maker.data(), reply->makerSize), c.maker);
        EXPECT_EQ(instrument::HexText(reply->version.data(), reply->version.size()), c.version);
        // The model may be empty while the maker is still named, as in the case with family 7B 7B.
        EXPECT_EQ(std::string(instrument::IdentityModel(*reply)), c.model);
        EXPECT_EQ(std::string(instrument::IdentityMaker(*reply)), c.makerName);
    }
}

// One byte out of range refuses the whole text, and no part of it is returned. 31 2E 31 30 reads
// "1.10"; 01 lies below the printable characters, and 7F, though a legal MIDI data byte, is the
// DEL control character just above them.
TEST(Identity, VersionIsTextOnlyWhenEveryByteIsPrintable) {
    EXPECT_EQ(instrument::VersionText({0x31, 0x2E, 0x31, 0x30}),
              std::optional<std::string>("1.10"));
    EXPECT_EQ(instrument::VersionText({0x01, 0x2E, 0x31, 0x30}), std::nullopt);
    EXPECT_EQ(instrument::VersionText({0x31, 0x7F, 0x31}), std::nullopt);
}

TEST(Identity, PairsAnInputWithItsOutputOnlyWhenThatIsClear) {
    using midi::PortInfo;
    // The two synths can be told apart by address or by client name. The mixer has two outputs
    // under one client name and no address, so nothing says which of them belongs to its input.
    const std::vector<PortInfo> outs = {{0, "synth-a:in", "20:0", false},
                                        {1, "synth-b:in", "21:0", false},
                                        {2, "mixer:in 1", "", false},
                                        {3, "mixer:in 2", "", false}};
    struct Case {
        PortInfo input;
        // Index of the output in `outs`, or nullopt where more than one would do or none matches.
        // Guessing there would pair an input with the wrong instrument.
        std::optional<std::size_t> paired;
    } cases[] = {
        {{0, "other name", "21:0", false}, 1},       // the address decides
        {{0, "synth-a:out", "", false}, 0},          // the client decides
        {{0, "mixer:out", "", false}, std::nullopt}, // two outputs of that client
        {{0, "lonely:out", "", false}, std::nullopt},
        {{0, "synth-b-01:out", "", false}, 1},     // JACK's second client of that name
        {{0, "Synth B MIDI 1", "21:1", false}, 1}, // ALSA's client number
        {{0, "synth-b-01:out", "", false}, 1},     // JACK's second client of that name
        {{0, "Synth B MIDI 1", "21:1", false}, 1}, // ALSA's client number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.name);
        EXPECT_EQ(instrument::PairedOutput(c.input, outs), c.paired);
    }
    // With a single output in the system there is nothing to confuse it with: "lonely:out", which
    // found no partner among the four above, is now paired though neither name nor address
    // matches.
    EXPECT_EQ(instrument::PairedOutput({0, "lonely:out", "", false}, {outs[0]}),
              std::optional<size_t>(0));
}

// Three instruments and an echoing loop, each on a port pair "<name>:in" / "<name>:out", and
// a port of our own.
FakeMidi Studio() {
    FakeMidi midi;
    // Each of the first three outputs has an input of the same client name, which is what pairs
    // them. "silent:out" has no output of its name and nothing arrives on it.
    midi.SetPorts(midi::Direction::Out, {"synth-a:in", "synth-b:in", "loop:in", "kavrel:own"});
    midi.SetPorts(midi::Direction::In, {"synth-a:out", "synth-b:out", "loop:out", "silent:out"});
    // Marks the port as one that the program itself opened, which identify has to leave out when
    // it goes through the outputs.
    midi.SetOwn(midi::Direction::Out, "kavrel:own");
    FakeMidi* system = &midi;
    midi.SetResponder([system](const std::string& port, const Bytes& m) {
        // Any other message goes unanswered. The two synths send an identity reply, while the loop
        // returns the very bytes it got, so what arrives there is a request and not a reply.
        if (!instrument::IsIdentityRequest(m.data(), m.size()))
            return;
        if (port == "synth-a:in")
            system->Arrive("synth-a:out", {0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x42, 0x00, 0x00,
                                           0x0E, 0x01, 0x02, 0x03, 0x04, 0xF7});
        else if (port == "synth-b:in")
            system->Arrive("synth-b:out", {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x01, 0x25, 0x01, 0x00,
                                           0x00, 0x21, 0x00, 0x00, 0xF7});
        else if (port == "loop:in")
            system->Arrive("loop:out", m);
    });
    return midi;
}

TEST(Identify, AsksEveryOutputButOursAndNamesWhatAnswered) {
    FakeMidi midi = Studio();
    // Neither --to nor --from is given, so the command goes through the outputs by itself. The
    // short timeout bounds the wait for ports that stay silent.
    const auto r = RunWith(midi, {"identify", "--timeout", "0.3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "to synth-a:in from synth-a:out: device 10, maker Roland (41), family "
                           "42 00, member 00 0E, model Roland KF-7 / Roland KR-7, version 01 02 "
                           "03 04\n"))
        << r.out;
    // 21 00 00 is not all printable: no text after it.
    EXPECT_TRUE(Has(r.out, "to synth-b:in from synth-b:out: device 00, maker Sequential "
                           "(01), family 25 01, member 00 00, model DSI Mopho, version 21 00 00\n"))
        << r.out;
    // An echo gets a line of its own, but the status above is still 0 because two instruments
    // answered.
    EXPECT_TRUE(Has(r.out, "to loop:in from loop:out: echo"));
    // One line for each synth and one for the loop. An extra line would mean that a reply was
    // reported twice or that a port without an answer was listed.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
    EXPECT_TRUE(midi.SentTo("kavrel:own").empty());
    // The third byte is 7F when no --device is given. Comparing all the bytes sent to a port also
    // shows that it was asked only once.
    for (const char* port : {"synth-a:in", "synth-b:in", "loop:in"})
        EXPECT_EQ(midi.SentTo(port), (Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7})) << port;
}

TEST(Identify, JsonAndDeviceAndOnePort) {
    FakeMidi midi = Studio();
    // "synth-b" is enough to select both synth-b:in and synth-b:out: --to looks among the outputs
    // and --from among the inputs.
    const auto r = RunWith(midi, {"--json", "identify", "--to", "synth-b", "--from", "synth-b",
                                  "--device", "0x05", "--timeout", "0.2"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The device shown is the one in the reply, 0, and not the 5 that was asked for. version_text
    // is null because 21 00 00 has bytes that are not printable, and the null keeps the key in
    // place for programs that read the output.
    EXPECT_EQ(r.out, "{\"to\":\"synth-b:in\",\"from\":\"synth-b:out\",\"echo\":false,\"device\":0,"
                     "\"maker_id\":\"01\",\"maker\":\"Sequential\",\"family\":\"25 01\","
                     "\"member\":\"00 00\",\"model\":\"DSI Mopho\",\"version\":\"21 00 00\","
                     "\"version_text\":null}\n");
    // --device 0x05 takes the place of 7F in the third byte, and the other synth is not asked at
    // all.
    EXPECT_EQ(midi.SentTo("synth-b:in"), (Bytes{0xF0, 0x7E, 0x05, 0x06, 0x01, 0xF7}));
    EXPECT_TRUE(midi.SentTo("synth-a:in").empty());
}

TEST(Identify, AnEchoAloneIsNoInstrument) {
    FakeMidi midi = Studio();
    const auto r = RunWith(midi, {"identify", "--to", "loop", "--timeout", "0.2"});
    // The echo is reported on the standard output, but the command still fails, since a script
    // must not take a loop for an instrument. The error text goes to the other stream.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "to loop:in from loop:out: echo: the port sends the request back; no "
                     "instrument\n");
    EXPECT_TRUE(Has(r.err, "no instrument answered within 0.2 seconds")) << r.err;
}

TEST(Identify, BadDeviceIsAUsageError) {
    FakeMidi midi = Studio();
    // 128 is the first number that does not fit in a 7-bit MIDI data byte; 127 is the largest. It
    // is refused as a usage error (status 2) before anything is sent.
    const auto r = RunWith(midi, {"identify", "--device", "128"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(midi.sent().empty());
}

// ---- Requests files ----

TEST(RequestsFile, ReadsCommentsWaitsAndExpects) {
    const std::string text = "; a GS module\n"
                             "// two ways to comment\n"
                             "\n"
                             "F0 41 10 42 11 0C 00 00 00 00 00 74 F7 ; system\n"
                             "wait 250\n"
                             "expect 2\n"
                             "  f0 41 10 42 11 0c 00 00 00 00 00 74 f7\r\n"
                             "expect 0\n"
                             "F0 43 20 09 F7\n";
    const auto requests = cli::ParseRequestsFile(text, "gs.txt");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].line, 4u);
    EXPECT_EQ(requests[0].bytes.size(), 13u);
    EXPECT_EQ(requests[0].waitBefore.count(), 0);
    EXPECT_EQ(requests[0].expect, std::nullopt);
    EXPECT_EQ(requests[1].line, 7u);
    // The wait belongs to the next request only: this one gets the 250, and the one after it is
    // back at 0.
    EXPECT_EQ(requests[1].waitBefore.count(), 250);
    EXPECT_EQ(requests[1].expect, std::optional<std::size_t>(2));
    EXPECT_EQ(requests[2].bytes, (Bytes{0xF0, 0x43, 0x20, 0x09, 0xF7}));
    EXPECT_EQ(requests[2].waitBefore.count(), 0);
    // `expect 0` means that no count is expected, stored as nullopt and not as a 0, just as for
    // the first request, which comes before any `expect`.
    EXPECT_EQ(requests[2].expect, std::nullopt);
}

TEST(RequestsFile, ErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"F0 41 10 42 11 0C 00 00 00 00 00 74 F7\nF0 41 10 42 11 0C 00 00 00 00 00 75 F7\n",
         "f.txt:2: the request is bad (stored 75, computed 74)"},
        {"\n\nF0 41 10 42 11 0C 00\n", "f.txt:3: the request is unterminated"},
        {"F0 7E 7F 06 01 F7 F0 7E 7F 06 01 F7\n", "f.txt:1: the request must be one SysEx"},
        {"F0 7E 7F 06 01 ZZ F7\n", "f.txt:1: the request is not hex bytes"},
        {"wait soon\nF0 7E 7F 06 01 F7\n", "f.txt:1: 'wait' needs a number from 0 to 600000"},
        {"F0 7E 7F 06 01 F7\nexpect -1\n", "f.txt:2: 'expect' needs a number"},
        {"; nothing\n", "f.txt holds no request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            cli::ParseRequestsFile(c.text, "f.txt");
            // Reached only if the text was accepted without an exception, which would otherwise
            // pass unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const cli::UsageError& e) {
            // rfind from position 0 matches only at the start, so the message must begin with the
            // expected text but may go on after it.
            EXPECT_EQ(e.message.rfind(c.message, 0), 0u) << e.message;
        }
    }
}

// ---- backup ----

class Backup : public ::testing::Test {
protected:
    // GoogleTest runs this before each test. The folder's name holds the process id and the test's
    // name, so tests that run side by side don't share files.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kavrel-backup-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left the same name behind; its old files would change
        // what backup finds. Nothing happens if the folder is not there.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        midi_.SetPorts(midi::Direction::Out, {"synth:in"});
        midi_.SetPorts(midi::Direction::In, {"synth:out"});
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the text as the requests file and returns its path, the last argument of backup. The
    // stream is a temporary that closes at the end of its statement, so the text is on disk before
    // the command reads it. A second call in one test replaces the file.
    std::string Requests(const std::string& text) {
        const fs::path path = dir_ / "requests.txt";
        std::ofstream(path) << text;
        return path.string();
    }
    // Reads a file of the backup, in binary so that no byte is changed on Windows. A file that
    // can't be opened reads as empty, so comparing it with known messages fails instead of
    // throwing.
    Bytes File(const std::string& name) const {
        std::ifstream in(dir_ / "out" / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // The folder for --output. SetUp does not make it: backup has to, and a test can check that it
    // did not.
    std::string Out() const { return (dir_ / "out").string(); }
    // The requests sent to the instrument, in order.
    std::vector<Bytes> Sent() const {
        std::vector<Bytes> all;
        for (const auto& s : midi_.sent())
            all.push_back(s.bytes);
        return all;
    }

    fs::path dir_;
    // Each test has its own, since GoogleTest builds a new fixture object per TEST_F. Within a
    // test the sent messages add up over all the runs.
    FakeMidi midi_;
};

// Puts the parts end to end: for two messages that arrive in one piece, and for what a file with
// several messages should hold.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(Backup, RetriesBadRepliesReportsMissingAndResumes) {
    // The 200 bytes come as 128 from 0x100 and 72 from 0x180, since 0x100 + 128 = 0x180.
    const Bytes rq1 = RolandRq1(0x100, 200); // answered with two DT1
    const Bytes rq2 = RolandRq1(0x400, 10);  // a bad reply first, then a good one
    const Bytes rq3 = RolandRq1(0x800, 10);  // no answer until the instrument is fixed
    std::atomic<int> rq2Tries{0};
    std::atomic<bool> rq3Answered{false};
    FakeMidi* system = &midi_;
    midi_.SetResponder([&, system](const std::string&, const Bytes& m) {
        if (m == rq1) {
            system->Arrive("synth:out", Join({RolandDt1(0x100, Bytes(128, 0x11)),
                                              RolandDt1(0x180, Bytes(72, 0x22))}));
        } else if (m == rq2) {
            Bytes reply = RolandDt1(0x400, Bytes(10, 0x33));
            // Only the first try is spoiled. The byte before the closing F7 is the checksum, so
            // one flipped bit there leaves a whole message of the right length that fails the
            // check.
            if (rq2Tries++ == 0)
                reply[reply.size() - 2] ^= 0x01;
            system->Arrive("synth:out", reply);
        } else if (m == rq3 && rq3Answered) {
            system->Arrive("synth:out", RolandDt1(0x800, Bytes(10, 0x44)));
        }
    });
    // Ends with a newline, so each request becomes a line of its own in the file.
    auto hex = [](const Bytes& b) { return instrument::HexText(b.data(), b.size()) + "\n"; };
    const std::string file = Requests("expect 2\n" + hex(rq1) + "expect 1\n" + hex(rq2) + hex(rq3));
    // --retries 1 allows two tries for each request. The file has to stay last, because --resume
    // is put in just before it further down.
    const std::vector<std::string> args = {"backup",   "--to",      "synth",     "--from", "synth",
                                           "--output", Out(),       "--timeout", "0.2",    "--idle",
                                           "0.1",      "--retries", "1",         file};
    auto r = RunWith(midi_, args);
    // One missing answer is enough for status 1, though the other two requests were saved.
    EXPECT_EQ(r.status, 1) << r.err;
    // Each DT1 has 10 bytes around its data, so 200 bytes in two messages make 220, and 10 bytes
    // in one make 20. The total below is 220 + 20 = 240.
    EXPECT_TRUE(Has(r.out, "001.syx (line 2): 2 messages, 220 bytes, ok\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "002.syx (line 4): 1 message, 20 bytes, ok\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "003.syx (line 5): 0 messages, 0 bytes, missing: 1 message expected, "
                           "after 2 tries\n"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "backup: 2 of 3 requests answered, 3 messages, 240 bytes, 0 bad, 1 "
                           "missing, in " +
                               Out() + "\n"))
        << r.out;
    // rq1 is good at once; rq2 is sent again after the bad checksum, and rq3 after its silence.
    EXPECT_EQ(Sent(), (std::vector<Bytes>{rq1, rq2, rq2, rq3, rq3}));
    EXPECT_EQ(File("002.syx"), RolandDt1(0x400, Bytes(10, 0x33))) << "the bad try is replaced";
    // all.syx holds the answers in the order of the requests. The one without an answer adds
    // nothing.
    EXPECT_EQ(File("all.syx"), Join({File("001.syx"), File("002.syx")}));

    // Without --resume an earlier backup is not overwritten.
    r = RunWith(midi_, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Has(r.err, "exists; use --resume")) << r.err;
    // Still the five from the first run: the refusal comes before anything is sent.
    EXPECT_EQ(Sent().size(), 5u);

    // The responder holds this flag by reference, so the same instrument answers rq3 from now on.
    rq3Answered = true;
    auto resumed = args;
    resumed.insert(resumed.end() - 1, "--resume");
    r = RunWith(midi_, resumed);
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(Has(r.out, "001.syx (line 2): complete already (2 messages)\n")) << r.out;
    // The totals cover the whole backup and not just this run: 3 + 1 messages and 240 + 20 bytes.
    EXPECT_TRUE(Has(r.out, "backup: 3 of 3 requests answered (2 complete already), 4 messages, "
                           "260 bytes, 0 bad, 0 missing"))
        << r.out;
    EXPECT_EQ(Sent().size(), 6u) << "only the missing request is sent again";
    EXPECT_EQ(Sent().back(), rq3);
    // all.syx has to be made anew with the third answer in it; the one from the first run held
    // only two.
    EXPECT_EQ(File("all.syx"), Join({File("001.syx"), File("002.syx"), File("003.syx")}));
}

// The requests file and the folder may have any name: UTF-8 here, UTF-16 on Windows.
TEST(BackupNames, AnyCharactersInTheFileAndTheFolder) {
    TempDir dir;
    FakeMidi midi;
    midi.SetPorts(midi::Direction::Out, {"synth:in"});
    midi.SetPorts(midi::Direction::In, {"synth:out"});
    const Bytes rq1 = RolandRq1(0x100, 10);
    const Bytes dt1 = RolandDt1(0x100, Bytes(10, 0x11));
    FakeMidi* system = &midi;
    midi.SetResponder([&](const std::string&, const Bytes& m) {
        if (m == rq1)
            system->Arrive("synth:out", dt1);
    });
    // A hex escape runs on until a character that is no hex digit. Here a "g", a space, a
    // backslash or a dot follows each one, so the literals need not be split.
    const std::string requests =
        dir / "Anfr\xC3\xA4gen \xE6\x97\xA5\xE6\x9C\xAC.txt";           // Anfrägen 日本
    const std::string out = dir / "Sauvegard\xC3\xA9 \xF0\x9F\x8E\xB9"; // Sauvegardé 🎹
    ASSERT_TRUE(WriteFile(requests, instrument::HexText(rq1.data(), rq1.size()) + "\n"));
    const auto r = RunWith(midi, {"backup", "--to", "synth", "--from", "synth", "--output", out,
                                  "--timeout", "0.5", "--idle", "0.1", requests});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "backup: 1 of 1 requests answered")) << r.out;
    // The folder must be printed in the same UTF-8 bytes it was given in.
    EXPECT_TRUE(Has(r.out, " in " + out + "\n")) << r.out;
    // The full list of names also shows that no temporary file is left in the folder.
    EXPECT_EQ(Names(out), (std::vector<std::string>{"001.syx", "all.syx"}));
    const std::string reply(dt1.begin(), dt1.end());
    // With a single request both files hold the same message.
    EXPECT_EQ(ReadFile(out + kSeparator + "001.syx"), reply);
    EXPECT_EQ(ReadFile(out + kSeparator + "all.syx"), reply);
}

TEST_F(Backup, ABadRequestFileSendsNothing) {
    // The first line is good and only the second has a wrong checksum. The whole file is read
    // before the first request goes out, so not even the good one is sent, and no output folder is
    // left behind.
    const std::string file = Requests("F0 41 10 42 11 0C 00 00 00 00 00 74 F7\n"
                                      "F0 41 10 42 11 0C 00 00 00 00 00 70 F7\n");
    const auto r =
        RunWith(midi_, {"backup", "--to", "synth", "--from", "synth", "--output", Out(), file});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Has(r.err, "requests.txt:2: the request is bad (stored 70, computed 74)")) << r.err;
    EXPECT_TRUE(midi_.sent().empty());
    EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// Roland handshake messages: F0 41 00 14 cmd ... F7 (device 00, model 14).
Bytes Handshake(std::uint8_t command, const Bytes& body = {}) {
    const std::uint8_t head[] = {0xF0, 0x41, 0x00, 0x14, command};
    // Sized once and copied into: GCC 12 at -O3 takes an insert after the head for a write
    // out of bounds.
    Bytes m(std::size(head) + body.size());
    // The inner copy writes the head and returns the position after it, which is where the outer
    // copy puts the body.
    std::copy(body.begin(), body.end(), std::copy(std::begin(head), std::end(head), m.begin()));
    // The checksum covers the body alone, so a command without one (ACK, EOD, ERR, RJC) has none
    // and is 6 bytes long. A body of 6 makes 5 + 6 + 1 + 1 = 13 bytes.
    if (!body.empty())
        m.push_back(Complement(body.data(), body.size()));
    m.push_back(0xF7);
    return m;
}

TEST_F(Backup, HandshakeAcksEachDataAndStartsAgainAfterAnError) {
    const Bytes rqd = Handshake(0x41, {0x02, 0x00, 0x00, 0x00, 0x03, 0x40});
    const Bytes dat1 = Handshake(0x42, {0x02, 0x00, 0x00, 0x01, 0x02, 0x03});
    const Bytes dat2 = Handshake(0x42, {0x02, 0x01, 0x00, 0x04, 0x05, 0x06});
    const Bytes ack = Handshake(0x43), eod = Handshake(0x45), err = Handshake(0x4E);
    // First transfer: DAT, then ERR where the second DAT should be. Second: DAT, DAT, EOD.
    std::atomic<int> transfer{0}, step{0};
    FakeMidi* system = &midi_;
    midi_.SetResponder([&, system](const std::string&, const Bytes& m) {
        if (m == rqd) {
            ++transfer;
            // Acks are counted within a transfer, so the count starts again with each RQD.
            step = 0;
            system->Arrive("synth:out", dat1);
        } else if (m == ack) {
            // 1 is the ack to the first DAT and 2 the ack to the second. A third one answers EOD
            // and gets nothing back, which ends the transfer.
            const int s = ++step;
            if (s == 1)
                system->Arrive("synth:out", transfer == 1 ? err : dat2);
            else if (s == 2)
                system->Arrive("synth:out", eod);
        }
    });
    const std::string file = Requests(instrument::HexText(rqd.data(), rqd.size()) + "\n");
    const auto r = RunWith(midi_, {"backup", "--to", "synth", "--from", "synth", "--output", Out(),
                                   "--handshake", "roland", "--timeout", "0.5", file});
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    // Two DAT messages of 13 bytes each. EOD and ERR are not counted, nor is the DAT that came
    // before the error.
    EXPECT_TRUE(Has(r.out, "001.syx (line 1): 2 messages, 26 bytes, ok\n")) << r.out;
    // RQD, ACK (to DAT), ERR came: RQD again, ACK, ACK, and ACK to EOD.
    EXPECT_EQ(Sent(), (std::vector<Bytes>{rqd, ack, rqd, ack, ack, ack}));
    // dat1 arrived twice, once in each transfer, but must be saved once: the second transfer
    // starts from nothing.
    EXPECT_EQ(File("001.syx"), Join({dat1, dat2}));
    EXPECT_EQ(File("all.syx"), Join({dat1, dat2}));
}

TEST_F(Backup, HandshakeRefusedEveryTimeIsReported) {
    const Bytes rqd = Handshake(0x41, {0x02, 0x00, 0x00, 0x00, 0x03, 0x40});
    FakeMidi* system = &midi_;
    // Answers whatever it is sent with RJC, so no data ever comes.
    midi_.SetResponder([system](const std::string&, const Bytes&) {
        system->Arrive("synth:out", Handshake(0x4F));
    });
    const std::string file = Requests(instrument::HexText(rqd.data(), rqd.size()) + "\n");
    const auto r = RunWith(midi_, {"backup", "--to", "synth", "--from", "synth", "--output", Out(),
                                   "--handshake", "roland", "--retries", "0", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, "001.syx (line 1): 0 messages, 0 bytes, RJC from the instrument after "
                           "1 try\n"))
        << r.out;
    // A refusal counts as bad and not as missing, since the instrument did answer.
    EXPECT_TRUE(Has(r.out, "0 of 1 requests answered, 0 messages, 0 bytes, 1 bad, 0 missing"));
    // With --retries 0 the request goes out once, and the RJC gets no ACK.
    EXPECT_EQ(Sent(), (std::vector<Bytes>{rqd}));
}

} // namespace
} // namespace kavrel::testing
