// kavrel-cli inspect, fix and checksum --method auto, run in-process on files made here.
#include "cli/Cli.h"
#include "cli_in_process.h"
#include "dump_fixtures.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace dumptest;
namespace cli = kavrel::cli;

using Result = kavrel::testing::CliResult;

// Runs the program inside the test process, with input as its standard input. The result carries
// the exit status and the two output streams as separate strings, so a test can tell a report from
// a diagnostic.
Result Cli(const std::vector<std::string>& args, const std::string& input = "") {
    return kavrel::testing::RunCli(args, input);
}

using kavrel::testing::FileIdentity;
using kavrel::testing::MakeDir;
using kavrel::testing::ReadFile;
using kavrel::testing::TempDir;

// An ASSERT in a helper returns from the helper and not from the calling test, so after a failed
// write the test goes on with the failure already recorded.
void WriteFile(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(kavrel::testing::WriteFile(path, bytes)) << path;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    WriteFile(path, Text(bytes));
}

// A path as a JSON string's contents: Windows' backslashes doubled.
std::string Json(const std::string& path) {
    // The backslash is the one character escaped here. Tests with control characters or stray
    // bytes in a name spell out the expected JSON themselves.
    std::string json;
    for (const char c : path)
        json += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return json;
}

// Messages from the makers' documented examples, and copies with a wrong checksum.
const Bytes kGs = Hex("F0 41 10 42 12 40 00 7F 00 41 F7");         // ok
// The sum runs over positions 5 to 9: 01 + 00 + 00 + 28 + 06 = 2F, and 80 - 2F = 51. The stored 50
// is therefore one too low.
const Bytes kXp30Bad = Hex("F0 41 10 6A 12 01 00 00 28 06 50 F7"); // 51 is right
// The Korg message is recognised but has no checksum to verify, so its status is none. The next
// one has a maker without a rule, so its status is unknown. Neither counts as a fault.
const Bytes kKorg = Hex("F0 42 30 00 F7");                         // no checksum
const Bytes kUnknown = Hex("F0 7D 01 02 03 F7");
const Bytes kCut = Hex("F0 41 10"); // the input ends inside it

// An Elektron sound with its 14-bit checksum and length field; `damage` is added to the
// checksum's low septet.
Bytes Elektron(std::uint8_t damage = 0) {
    // Ten header bytes, 40 data bytes, two checksum septets, two length septets and F7 make 55
    // bytes. The four zero bytes are placeholders, filled in below by their distance from the end.
    Bytes m = Join({Hex("F0 00 20 3C 06 00 53 01 01 05"), Data(40, 7), Hex("00 00 00 00 F7")});
    // The sum covers positions 10 to 49, which are the data bytes, and is cut to 14 bits so that
    // it fits two septets.
    const unsigned sum = Sum(m, 10, m.size() - 6) & 0x3FFF;
    // The length leaves out the ten header bytes: 55 - 10 = 45, stored as the septets 00 and 2D.
    const std::size_t len = m.size() - 10;
    m[m.size() - 5] = static_cast<std::uint8_t>(sum >> 7);
    // The mask after adding the damage keeps the byte below 80. Without it a low septet of 7F plus
    // 1 would become a status byte inside the message instead of a wrong checksum.
    m[m.size() - 4] = static_cast<std::uint8_t>(((sum & 0x7F) + damage) & 0x7F);
    m[m.size() - 3] = static_cast<std::uint8_t>(len >> 7);
    m[m.size() - 2] = static_cast<std::uint8_t>(len & 0x7F);
    return m;
}

// The 14-bit checksum stored in an Elektron message, as four hex digits.
std::string ChecksumHex(const Bytes& m) {
    char text[8];
    // The septets are joined into one number before printing, so 01 and 02 give 0082 and not 0102.
    // The largest value, 3FFF, still fits four digits.
    std::snprintf(text, sizeof text, "%04X", (m[m.size() - 5] << 7) | m[m.size() - 4]);
    return text;
}

// One of each status, with a program change between two dumps.
const Bytes kMixed = Join({kGs, kXp30Bad, Hex("C0 05"), kKorg, kUnknown, kCut});

// The offsets follow from the lengths: 0, then 11, then 11 + 12 = 23 plus the two program change
// bytes = 25, then 30 and 36. Those two bytes are the ones the summary counts as skipped. A line
// for model or command is left out when it is not known, while range, stored and computed print a
// dash.
TEST(CliInspect, PrintsEveryMessageAndASummary) {
    TempDir dir;
    WriteFile(dir / "bank.syx", kMixed);
    const auto r = Cli({"inspect", dir / "bank.syx"});
    // Exit status 1 means that the input was read but holds a bad or unterminated message; 2 is
    // kept for input or usage errors.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const std::string f = "file: " + (dir / "bank.syx") + "\n";
    EXPECT_EQ(r.out, f +
                         "message: 1\noffset: 0\nlength: 11\nmaker: Roland\nmodel: 42\n"
                         "command: DT1\nconvention: roland\nrange: 5..8\nstored: 41\n"
                         "computed: 41\nstatus: ok\n\n" +
                         f +
                         "message: 2\noffset: 11\nlength: 12\nmaker: Roland\nmodel: 6A\n"
                         "command: DT1\nconvention: roland\nrange: 5..9\nstored: 50\n"
                         "computed: 51\nstatus: bad\n\n" +
                         f +
                         "message: 3\noffset: 25\nlength: 5\nmaker: Korg\nconvention: korg\n"
                         "range: -\nstored: -\ncomputed: -\nstatus: none\n\n" +
                         f +
                         "message: 4\noffset: 30\nlength: 6\nmaker: Non-commercial\n"
                         "convention: -\nrange: -\nstored: -\ncomputed: -\nstatus: unknown\n"
                         "reason: no rule for Non-commercial messages\n\n" +
                         f +
                         "message: 5\noffset: 36\nlength: 3\nmaker: Roland\nconvention: -\n"
                         "range: -\nstored: -\ncomputed: -\nstatus: unterminated\n\n"
                         "summary: 5 messages, 1 ok, 1 bad, 1 none, 1 unknown, 1 unterminated, "
                         "2 bytes skipped, 0 realtime bytes dropped\n");
}

// Unlike the text form, which drops the lines for an unknown model or command, JSON keeps the keys
// and gives them null, so a reader finds the same keys in both records. The range becomes an array
// of two numbers, and the summary is an object of its own on the last line.
TEST(CliInspect, JsonHasEveryKeyAndASummaryObject) {
    TempDir dir;
    WriteFile(dir / "bank.syx", Join({kXp30Bad, kCut}));
    const auto r = Cli({"inspect", "--json", dir / "bank.syx"});
    EXPECT_EQ(r.status, 1);
    const std::string f = "{\"file\":\"" + Json(dir / "bank.syx") + "\",";
    EXPECT_EQ(
        r.out,
        f +
            "\"message\":1,\"offset\":0,\"length\":12,\"maker\":\"Roland\","
            "\"model\":\"6A\",\"command\":\"DT1\",\"convention\":\"roland\","
            "\"range\":[5,9],\"stored\":\"50\",\"computed\":\"51\","
            "\"status\":\"bad\",\"reason\":null}\n" +
            f +
            "\"message\":2,\"offset\":12,\"length\":3,\"maker\":\"Roland\","
            "\"model\":null,\"command\":null,\"convention\":null,\"range\":null,"
            "\"stored\":null,\"computed\":null,\"status\":\"unterminated\",\"reason\":null}\n" +
            f +
            "\"summary\":{\"messages\":2,\"ok\":0,\"bad\":1,\"none\":0,"
            "\"unknown\":0,\"unterminated\":1,\"skipped\":0,\"realtime\":0}}\n");
}

