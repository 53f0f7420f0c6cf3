// kavrel-cli convert and split, and the refusal of files that are no dump, run in-process on
// files made here.
#include "cli/Cli.h"
#include "cli_in_process.h"
#include "dump_fixtures.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace dumptest;

using Result = kavrel::testing::CliResult;
using kavrel::testing::MakeDir;
using kavrel::testing::ReadFile;
using kavrel::testing::TempDir;

Result Cli(const std::vector<std::string>& args, const std::string& input = "") {
    return kavrel::testing::RunCli(args, input);
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    ASSERT_TRUE(kavrel::testing::WriteFile(path, Text(bytes))) << path;
}

const Bytes kGs = Hex("F0 41 10 42 12 40 00 7F 00 41 F7");
const Bytes kXp = Hex("F0 41 10 6A 12 01 00 00 28 06 51 F7");
const Bytes kCut = Hex("F0 43 10 4C 00");

// The messages of the fixtures below, as raw bytes.
const Bytes kRaw = Join({kGs, kXp, kCut});

const Bytes kPng =
    Join({Hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52"), Data(2000, 9), Hex("F0 01 F7")});

} // namespace

// Each format converts to each other and back to the same messages, byte for byte; without
// --output the dump goes to standard output, and several inputs are merged in order.
TEST(CliConvert, EveryFormatToEveryFormatAndBack) {
    TempDir dir;
    WriteFile(dir / "bank.syx", Join({Hex("00"), kGs, Hex("C0 05"), kXp, Hex("F8"), kCut}));
    WriteFile(dir / "song.mid", Smf({Join({Hex("00 90 3C 40"), SysexEvent(kGs), Hex("00 80 3C 00"),
                                           SysexEvent(kXp), Hex("10 F0 04 43 10 4C 00")})}));
    ASSERT_TRUE(kavrel::testing::WriteFile(dir / "bank.txt", "; three\n" + HexText(kGs) + "\n0x" +
                                                                 HexText(kXp) + "\n" +
                                                                 HexText(kCut)));
    for (const char* input : {"bank.syx", "song.mid", "bank.txt"}) {
        for (const char* to : {"syx", "mid", "hex"}) {
            SCOPED_TRACE(std::string(input) + " to " + to);
            const std::string out = dir / (std::string("out.") + to);
            const Result r = Cli({"convert", "--to", to, "-o", out, dir / input});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out.rfind("converted 3 messages to " + out, 0), 0u) << r.out;
            const Result back = Cli({"convert", "--to", "syx", out});
            EXPECT_EQ(back.status, 0) << back.err;
            EXPECT_EQ(back.out, Text(kRaw));
        }
    }
    // Hex text on standard output; the inputs merged in order, standard input among them.
    const Result merged =
        Cli({"convert", "--to", "hex", dir / "bank.txt", "-", dir / "bank.syx"}, Text(kGs));
    EXPECT_EQ(merged.status, 0) << merged.err;
    const std::string lines = "F0 41 10 42 12 40 00 7F 00 41 F7\nF0 41 10 6A 12 01 00 00 28 06 51 "
                              "F7\nF0 43 10 4C 00\n";
    EXPECT_EQ(merged.out, lines + "F0 41 10 42 12 40 00 7F 00 41 F7\n" + lines);
    // -o - is standard output too.
    const Result dash = Cli({"convert", "--to", "hex", "-o", "-", dir / "bank.syx"});
    EXPECT_EQ(dash.out, lines);
}

// What a .syx or hex text cannot carry is left out and counted on standard error.
TEST(CliConvert, SaysWhatWasLeftOut) {
    TempDir dir;
    WriteFile(dir / "song.mid",
              Smf({Join({Hex("00 90 3C 40 00 3E 40"), SysexEvent(kGs), Hex("00 80 3C 00"),
                         Hex("00 FF 03 04 53 6F 6E 67"), F7Event(Hex("90 3C 40"))})}));
    WriteFile(dir / "bank.syx", Join({Hex("00 00"), kGs, Hex("C0 05"), Hex("F0 43 F8 10 F7")}));
    struct Case {
        const char* file;
        std::string err;
    } cases[] = {
        // Two notes on (one in running status), one note off and an escape; the meta event
        // is the file's own.
        {"song.mid", ": 4 events other than SysEx left out\n"},
        {"bank.syx", ": 4 bytes outside SysEx messages left out\nkavrel-cli: " +
                         (dir / "bank.syx") + ": 1 realtime byte inside messages left out\n"},
    };
    for (const Case& c : cases) {
        const Result r = Cli({"convert", "--to", "syx", "-o", dir / "out.syx", dir / c.file});
        EXPECT_EQ(r.status, 0) << c.file;
        EXPECT_EQ(r.err, "kavrel-cli: " + (dir / c.file) + c.err) << c.file;
    }
    // Converting a MIDI file made by convert leaves nothing out.
    ASSERT_EQ(Cli({"convert", "--to", "mid", "-o", dir / "own.mid", dir / "song.mid"}).status, 0);
    const Result own = Cli({"convert", "--to", "hex", dir / "own.mid"});
    EXPECT_EQ(own.err, "");
    EXPECT_EQ(own.out, "F0 41 10 42 12 40 00 7F 00 41 F7\n");
}