// Hiding messages does not change the counting: each summary still covers the whole file, and the
// shown messages keep the numbers they have in it. The good file contributes nothing but its
// summary.
TEST(CliInspect, OnlyBadShowsBadAndUnterminated) {
    TempDir dir;
    WriteFile(dir / "bank.syx", kMixed);
    WriteFile(dir / "good.syx", Join({kGs, kKorg, kUnknown}));
    const auto r = Cli({"inspect", "--only-bad", dir / "bank.syx", dir / "good.syx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("message: 2\n"), std::string::npos);
    EXPECT_NE(r.out.find("message: 5\n"), std::string::npos);
    // "status: ok" is looked for as well as the message numbers, because both files hold a good
    // message.
    for (const char* hidden : {"message: 1\n", "message: 3\n", "message: 4\n", "status: ok"})
        EXPECT_EQ(r.out.find(hidden), std::string::npos) << hidden;
    EXPECT_NE(r.out.find("\n\nsummary: 5 messages, 1 ok, 1 bad, 1 none, 1 unknown, "
                         "1 unterminated, 2 bytes skipped, 0 realtime bytes dropped\n\n"
                         "summary: 3 messages, 1 ok, 0 bad, 1 none, 1 unknown, 0 unterminated, "
                         "0 bytes skipped, 0 realtime bytes dropped\n"),
              std::string::npos)
        << r.out;

    const auto good = Cli({"inspect", "--only-bad", dir / "good.syx"});
    EXPECT_EQ(good.status, 0); // unknown and none are no faults
    EXPECT_EQ(good.out, "summary: 3 messages, 1 ok, 0 bad, 1 none, 1 unknown, 0 unterminated, "
                        "0 bytes skipped, 0 realtime bytes dropped\n");
}

TEST(CliInspect, FourteenBitChecksumsHaveFourDigits) {
    const Bytes good = Elektron();
    const Bytes bad = Elektron(1);
    // The damaged copy differs from the good one in its stored checksum alone, so both records
    // must show the same computed value. With 55 bytes the range ends at 49.
    const auto r = Cli({"inspect", "--json"}, Text(Join({good, bad})));
    EXPECT_EQ(r.status, 1);
    const std::string last = std::to_string(good.size() - 6);
    const std::string sum = ChecksumHex(good);
    EXPECT_NE(r.out.find("\"maker\":\"Elektron\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"range\":[10," + last + "],\"stored\":\"" + sum + "\",\"computed\":\"" +
                         sum + "\",\"status\":\"ok\""),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"computed\":\"" + sum + "\",\"status\":\"bad\""), std::string::npos);
}

// A fixed method applies one rule to each message regardless of its maker. For the first message,
// positions 5 to 8 hold 40 00 7F 00, which sum to BF, or 3F in seven bits; roland turns that into
// 80 - 3F = 41. Starting at 6 the sum is 7F and the result 01. xor covers positions 1 to 8 and
// gives 3E.
TEST(CliInspect, FixedMethodAppliesToEveryMessage) {
    const std::string input = Text(Join({kGs, kXp30Bad}));
    struct Case {
        std::vector<std::string> args;
        const char* first; // the first message's convention to status lines
    } cases[] = {
        // The window's rules: roland from byte 6 leaves out the address's first byte.
        {{"inspect", "--method", "roland"},
         "convention: roland\nrange: 6..8\nstored: 41\ncomputed: 01\nstatus: bad\n"},
        {{"inspect", "--method", "roland", "--start", "5"},
         "convention: roland\nrange: 5..8\nstored: 41\ncomputed: 41\nstatus: ok\n"},
        {{"inspect", "--method", "sum", "--start", "5"},
         "convention: sum\nrange: 5..8\nstored: 41\ncomputed: 3F\nstatus: bad\n"},
        {{"inspect", "--method", "xor"},
         "convention: xor\nrange: 1..8\nstored: 41\ncomputed: 3E\nstatus: bad\n"},
    };
    for (const Case& c : cases) {
        const auto r = Cli(c.args, input);
        // The convention line is expected directly after the maker line, so a model or command
        // line between them would fail the search too.
        EXPECT_NE(r.out.find(std::string("maker: Roland\n") + c.first), std::string::npos)
            << c.args.back() << "\n"
            << r.out;
        EXPECT_EQ(r.out.find("model:"), std::string::npos); // a fixed method knows no model
    }
    struct Bad {
        std::vector<std::string> args;
        const char* message;
    } bad[] = {
        {{"inspect", "--start", "5"}, "--start needs --method sum or roland"},
        {{"inspect", "--method", "auto", "--start", "5"}, "--start needs --method sum or roland"},
        {{"inspect", "--method", "xor", "--start", "5"},
         "--start cannot be used with --method xor, which always starts after F0"},
        {{"inspect", "--method", "crc"}, "unknown method 'crc' (auto, sum, roland or xor)"},
        {{"fix", "--method", "crc", "--in-place", "x"},
         "unknown method 'crc' (auto, sum, roland or xor)"},
    };
    // Wrong option combinations are refused before a report is begun: standard output stays empty,
    // although the input given here could be inspected.
    for (const Bad& b : bad) {
        const auto r = Cli(b.args, input);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kavrel-cli: " + std::string(b.message) + "\nTry 'kavrel-cli --help'.\n");
    }
}

// No FILE and a lone dash both mean standard input, and both name it as a dash in the report.
TEST(CliInspect, StandardInputAndDash) {
    const std::string input = Text(kGs);
    for (const auto& args : std::vector<std::vector<std::string>>{{"inspect"}, {"inspect", "-"}}) {
        const auto r = Cli(args, input);
        EXPECT_EQ(r.status, 0);
        // Searching backwards from position 0 can match only at the start of the output, so this
        // is a test for a prefix.
        EXPECT_EQ(r.out.rfind("file: -\nmessage: 1\noffset: 0\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("\nsummary: 1 message, 1 ok,"), std::string::npos);
    }
    // Hex text on standard input; offsets count characters.
    const auto hex = Cli({"inspect"}, "# GS reset\n" + HexText(kGs));
    // The comment line has ten characters and a line break, which puts the first digit of F0 at
    // character 11.
    EXPECT_NE(hex.out.find("offset: 11\n"), std::string::npos) << hex.out;
}

// A raw dump in a regular file is read in units by several threads; standard input is read
// in one pass. Both must print the same records in the same order, and the same summary and
// warning, also for messages that cross the units' edges.
TEST(CliInspect, FileReadInUnitsPrintsWhatOnePassPrints) {
    Bytes bank;
    // The messages are 18 to 257 bytes long, with a length that changes from one to the next, so
    // unit edges fall at varying places inside them. The loop stops once the bank has reached 5
    // MiB.
    for (std::uint32_t i = 0; bank.size() < (std::size_t{5} << 20); ++i) {
        Bytes m = Join({Hex("F0 41 10 6A 12"), Data(11 + i % 240, i), Hex("00 F7")});
        // The checksum is made right first and then spoiled in one bit for each 97th message, so
        // the bad ones are spread over the whole file and --only-bad has records to print from
        // many places.
        m = WithRolandSum(m, 5);
        if (i % 97 == 0)
            m[m.size() - 2] ^= 1;
        bank.insert(bank.end(), m.begin(), m.end());
        // Three bytes between messages give the skipped and realtime counting something to add up
        // across units.
        if (i % 1013 == 0)
            bank.insert(bank.end(), {0xF8, 0xC0, 0x05});
    }
    // One long message across several units, and a message cut off by the end.
    bank = Join({bank, Hex("F0 41 10 6A 12"), Data(std::size_t{3} << 20, 99), Hex("00 F7"), kCut});
    TempDir dir;
    const std::string path = dir / "bank.syx";
    WriteFile(path, bank);
    // Both output forms are compared, since the records of the units have to be joined in file
    // order in each.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
        std::vector<std::string> fromFile{"inspect", "--only-bad", path};
        std::vector<std::string> fromInput{"inspect", "--only-bad", "-"};
        fromFile.insert(fromFile.end(), extra.begin(), extra.end());
        fromInput.insert(fromInput.end(), extra.begin(), extra.end());
        const auto file = Cli(fromFile);
        auto input = Cli(fromInput, Text(bank));
        EXPECT_EQ(file.status, 1);
        EXPECT_EQ(input.status, 1);
        // Only the file's name differs.
        const std::string dash = extra.empty() ? "file: -\n" : "\"file\":\"-\"";
        // The file name is put in the place of the dash in the output for standard input, because
        // the two reports can be equal only when they name the same source.
        const std::string named =
            extra.empty() ? "file: " + path + "\n" : "\"file\":\"" + Json(path) + "\"";
        // The search goes on behind the inserted name, so text within the path cannot be matched
        // and replaced again.
        for (std::size_t at = input.out.find(dash); at != std::string::npos;
             at = input.out.find(dash, at + named.size()))
            input.out.replace(at, dash.size(), named);
        EXPECT_EQ(file.out, input.out);
        EXPECT_EQ(file.err, input.err);
        // This makes sure that the cut-off message at the end was reported at all. Two outputs
        // that both lacked it would still be equal.
        EXPECT_NE(file.out.find("unterminated"), std::string::npos);
    }
}

// A MIDI file's offsets are those of each SysEx event's first data byte.
// One of a thing is singular in the summary: "1 message", "1 byte", "1 realtime byte".
TEST(CliInspect, SummaryCountsUseSingularForOne) {
    struct Case {
        Bytes input;
        const char* summary;
    };
    // The realtime bytes F8 stand inside a message and are dropped before the checksum is
    // computed, so the message still counts as ok. C0 and C0 05 stand outside the messages and are
    // counted as skipped.
    const Case cases[] = {
        {Join({Hex("C0"), Hex("F0 41 10 42 12 40 00 F8 7F 00 41 F7")}),
         "summary: 1 message, 1 ok, 0 bad, 0 none, 0 unknown, 0 unterminated, 1 byte skipped, "
         "1 realtime byte dropped\n"},
        {Join({Hex("C0 05"), kGs, Hex("F0 41 10 42 12 40 00 F8 F8 7F 00 41 F7")}),
         "summary: 2 messages, 2 ok, 0 bad, 0 none, 0 unknown, 0 unterminated, 2 bytes skipped, "
         "2 realtime bytes dropped\n"},
    };
    for (const Case& c : cases) {
        // With no bad message, --only-bad leaves the summary as the whole output, which allows an
        // exact comparison.
        const auto r = Cli({"inspect", "--only-bad"}, Text(c.input));
        EXPECT_EQ(r.out, c.summary);
    }
}

TEST(CliInspect, MidiFileOffsets) {
    TempDir dir;
    // The first event's data begins at 14 + 8 + 4 + 3 = 29. It is ten bytes, as F0 belongs to the
    // event header, so the second event's data begins at 29 + 10 + 3 = 42. The reported length of
    // 12 counts the F0 again.
    const Bytes file = Smf({Join({Hex("00 90 3C 40"), SysexEvent(kGs), SysexEvent(kXp30Bad)})});
    WriteFile(dir / "song.mid", file);
    const auto r = Cli({"inspect", "--only-bad", dir / "song.mid"});
    EXPECT_EQ(r.status, 1);
    // Header 14, track header 8, note 4, first event 3 + 10, then delta, F0 and length.
    EXPECT_NE(r.out.find("message: 2\noffset: 42\nlength: 12\n"), std::string::npos) << r.out;
}

// Each kind of bad input gives a message naming the file and what is wrong; the other
// files are still inspected.
TEST(CliInspect, BadInputTable) {
    TempDir dir;
    WriteFile(dir / "good.syx", kGs);
    WriteFile(dir / "empty.syx", std::string());
    WriteFile(dir / "nof0.syx", Hex("C0 05 90 3C 40"));
    MakeDir(dir / "folder.syx");
    // The header chunk takes 14 bytes, so the track chunk starts at offset 14. It announces 16
    // bytes of data but three follow.
    WriteFile(dir / "cut.mid", Join({Chunk("MThd", Hex("00 00 00 01 00 60")),
                                     Hex("4D 54 72 6B 00 00 00 10 00 90 3C")}));
    WriteFile(dir / "stray.txt", "F0 41\n10 zz\n");
    struct Case {
        std::string file;
        int status;
        std::string err; // after "kavrel-cli: "
        const char* summary;
    } cases[] = {
        {"empty.syx", 0, dir / "empty.syx" + " holds no SysEx message", "summary: 0 messages"},
        {"nof0.syx", 2, dir / "nof0.syx" + " does not look like a SysEx dump", nullptr},
        {"folder.syx", 2, "cannot read " + (dir / "folder.syx") + ": Is a directory", nullptr},
        {"missing.syx", 2, "cannot read " + (dir / "missing.syx") + ": No such file or directory",
         nullptr},
        {"cut.mid", 2,
         "cannot parse " + (dir / "cut.mid") +
             " (MIDI file): chunk length runs past the end of the file at offset 14",
         nullptr},
        {"stray.txt", 2,
         "cannot parse " + (dir / "stray.txt") +
             " (hex text): unexpected character 'z' at line 2, column 4",
         nullptr},
    };
    for (const Case& c : cases) {
        // The faulty file is named first, so the summary of the good one proves that the run went
        // on after the error. The exit status is still that of the fault.
        const auto r = Cli({"inspect", "--only-bad", dir / c.file, dir / "good.syx"});
        EXPECT_EQ(r.status, c.status) << c.file;
        EXPECT_EQ(r.err, "kavrel-cli: " + c.err + "\n") << c.file;
        // An empty file is no error: it gets a note on standard error and a summary of zero
        // messages. Files that could not be read or were refused get no summary, which is what the
        // null pointer stands for.
        if (c.summary) {
            EXPECT_EQ(r.out.rfind(c.summary, 0), 0u) << r.out;
        }
        // The good file after it is still inspected.
        EXPECT_NE(r.out.find("summary: 1 message, 1 ok,"), std::string::npos) << c.file;
    }
#if !defined(_WIN32) // Windows has neither such a file nor permission bits
    // A file whose every read fails (memory that is not mapped).
    const auto io = Cli({"inspect", "/proc/self/mem"});
    // The file can be opened, but reading at address 0 fails, so this covers an error during
    // reading rather than at opening.
    EXPECT_EQ(io.status, 2);
    EXPECT_EQ(io.err, "kavrel-cli: cannot read /proc/self/mem: Input/output error\n");
    if (geteuid() != 0) { // permissions do not stop root
        WriteFile(dir / "secret.syx", kGs);
        // With its permission bits removed, the file exists but cannot be opened by an ordinary
        // user.
        chmod((dir / "secret.syx").c_str(), 0);
        EXPECT_EQ(Cli({"inspect", dir / "secret.syx"}).err,
                  "kavrel-cli: cannot read " + (dir / "secret.syx") + ": Permission denied\n");
    }
#endif
}

TEST(CliInspect, FileNamesReachTheTerminalEscaped) {
    TempDir dir;
    // The name holds a real escape character followed by what a terminal would take as the command
    // to clear the screen. Printed as it is, a file name could change what the user sees.
    const std::string name = dir / "a\x1B[2Jb.syx";
    const std::string shown = dir / "a\\x1B[2Jb.syx";
#if !defined(_WIN32) // Windows takes no control characters in file names
    WriteFile(name, kGs);
    EXPECT_EQ(Cli({"inspect", name}).out.rfind("file: " + shown + "\n", 0), 0u);
    EXPECT_NE(Cli({"inspect", "--json", name}).out.find("a\\u001b[2Jb.syx"), std::string::npos);
#endif
    // The missing name is tested on Windows as well, because the error message has to be escaped
    // there too and no such file needs to be made.
    EXPECT_EQ(Cli({"inspect", name + "x"}).err,
              "kavrel-cli: cannot read " + shown + "x: No such file or directory\n");
}

// The input with the byte at each offset set to the value given.
std::string Patched(Bytes input, std::vector<std::pair<std::size_t, std::uint8_t>> changes) {
    // The input was passed by value, so the caller's bytes stay as they were and can still be
    // written as the unfixed file.
    for (const auto& [at, value] : changes)
        input[at] = value;
    return Text(input);
}

// Only the checksum bytes of bad messages change, in each format.
TEST(CliFix, ChangesOnlyTheChecksumBytesInEveryFormat) {
    TempDir dir;
    const Bytes elektronBad = Elektron(3);
    const Bytes elektronGood = Elektron();
    // A header before the first F0, shorter than the messages (or it would be no dump).
    const std::size_t header = 32;
    // The good and the unknown message are there to show that fix leaves them alone. The header,
    // the program change and the realtime byte must be copied to the output although they belong
    // to no message.
    const Bytes raw =
        Join({Bytes(header, 0x00), kGs, Hex("C0 05"), kXp30Bad, Hex("F8"), elektronBad, kUnknown});
    // The second message starts at 32 + 11 + 2 = 45 and the Elektron one at 45 + 12 + 1 = 58. The
    // high septet of its checksum is the fifth byte from the end: 58 + 55 - 5 = 108.
    const std::size_t xp30 = header + 11 + 2;
    const std::size_t elektron = xp30 + 12 + 1;
    const std::size_t csHigh = elektron + elektronBad.size() - 5;

    // The bad message comes first here, followed by a good one that must be left unchanged, so the
    // report names message 1.
    const Bytes midi = Smf({Join({Hex("00 90 3C 40"), SysexEvent(kXp30Bad), SysexEvent(kGs)})});
    // Header 14, track header 8, a note 4, then delta, F0 and length: the event's data
    // (from the byte after F0) starts at 29, its checksum (position 10) at 38.
    const std::size_t midiCs = 29 + 9;

    // The line mixes spellings: a prefix, a comma, an h suffix, lower case and digits without
    // spaces. The fixed text has to keep them, since just the two digits of the checksum may be
    // replaced. The comment line takes 7 characters and "0x" two more, which puts the f at offset
    // 9.
    const std::string hex = "# bank\n0xf0, 0x41 10h 6a 12 01 00 00 28 06 50 F7\n" + HexText(kGs);
    std::string hexFixed = hex;
    // F7 is part of the search text so that the checksum is found and not some other 50, but only
    // the two digits before it are replaced.
    hexFixed.replace(hex.find("50 F7"), 2, "51");

    struct Case {
        const char* name;
        std::string input;
        std::string expected;
        std::string fixedLines;
    } cases[] = {
        {"raw.syx", Text(raw),
         Patched(raw, {{xp30 + 10, 0x51},
                       {csHigh, elektronGood[elektronGood.size() - 5]},
                       {csHigh + 1, elektronGood[elektronGood.size() - 4]}}),
         "fixed: message 2 at offset " + std::to_string(xp30) + ": 50 -> 51\n" +
             "fixed: message 3 at offset " + std::to_string(elektron) + ": " +
             ChecksumHex(elektronBad) + " -> " + ChecksumHex(elektronGood) + "\n"},
        {"song.mid", Text(midi), Patched(midi, {{midiCs, 0x51}}),
         "fixed: message 1 at offset 29: 50 -> 51\n"},
        // A hex text message starts at the first digit of its F0: the f of 0xf0.
        {"bank.txt", hex, hexFixed, "fixed: message 1 at offset 9: 50 -> 51\n"},
    };
    for (const Case& c : cases) {
        WriteFile(dir / c.name, c.input);
        const std::string out = dir / (std::string("fixed-") + c.name);
        const auto r = Cli({"fix", dir / c.name, "--output", out});
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        // The text before the summary has to equal the expected lines exactly, so a report about a
        // good or unknown message would fail as well.
        EXPECT_EQ(r.out.substr(0, r.out.find("summary:")), c.fixedLines) << c.name;
        EXPECT_EQ(ReadFile(out), c.expected) << c.name;
        EXPECT_EQ(ReadFile(dir / c.name), c.input) << c.name; // FILE itself is not written
        // Inspecting the result checks the fix by a second route. It exits with 0 even for the raw
        // file, where the unknown message remains, as that is not a fault.
        const auto again = Cli({"inspect", "--only-bad", out});
        EXPECT_EQ(again.status, 0) << c.name << again.out;
    }
    // --json: one object per fixed message, then the summary object.
    const auto json = Cli({"--json", "fix", dir / "song.mid", "-o", dir / "j.mid"});
    // The first line is compared on its own. It carries the checksum before and after the change
    // as hex strings.
    EXPECT_EQ(json.out.substr(0, json.out.find('\n')),
              "{\"file\":\"" + Json(dir / "song.mid") +
                  "\",\"message\":1,\"offset\":29,\"before\":\"50\",\"after\":\"51\"}");
}

TEST(CliFix, InPlaceKeepsPermissionsAndLinks) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows files have no permission bits, and its links are not followed";
#else
    TempDir dir;
    const std::string input = Text(Join({kGs, kXp30Bad}));
    WriteFile(dir / "bank.syx", input);
    // The mode is set explicitly so that it differs from what a newly made file would usually get.
    // Otherwise a replacement that forgot to copy the mode could go unnoticed.
    chmod((dir / "bank.syx").c_str(), 0640);
    symlink("bank.syx", (dir / "link.syx").c_str());
    const auto r = Cli({"fix", "--in-place", dir / "link.syx"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The summary describes the file as it was read, so the message that was fixed still counts as
    // bad, while the exit status is 0.
    EXPECT_EQ(r.out, "fixed: message 2 at offset 11: 50 -> 51\n"
                     "summary: 2 messages, 1 ok, 1 bad, 0 none, 0 unknown, 0 unterminated, "
                     "0 bytes skipped, 0 realtime bytes dropped\n");
    EXPECT_EQ(ReadFile(dir / "bank.syx"), Text(Join({kGs, WithRolandSum(kXp30Bad, 5)})));
    // lstat looks at the link itself and stat at the file behind it, so both are needed: one for
    // the link's survival, the other for the mode of the replaced file.
    struct stat st {};
    lstat((dir / "link.syx").c_str(), &st);
    EXPECT_TRUE(S_ISLNK(st.st_mode)); // the link is kept, the file it names replaced
    stat((dir / "bank.syx").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The listing would show a temporary file that had not been renamed or removed.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"bank.syx", "link.syx"}));
#endif
}

// --in-place replaces FILE by a new file, and only when a message was fixed.
TEST(CliFix, InPlaceRewritesOnlyWhatNeedsIt) {
    TempDir dir;
    WriteFile(dir / "bank.syx", Join({kGs, kXp30Bad}));
    const unsigned long long first = FileIdentity(dir / "bank.syx");
    // Zero would mean that no identity could be obtained, and the comparisons below would then
    // prove nothing.
    ASSERT_NE(first, 0u);
    const auto r = Cli({"fix", "--in-place", dir / "bank.syx"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "fixed: message 2 at offset 11: 50 -> 51\n"
                     "summary: 2 messages, 1 ok, 1 bad, 0 none, 0 unknown, 0 unterminated, "
                     "0 bytes skipped, 0 realtime bytes dropped\n");
    EXPECT_EQ(ReadFile(dir / "bank.syx"), Text(Join({kGs, WithRolandSum(kXp30Bad, 5)})));
    const unsigned long long fixed = FileIdentity(dir / "bank.syx");
    // A different identity with the right contents shows that a new file took the place of the old
    // one, instead of the old one being written over.
    EXPECT_NE(fixed, first);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"bank.syx"});

    // Nothing to fix: the file is not rewritten at all.
    EXPECT_EQ(Cli({"fix", "--in-place", dir / "bank.syx"}).status, 0);
    // Equal contents would not be enough here, as a rewrite would produce the same bytes. The
    // unchanged identity shows that the file was not replaced.
    EXPECT_EQ(FileIdentity(dir / "bank.syx"), fixed);
}