// Nothing is written to OUT when an input cannot be read, is no dump, or the format is wrong;
// OUT may be one of the inputs.
TEST(CliConvert, ErrorsLeaveTheTargetAsItWas) {
    TempDir dir;
    WriteFile(dir / "good.syx", kGs);
    WriteFile(dir / "pic.png", kPng);
    ASSERT_TRUE(kavrel::testing::WriteFile(dir / "bad.txt", "F0 41 zz\n"));
    WriteFile(dir / "out.syx", Hex("F0 7E 7F 09 01 F7"));
    const std::string out = dir / "out.syx";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"convert", "--to", "wav", "-o", out, dir / "good.syx"},
         "kavrel-cli: unknown format 'wav' (syx, mid or hex)\nTry 'kavrel-cli --help'.\n"},
        {{"convert", "-o", out, dir / "good.syx"},
         "kavrel-cli: --to is required\nTry 'kavrel-cli --help'.\n"},
        {{"convert", "--to", "mid", "-o", out, dir / "good.syx", dir / "pic.png"},
         "kavrel-cli: " + (dir / "pic.png") +
             " does not look like a SysEx dump (it looks like a PNG image)\n"},
        {{"convert", "--to", "hex", "-o", out, dir / "good.syx", dir / "bad.txt"},
         "kavrel-cli: cannot parse " + (dir / "bad.txt") +
             " (hex text): unexpected character 'z' at line 1, column 7\n"},
        {{"convert", "--to", "hex", "-o", out, dir / "missing.syx"},
         "kavrel-cli: cannot read " + (dir / "missing.syx") + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const Result r = Cli(c.args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadFile(out), Text(Hex("F0 7E 7F 09 01 F7"))) << c.err;
    }
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"bad.txt", "good.syx", "out.syx", "pic.png"}));
    // Into a folder that is not there: nothing is made.
    const std::string nowhereOut = dir / "no" + (dir / "x.syx").substr(dir.path().size());
    const Result nowhere = Cli({"convert", "--to", "syx", "-o", nowhereOut, out});
    EXPECT_EQ(nowhere.status, 2);
    EXPECT_EQ(nowhere.err.rfind("kavrel-cli: cannot write " + nowhereOut, 0), 0u) << nowhere.err;
    // A file converted into itself.
    const Result self = Cli({"convert", "--to", "hex", "-o", out, out});
    EXPECT_EQ(self.status, 0) << self.err;
    EXPECT_EQ(ReadFile(out), "F0 7E 7F 09 01 F7\n");
}