TEST(CliFix, UsageErrors) {
    TempDir dir;
    WriteFile(dir / "bank.syx", kXp30Bad);
    // The hard link, the path with a dot in it and, where available, the symbolic link name one
    // file in different ways. Comparing the spelling of the paths would miss them, and -o would
    // then write over its own input.
    ASSERT_TRUE(kavrel::testing::MakeHardLink(dir / "bank.syx", dir / "hard.syx"));
#if !defined(_WIN32)
    symlink("bank.syx", (dir / "soft.syx").c_str());
#endif
    const std::string file = dir / "bank.syx";
    // The text begins with the closing quote of the output name, so each case puts an opening
    // quote and its own spelling before it.
    const std::string same = "' is the same file as '" + file + "'; use --in-place to rewrite it";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // A vector is used because the symbolic link case is added afterwards, on systems where the
    // link was made.
    std::vector<Case> cases = {
        {{"fix", file}, "fix needs either --output OUT or --in-place"},
        {{"fix", "--in-place", "-o", dir / "x.syx", file},
         "fix needs either --output OUT or --in-place"},
        {{"fix", "--in-place"}, "fix takes exactly one FILE"},
        {{"fix", "--in-place", file, file}, "fix takes exactly one FILE"},
        {{"fix", "-o", dir / "x.syx", "-"}, "fix reads a FILE, not standard input"},
        {{"fix", "-o", file, file}, "'" + file + same},
        {{"fix", "-o", dir.path() + "/./bank.syx", file}, "'" + dir.path() + "/./bank.syx" + same},
        {{"fix", "-o", dir / "hard.syx", file}, "'" + (dir / "hard.syx") + same},
    };
#if !defined(_WIN32)
    cases.push_back({{"fix", "-o", dir / "soft.syx", file}, "'" + (dir / "soft.syx") + same});
#endif
    for (const Case& c : cases) {
        const auto r = Cli(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kavrel-cli: " + c.message + "\nTry 'kavrel-cli --help'.\n");
    }
    // After all refusals the bad checksum must still be there: a usage error has to be found
    // before the file is touched.
    EXPECT_EQ(ReadFile(file), Text(kXp30Bad));
#if defined(_WIN32)
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"bank.syx", "hard.syx"}));
#else
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"bank.syx", "hard.syx", "soft.syx"}));
#endif
}