// One file per message, named by number, maker, model and command; a name taken stops the
// split before anything is written, unless --force.
TEST(CliSplit, OneFilePerMessageNamedByWhatItIs) {
    TempDir dir;
    WriteFile(dir / "bank.syx", kRaw);
    const std::string parts = dir / "parts";
    const std::string sep = parts.find('\\') != std::string::npos ? "\\" : "/";
    const std::vector<std::string> names = {"001 Roland 42 DT1.syx", "002 Roland 6A DT1.syx",
                                            "003 Yamaha.syx"};
    const Result r = Cli({"split", "--dir", parts, dir / "bank.syx"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string printed;
    for (const std::string& n : names)
        printed += parts + sep + n + "\n";
    EXPECT_EQ(r.out, printed);
    EXPECT_EQ(kavrel::testing::Names(parts), names);
    EXPECT_EQ(ReadFile(parts + sep + names[0]), Text(kGs));
    EXPECT_EQ(ReadFile(parts + sep + names[1]), Text(kXp));
    EXPECT_EQ(ReadFile(parts + sep + names[2]), Text(kCut));

    // The second message's name taken: nothing is written, the file there stays.
    kavrel::testing::RemoveAll(parts + sep + names[0]);
    WriteFile(parts + sep + names[1], Hex("F0 F7"));
    const Result taken = Cli({"split", "--dir", parts, dir / "bank.syx"});
    EXPECT_EQ(taken.status, 2);
    EXPECT_EQ(taken.err, "kavrel-cli: cannot write " + parts + sep + names[1] +
                             ": it exists (--force replaces it); nothing was written\n");
    EXPECT_EQ(taken.out, "");
    EXPECT_EQ(kavrel::testing::Names(parts), (std::vector<std::string>{names[1], names[2]}));
    EXPECT_EQ(ReadFile(parts + sep + names[1]), Text(Hex("F0 F7")));
    const Result forced = Cli({"split", "--force", "--dir", parts, dir / "bank.syx"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadFile(parts + sep + names[1]), Text(kXp));
    EXPECT_EQ(kavrel::testing::Names(parts), names);
}

// Standard input, a MIDI file, --json, and the numbers of a dump of a thousand messages.
TEST(CliSplit, StandardInputJsonAndLongDumps) {
    TempDir dir;
    const Result json =
        Cli({"--json", "split", "--dir", dir / "in", "-"}, Text(Smf({SysexEvent(kGs)})));
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("001 Roland 42 DT1.syx\",\"message\":1,\"length\":11}"),
              std::string::npos)
        << json.out;

    Bytes many;
    for (int i = 0; i < 1000; ++i)
        many.insert(many.end(), kGs.begin(), kGs.end());
    WriteFile(dir / "many.syx", many);
    const Result r = Cli({"split", "--dir", dir / "many", dir / "many.syx"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> names = kavrel::testing::Names(dir / "many");
    ASSERT_EQ(names.size(), 1000u);
    EXPECT_EQ(names.front(), "0001 Roland 42 DT1.syx");
    EXPECT_EQ(names.back(), "1000 Roland 42 DT1.syx");
}

TEST(CliSplit, Errors) {
    TempDir dir;
    WriteFile(dir / "pic.png", kPng);
    WriteFile(dir / "notes.mid", Smf({Hex("00 90 3C 40")}));
    WriteFile(dir / "file", kGs);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"split", "--dir", dir / "out", dir / "pic.png"},
         2,
         "kavrel-cli: " + (dir / "pic.png") +
             " does not look like a SysEx dump (it looks like a PNG image)\n"},
        {{"split", "--dir", dir / "out", dir / "notes.mid"},
         1,
         "kavrel-cli: " + (dir / "notes.mid") + " holds no SysEx message\n"},
        {{"split", "--dir", dir / "out", dir / "pic.png", dir / "notes.mid"},
         2,
         "kavrel-cli: split takes exactly one FILE\nTry 'kavrel-cli --help'.\n"},
    };
    for (const Case& c : cases) {
        const Result r = Cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // A DIR that is a file.
    const Result notDir = Cli({"split", "--dir", dir / "file", dir / "file"});
    EXPECT_EQ(notDir.status, 2);
    EXPECT_EQ(notDir.err.rfind("kavrel-cli: cannot write " + (dir / "file") + ": ", 0), 0u)
        << notDir.err;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"file", "notes.mid", "pic.png"}));
}

// A picture, an archive or a document is refused by every command that reads dumps, with what
// it looks like; fix writes nothing, also with --in-place.
TEST(CliNotADump, RefusedByEveryCommand) {
    TempDir dir;
    struct Kind {
        const char* name;
        Bytes bytes;
        const char* looks;
    } kinds[] = {
        {"pic.png", kPng, " (it looks like a PNG image)"},
        {"bank.zip", Join({Bytes{'P', 'K', 3, 4}, Data(300, 1), kGs}),
         " (it looks like a ZIP archive)"},
        {"manual.pdf",
         Join({Bytes{'%', 'P', 'D', 'F', '-', '1', '.', '5', '\n', 0xE2, 0xE3}, Data(300, 2)}),
         " (it looks like a PDF document)"},
        {"noise.bin", Data(3000, 3), ""},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string file = dir / k.name;
        WriteFile(file, k.bytes);
        const std::string err =
            "kavrel-cli: " + file + " does not look like a SysEx dump" + k.looks + "\n";
        const Result inspect = Cli({"inspect", file});
        EXPECT_EQ(inspect.status, 2);
        EXPECT_EQ(inspect.err, err);
        EXPECT_EQ(inspect.out, "");
        const Result fix = Cli({"fix", "-o", dir / "fixed.syx", file});
        EXPECT_EQ(fix.status, 2);
        EXPECT_EQ(fix.err, err);
        const Result inPlace = Cli({"fix", "--in-place", file});
        EXPECT_EQ(inPlace.status, 2);
        EXPECT_EQ(ReadFile(file), Text(k.bytes));
        // Standard input is judged the same.
        const Result piped = Cli({"inspect"}, Text(k.bytes));
        EXPECT_EQ(piped.err, "kavrel-cli: standard input does not look like a SysEx dump" +
                                 std::string(k.looks) + "\n");
#if KAVREL_PORT_COMMANDS
        // The file is read before any MIDI port is opened: nothing is sent.
        const Result send = Cli({"send", "--to", "nowhere", file});
        EXPECT_EQ(send.status, 2);
        EXPECT_EQ(send.err, err);
#endif
    }
    std::vector<std::string> names;
    for (const Kind& k : kinds)
        names.emplace_back(k.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.Names(), names); // no fixed.syx, no temporary file
}