// Whatever fails, the target is left as it was and no temporary file stays behind.
TEST(CliFix, FailuresLeaveTheTargetUntouched) {
    TempDir dir;
    // The input has something to fix, so a run that got as far as writing would change bytes, and
    // the comparisons at the end would notice.
    const std::string good = Text(Join({kGs, kXp30Bad}));
    WriteFile(dir / "bank.syx", good);
    WriteFile(dir / "notafolder", "x");
    WriteFile(dir / "old.syx", "previous contents");
    // A bad message, then a stray character: nothing is written.
    const std::string stray = HexText(kXp30Bad) + "\nF0 zz\n";
    WriteFile(dir / "stray.txt", stray);
    MakeDir(dir / "out");

    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"fix", dir / "bank.syx", "-o", dir / "none/fixed.syx"},
         "cannot write " + (dir / "none/fixed.syx") + ": No such file or directory"},
        {{"fix", dir / "bank.syx", "-o", dir / "notafolder/fixed.syx"},
         "cannot write " + (dir / "notafolder/fixed.syx") + ": Not a directory"},
        {{"fix", dir / "bank.syx", "-o", dir / "out"},
         "cannot write " + (dir / "out") + ": Is a directory"},
        {{"fix", dir / "missing.syx", "-o", dir / "old.syx"},
         "cannot read " + (dir / "missing.syx") + ": No such file or directory"},
        {{"fix", dir / "stray.txt", "-o", dir / "old.syx"},
         "cannot parse " + (dir / "stray.txt") +
             " (hex text): unexpected character 'z' at line 2, column 4"},
        {{"fix", "--in-place", dir / "stray.txt"},
         "cannot parse " + (dir / "stray.txt") +
             " (hex text): unexpected character 'z' at line 2, column 4"},
    };
    for (const Case& c : cases) {
        const auto r = Cli(c.args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, "kavrel-cli: " + c.err + "\n");
    }
    // The contents are checked once after the whole table, which is enough as the cases share
    // these files and none may change them.
    EXPECT_EQ(ReadFile(dir / "bank.syx"), good);
    EXPECT_EQ(ReadFile(dir / "old.syx"), "previous contents");
    EXPECT_EQ(ReadFile(dir / "stray.txt"), stray);
    EXPECT_EQ(dir.Names(),
              (std::vector<std::string>{"bank.syx", "notafolder", "old.syx", "out", "stray.txt"}));

#if !defined(_WIN32)      // a folder's permission bits
    if (geteuid() != 0) { // permissions do not stop root
        // The file itself stays writable, but a new entry cannot be made in its folder. That is
        // what makes the replacement fail.
        chmod(dir.path().c_str(), 0555);
        const auto r = Cli({"fix", "--in-place", dir / "bank.syx"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err,
                  "kavrel-cli: cannot write " + (dir / "bank.syx") + ": Permission denied\n");
        // The folder is made writable again before anything else, because otherwise its files
        // could not be removed when the test ends.
        chmod(dir.path().c_str(), 0755);
        EXPECT_EQ(ReadFile(dir / "bank.syx"), good);
    }
#endif
}

// A write that fails half-way (here: the file size limit) leaves FILE as it was.
TEST(CliFix, FailedWriteLeavesTheFileInPlace) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows sets no limit on the size of the files one program writes";
#else
    TempDir dir;
    Bytes big;
    // The file is 2000 * 12 = 24000 bytes long, well above the limit of 4096 set below, so the
    // write is cut off after some of it has succeeded.
    for (int i = 0; i < 2000; ++i)
        big = Join({big, kXp30Bad});
    WriteFile(dir / "big.syx", big);
    // By default this signal ends the process. Once it is ignored, a write beyond the limit fails
    // with an ordinary error that the program can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto r = Cli({"fix", "--in-place", dir / "big.syx"});
    // The limit is lifted directly after the run and before the checks, since it applies to the
    // whole test process and would also hit files written by later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(r.status, 2);
    // Every message bad under one rule: the warning comes before the write is tried.
    EXPECT_EQ(r.err, "kavrel-cli: warning: " + (dir / "big.syx") +
                         ": 2000 of 2000 Roland messages look wrong. That usually means the file "
                         "uses a variant Kavrel does not know.\n"
                         "kavrel-cli: cannot write " +
                         (dir / "big.syx") + ": File too large\n");
    EXPECT_EQ(ReadFile(dir / "big.syx"), Text(big));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"big.syx"});
#endif
}

// A dump of several MiB goes through every read path of the file buffer (buffered, then
// straight into the reader's chunks) and comes out with exactly its checksums changed.
TEST(CliFix, LargeFileByteForByte) {
    TempDir dir;
    // One pair in a thousand has a wrong checksum.
    const std::string bad = Text(Join({kGs, kXp30Bad}));
    // The pair is 23 bytes long, so 120000 of them make about 2.6 MiB.
    const std::string good = Text(Join({kGs, WithRolandSum(kXp30Bad, 5)}));
    std::string input;
    std::string expected;
    for (int i = 0; i < 120000; ++i) {
        // The pairs 7, 1007, 2007 and so on are bad, which makes 120. Before the first of them lie
        // 7 pairs, or 14 messages and 161 bytes, so its second message is number 16 at offset 161
        // + 11 = 172.
        input += (i % 1000 == 7) ? bad : good;
        expected += good;
    }
    WriteFile(dir / "big.syx", input);
    const auto r = Cli({"fix", dir / "big.syx", "-o", dir / "out.syx"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 121); // 120 fixed, the summary
    EXPECT_NE(r.out.find("fixed: message 16 at offset 172: 50 -> 51\n"), std::string::npos);
    // The strings are compared inside EXPECT_TRUE, so a failure does not print megabytes of data.
    EXPECT_TRUE(ReadFile(dir / "out.syx") == expected);
}

// Once output fails, the rest of the input is not read.
TEST(CliInspect, StopsReadingOnceOutputFails) {
    dumptest::RefusingBuf refuses;
    std::ostream out(&refuses);
    std::string input;
    // The input is 400000 * 11 bytes, about 4.4 million. That is far more than a reader needs to
    // fetch before the first output fails.
    for (int i = 0; i < 400000; ++i)
        input += Text(kGs);
    std::istringstream in(input);
    std::ostringstream err;
    // Run is called directly here because the test supplies its own output stream, one that
    // refuses what is written to it.
    EXPECT_EQ(cli::Run({"inspect"}, in, out, err), 2);
    EXPECT_EQ(err.str(), "kavrel-cli: cannot write output: write error\n");
    // Half of the input is a generous bound: reading in blocks may run somewhat ahead of the
    // failed output, but not to the end.
    EXPECT_LT(in.tellg(), static_cast<std::streamoff>(input.size() / 2));
}

TEST(CliChecksum, AutoRecognisesTheConvention) {
    // One line each, without the fixture's line breaks and trailing separator.
    auto oneLine = [](const Bytes& b) {
        // The trailing separator is removed before line breaks become spaces. In the other order a
        // final space could remain, and the text would not match the reported line.
        std::string s = HexText(b);
        s.pop_back();
        std::replace(s.begin(), s.end(), '\n', ' ');
        return s;
    };
    const std::string elektronBad = oneLine(Elektron(3));
    const std::string elektronFixed = oneLine(Elektron());
    // The status is 1 for a wrong checksum, an unterminated message and text that is not hex, and
    // 0 for a maker without a rule or without a checksum. The fixed line appears just where a
    // checksum could be computed. For "4G" the byte count is 1, as F0 was read before the error.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"checksum", "--method", "auto", "F0 41 10 42 12 40 00 7F 00 41 F7"},
         0,
         "line: F0 41 10 42 12 40 00 7F 00 41 F7\nmaker: Roland\nconvention: roland\n"
         "bytes: 11\nchecksum: 41\nvalid: yes\nfixed: F0 41 10 42 12 40 00 7F 00 41 F7\n"},
        // Bytes written together are patched where they stand.
        {{"checksum", "--method=auto", "--verify", "F0 41 10 6A 12 01 00 00 28 0650F7"},
         1,
         "line: F0 41 10 6A 12 01 00 00 28 0650F7\nmaker: Roland\nconvention: roland\n"
         "bytes: 12\nchecksum: 51\nvalid: no\nfixed: F0 41 10 6A 12 01 00 00 28 0651F7\n"},
        {{"checksum", "--method", "auto", "F0 42 30 00 F7"},
         0,
         "line: F0 42 30 00 F7\nmaker: Korg\nconvention: korg\nbytes: 5\nchecksum: none\n"},
        {{"checksum", "--method", "auto", "F0 7D 01 02 03 F7"},
         0,
         "line: F0 7D 01 02 03 F7\nmaker: Non-commercial\nconvention: -\nbytes: 6\n"
         "checksum: ??\n"},
        {{"checksum", "--method", "auto", "F0 41 10 42"},
         1,
         "line: F0 41 10 42\nmaker: Roland\nconvention: -\nbytes: 4\nchecksum: ??\n"},
        {{"checksum", "--method", "auto", "F0 4G F7"},
         1,
         "line: F0 4G F7\nmaker: -\nconvention: -\nbytes: 1\nchecksum: error\n"},
        {{"--json", "checksum", "--method", "auto", "F0 7D F7"},
         0,
         "{\"line\":\"F0 7D F7\",\"maker\":\"Non-commercial\",\"convention\":null,\"bytes\":3,"
         "\"checksum\":\"??\"}\n"},
    };
    for (const Case& c : cases) {
        const auto r = Cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.out, c.out) << c.args.back();
    }
    // A 14-bit checksum: both septets are written back.
    const auto r = Cli({"checksum", "--method", "auto"}, elektronBad + "\n");
    EXPECT_NE(r.out.find("\nmaker: Elektron\nconvention: "), std::string::npos) << r.out;
    // The whole fixed line is compared with the undamaged message, so the length septets and the
    // data must have come through unchanged along with both checksum septets.
    EXPECT_NE(r.out.find("checksum: " + ChecksumHex(Elektron()) +
                         "\nvalid: no\nfixed: " + elektronFixed + "\n"),
              std::string::npos)
        << r.out;
    // The automatic method finds its own range, so a start byte is refused instead of being
    // silently ignored.
    EXPECT_EQ(Cli({"checksum", "--method", "auto", "--start", "5", "F0 F7"}).err,
              "kavrel-cli: --start needs --method sum or roland\nTry 'kavrel-cli --help'.\n");
}

TEST(CliDumpHelp, InspectAndFixDescribeTheirOptions) {
    const auto top = Cli({"--help"});
    // Only key words are looked for, so the help can be reworded without breaking the test as long
    // as these topics stay in it.
    for (const char* word : {"inspect", "fix", "Check every SysEx message"})
        EXPECT_NE(top.out.find(word), std::string::npos) << word;
    const auto inspect = Cli({"inspect", "--help"});
    EXPECT_EQ(inspect.status, 0);
    for (const char* word : {"--only-bad", "--method", "--start", "--json", "FILE", "auto"})
        EXPECT_NE(inspect.out.find(word), std::string::npos) << word;
    const auto fix = Cli({"fix", "--help"});
    EXPECT_EQ(fix.status, 0);
    for (const char* word :
         {"--output", "--in-place", "--method", "FILE", "temporary", "owner", "hard links"})
        EXPECT_NE(fix.out.find(word), std::string::npos) << word;
    EXPECT_NE(Cli({"checksum", "--help"}).out.find("auto"), std::string::npos);
}

// The target of -o that cannot be replaced by a renamed file: written through or refused.
TEST(CliFix, SpecialTargetsAreWrittenNotReplaced) {
    TempDir dir;
    WriteFile(dir / "bank.syx", Join({kGs, kXp30Bad}));
    const std::string fixed = Text(Join({kGs, WithRolandSum(kXp30Bad, 5)}));
#if defined(_WIN32)
    // The null device: written, and no file of that name made.
    const auto null = Cli({"fix", "-o", "NUL", dir / "bank.syx"});
    // Success together with the unchanged listing shows that the name went to the device and did
    // not become a file in the folder.
    EXPECT_EQ(null.status, 0) << null.err;
    EXPECT_EQ(null.err, "");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"bank.syx"});
#else
    auto isCharDevice = [](const char* path) {
        // stat follows links, so this reports what the path finally leads to. A failed stat counts
        // as no device.
        struct stat st {};
        return stat(path, &st) == 0 && S_ISCHR(st.st_mode);
    };
    // A character device: written, never replaced (as root, /dev/null became a file).
    const auto null = Cli({"fix", "-o", "/dev/null", dir / "bank.syx"});
    EXPECT_EQ(null.status, 0) << null.err;
    // Renaming a finished temporary file onto the device would exit with 0 as well, so the kind of
    // the target is checked separately.
    EXPECT_TRUE(isCharDevice("/dev/null"));
    // A full device: the write fails, nothing is reported fixed.
    const auto full = Cli({"fix", "-o", "/dev/full", dir / "bank.syx"});
    EXPECT_EQ(full.status, 2);
    // The device accepts being opened and fails on writing. The fixed lines must therefore be held
    // back until the write has succeeded.
    EXPECT_EQ(full.out, "");
    EXPECT_EQ(full.err, "kavrel-cli: cannot write /dev/full: No space left on device\n");
    EXPECT_TRUE(isCharDevice("/dev/full"));

    // A dangling link: the file it names is written and the link kept.
    symlink("new.syx", (dir / "dangling.syx").c_str());
    const auto dangling = Cli({"fix", "-o", dir / "dangling.syx", dir / "bank.syx"});
    EXPECT_EQ(dangling.status, 0) << dangling.err;
    struct stat st {};
    lstat((dir / "dangling.syx").c_str(), &st);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The output lies under the name the link holds. Replacing the link itself would have left a
    // plain file called dangling.syx instead.
    EXPECT_EQ(ReadFile(dir / "new.syx"), fixed);
    // A link into another folder, relative to the link's own folder.
    MakeDir(dir / "sub");
    // Read from the link's folder, the target is sub/../sub/deep.syx. Read from the working
    // directory it would lead somewhere else, and the check below would not find the file.
    symlink("../sub/deep.syx", (dir / "sub/link.syx").c_str());
    EXPECT_EQ(Cli({"fix", "-o", dir / "sub/link.syx", dir / "bank.syx"}).status, 0);
    EXPECT_EQ(ReadFile(dir / "sub/deep.syx"), fixed);

    // A loop of links is an error, and nothing is left behind.
    symlink("loop-b", (dir / "loop-a").c_str());
    // The two links name each other, so following them never reaches a file. The program has to
    // give up with the system's error.
    symlink("loop-a", (dir / "loop-b").c_str());
    const auto loop = Cli({"fix", "-o", dir / "loop-a", dir / "bank.syx"});
    EXPECT_EQ(loop.status, 2);
    EXPECT_EQ(loop.out, "");
    EXPECT_EQ(loop.err, "kavrel-cli: cannot write " + (dir / "loop-a") +
                            ": Too many levels of symbolic links\n");
    // The listing shows the links of the loop still in place, the file made through the dangling
    // link, and no temporary file.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"bank.syx", "dangling.syx", "loop-a", "loop-b",
                                                     "new.syx", "sub"}));
#endif
}

TEST(CliFix, InPlaceKeepsOwnerAndGroup) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows files have no POSIX owner and group";
#else
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another owner";
    TempDir dir;
    WriteFile(dir / "bank.syx", Join({kGs, kXp30Bad}));
    // A new file made by root belongs to root, so the owner and group must be handed over
    // explicitly. Giving the file a different owner first is what makes a missing step visible.
    ASSERT_EQ(chown((dir / "bank.syx").c_str(), 65534, 65534), 0); // nobody:nogroup
    chmod((dir / "bank.syx").c_str(), 0640);
    const auto r = Cli({"fix", "--in-place", dir / "bank.syx"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The empty error output shows that the owner could be kept without a complaint.
    EXPECT_EQ(r.err, "");
    struct stat st {};
    stat((dir / "bank.syx").c_str(), &st);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(dir / "bank.syx"), Text(Join({kGs, WithRolandSum(kXp30Bad, 5)})));
#endif
}

// The fixed lines tell only what was written.
TEST(CliFix, ReportsOnlyWhatWasWritten) {
    TempDir dir;
    // A bad message, then a stray character: nothing is written, nothing reported fixed.
    WriteFile(dir / "stray.txt", HexText(kXp30Bad) + "\nF0 zz\n");
    // out.txt does not exist before this run, and the listing at the end of the test shows that it
    // was not made either.
    const auto stray = Cli({"fix", "-o", dir / "out.txt", dir / "stray.txt"});
    EXPECT_EQ(stray.status, 2);
    EXPECT_EQ(stray.out, "");

    // Output that cannot be written: FILE is left as it was (exit 2 means nothing written).
    const std::string input = Text(Join({kGs, kXp30Bad}));
    WriteFile(dir / "bank.syx", input);
    dumptest::RefusingBuf refuses;
    std::ostream out(&refuses);
    std::istringstream in;
    std::ostringstream err;
    // The report has to be accepted by the output before the file is replaced. If the replacement
    // came first, status 2 would be returned for a file that had already been changed.
    EXPECT_EQ(cli::Run({"fix", "--in-place", dir / "bank.syx"}, in, out, err), 2);
    EXPECT_EQ(err.str(), "kavrel-cli: cannot write output: write error\n");
    EXPECT_EQ(ReadFile(dir / "bank.syx"), input);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"bank.syx", "stray.txt"}));
}

TEST(CliFix, TemporaryNameFitsTheLongestName) {
    TempDir dir;
    // Common file systems allow 255 bytes for a name, which leaves six here. A temporary name made
    // by adding a longer suffix to the full name would be refused.
    const std::string name = std::string(245, 'b') + ".syx"; // 249 bytes
    WriteFile(dir / name, Join({kGs, kXp30Bad}));
    const auto r = Cli({"fix", "--in-place", dir / name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / name), Text(Join({kGs, WithRolandSum(kXp30Bad, 5)})));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{name});
}

TEST(CliInspect, NamesThatAreNotUtf8) {
    TempDir dir;
    // FF and FE cannot occur in UTF-8, so JSON, which must be valid text, shows a replacement
    // character for each, while plain output shows their hex values. C2 85 is valid UTF-8 but a
    // control character, so it is escaped in both; the letter after it is printed as it is.
    const std::string stray = dir / "a\xFF\xFE.syx";      // Latin-1 or UTF-16 bytes
    const std::string c1 = dir / "b\xC2\x85\xC3\xA9.syx"; // NEL, then é
    WriteFile(stray, kGs);
    WriteFile(c1, kGs);
    const auto json = Cli({"--json", "inspect", stray, c1});
    EXPECT_NE(json.out.find("\"file\":\"" + Json(dir / "a") + "\\ufffd\\ufffd.syx\""),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"file\":\"" + Json(dir / "b") + "\\u0085\xC3\xA9.syx\""),
              std::string::npos)
        << json.out;
    // One raw byte of this kind would make the whole JSON output invalid UTF-8.
    EXPECT_EQ(json.out.find('\xFF'), std::string::npos);
    const auto plain = Cli({"inspect", stray, c1});
    EXPECT_NE(plain.out.find("file: " + (dir / "a") + "\\xFF\\xFE.syx\n"), std::string::npos);
    EXPECT_NE(plain.out.find("file: " + (dir / "b") + "\\xC2\\x85\xC3\xA9.syx\n"),
              std::string::npos);
    // The literal is split in two because a hex escape takes as many digits as follow: without the
    // break, the 2 would become part of 9B. The two bytes encode a control character that some
    // terminals take as the start of a command.
    const auto missing = Cli({"inspect", dir / "c\xC2\x9B"
                                               "2J.syx"});
    EXPECT_EQ(missing.err, "kavrel-cli: cannot read " + (dir / "c") +
                               "\\xC2\\x9B2J.syx: No such file or directory\n");
}

TEST(CliInspect, StartByteOptions) {
    TempDir dir;
    WriteFile(dir / "bank.syx", Join({kGs, kXp30Bad}));
    WriteFile(dir / "empty.txt", "; nothing here yet\n");
    const std::string bank = dir / "bank.syx";
    // This run serves as the reference: blanks and tabs around the number must give the same
    // status and output as the plain 5.
    const auto five = Cli({"inspect", "--method", "roland", "--start", "5", bank});
    for (const char* text : {" 5", "5 ", "\t5\t"}) {
        const auto r = Cli({"inspect", "--method", "roland", "--start", text, bank});
        EXPECT_EQ(r.status, five.status) << '\'' << text << '\'';
        EXPECT_EQ(r.out, five.out) << '\'' << text << '\'';
        EXPECT_EQ(r.err, "");
    }
    const std::vector<std::vector<std::string>> negatives = {
        {"inspect", "--method", "sum", "--start", "-3", bank},
        {"fix", "--method", "sum", "--start", "-3", "--in-place", bank},
    };
    // The value begins with a dash and must still be taken as the argument of --start, not as
    // another option. Both commands give the same message.
    for (const auto& args : negatives) {
        const auto negative = Cli(args);
        EXPECT_EQ(negative.status, 2) << args[0];
        EXPECT_EQ(negative.err, "kavrel-cli: --start must be 0 or more, not -3\n"
                                "Try 'kavrel-cli --help'.\n");
    }
    // A start beyond every message: said once per file.
    const auto beyond = Cli({"inspect", "--method", "roland", "--start", "200", bank});
    // The bank holds a message with a wrong checksum, yet the status is 0: the range starts behind
    // its end, so nothing was computed that could be wrong. The note on standard error keeps this
    // from being taken for a clean result.
    EXPECT_EQ(beyond.status, 0);
    EXPECT_EQ(beyond.err, "kavrel-cli: " + bank +
                              " has no message long enough for start byte 200: no checksum was "
                              "checked\n");
    // No message at all: a note and exit 0 from inspect and fix alike.
    const std::string note = "kavrel-cli: " + (dir / "empty.txt") + " holds no SysEx message\n";
    const auto inspect = Cli({"inspect", dir / "empty.txt"});
    EXPECT_EQ(inspect.status, 0);
    EXPECT_EQ(inspect.err, note);
    const auto fix = Cli({"fix", "-o", dir / "out.txt", dir / "empty.txt"});
    EXPECT_EQ(fix.status, 0);
    EXPECT_EQ(fix.err, note);
    // With no message to fix, the output is still written, as an exact copy of the input.
    EXPECT_EQ(ReadFile(dir / "out.txt"), "; nothing here yet\n");
    // A MIDI file with bytes after its end: read, with a note.
    WriteFile(dir / "song.mid", Join({Smf({SysexEvent(kGs)}), Hex("00 00 00")}));
    const auto song = Cli({"inspect", "--only-bad", dir / "song.mid"});
    // The surplus bytes do not affect the status, as the chunks before them are complete.
    EXPECT_EQ(song.status, 0);
    EXPECT_EQ(song.err, "kavrel-cli: " + (dir / "song.mid") +
                            " 3 bytes after the end of the MIDI file were ignored\n");
}

} // namespace

// A bank in which most messages of one rule are bad: fix still fixes, but warns first.
TEST(CliFix, WarnsWhenMostMessagesOfARuleAreBad) {
    TempDir dir;
    Bytes bank;
    for (int i = 0; i < 10; ++i) {
        // Summed from the bank byte on, as a variant of the Behringer Wave rule would have it.
        Bytes m = Join({Hex("F0 00 20 32 00 01 39 00 74 06 01"),
                        Bytes{static_cast<std::uint8_t>(i), 0x00}, Data(20, 3), Hex("00 F7")});
        // The sum runs from position 10 to 32, the last data byte of a 35-byte message, and is
        // stored right before F7. It is consistent in itself but disagrees with the built-in rule,
        // which is how a file of an unfamiliar variant would look.
        m[m.size() - 2] = static_cast<std::uint8_t>(Sum(m, 10, m.size() - 3) & 0x7F);
        bank = Join({bank, m});
    }
    WriteFile(dir / "wave.syx", bank);
    const auto inspect = Cli({"inspect", "--only-bad", dir / "wave.syx"});
    const std::string warning = "kavrel-cli: warning: " + (dir / "wave.syx") +
                                ": 10 of 10 Behringer Wave messages look wrong. That usually "
                                "means the file uses a variant Kavrel does not know.\n";
    EXPECT_EQ(inspect.status, 1);
    EXPECT_EQ(inspect.err, warning);
    const auto fix = Cli({"fix", "-o", dir / "fixed.syx", dir / "wave.syx"});
    // The warning does not stop the fix or change its status. The user is told about the doubt and
    // keeps the input, since the result goes to another file.
    EXPECT_EQ(fix.status, 0);
    EXPECT_EQ(fix.err, warning);
    // Inspecting the result gives 0, so the checksums that fix wrote satisfy the same rule that
    // inspect applies.
    EXPECT_EQ(Cli({"inspect", dir / "fixed.syx"}).status, 0);
}

TEST(CliInspect, UnknownMessagesSayWhy) {
    TempDir dir;
    // The first message is 7 bytes from a maker without a rule. The second announces a byte count
    // of 00 05, or 5, but holds three data bytes before its checksum. Six header bytes, five data
    // bytes, the checksum and F7 would make 13, while the message has 11.
    WriteFile(dir / "casio.syx", Hex("F0 44 00 00 70 31 F7 F0 43 00 09 00 05 01 02 03 7A F7"));
    const auto r = Cli({"inspect", "--json", dir / "casio.syx"});
    // Unknown messages are not faults, so the status stays 0. The reason tells a missing rule
    // apart from a message that does not fit its maker's rule.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\"status\":\"unknown\",\"reason\":\"no rule for Casio messages\"}"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"reason\":\"Yamaha byte count 5 disagrees with the length 11\"}"),
              std::string::npos)
        << r.out;
}
