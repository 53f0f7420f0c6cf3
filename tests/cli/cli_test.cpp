// Runs the real kavrel-cli and checks its exact output and exit status.
#include "child_process.h"
#include "dump_fixtures.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using kavrel::testing::ProcessOptions;
using kavrel::testing::ProcessResult;
using kavrel::testing::ReadFile;
using kavrel::testing::TempDir;
using kavrel::testing::Words;
using kavrel::testing::WriteFile;

ProcessResult CliArgs(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
    return kavrel::testing::RunProcess(KAVREL_CLI_PATH, args, options);
}

// args split at spaces; standard input holds `input`.
ProcessResult Cli(const std::string& args, const std::string& input = "") {
    ProcessOptions options;
    options.input = input;
    return CliArgs(Words(args), options);
}

// The same with standard error in the output, as 2>&1 would have it.
ProcessResult CliMerged(const std::vector<std::string>& args, const ProcessOptions& given = {}) {
    ProcessOptions options = given;
    options.mergeError = true;
    return CliArgs(args, options);
}

// 300 is 2 * 128 + 44, which gives msb 2 and lsb 44. binary-16 splits the value into the 8-bit
// halves 01 and 2C, binary-14 into the 7-bit halves 02 and 2C. Note 44 is Ab2 because note 0 is
// C-1: 44 = 3 * 12 + 8.
TEST(Cli, ValuePrintsEveryNotation) {
    const auto r = Cli("value 300");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "decimal: 300\n"
                     "hex: 12C\n"
                     "msb: 2\n"
                     "lsb: 44\n"
                     "hex-msb: 02\n"
                     "hex-lsb: 2C\n"
                     "character-code: 44\n"
                     "binary-16: 0000:0001 - 0010:1100\n"
                     "binary-14: 0000:0010 - 0010:1100\n"
                     "note: Ab2\n"
                     "note-number: 44\n"
                     "red: character note\n");
}

TEST(Cli, ValueAcceptsEveryIntegerForm) {
    for (const char* text : {"44", "+44", "$2C", "x2C", "0x2C", "0X2c"}) {
        const auto r = CliArgs({"value", text});
        EXPECT_EQ(r.status, 0) << text;
        EXPECT_EQ(r.out.substr(0, 20), "decimal: 44\nhex: 2C\n") << text;
    }
    const auto neg = Cli("value -5");
    EXPECT_EQ(neg.status, 0);
    EXPECT_NE(neg.out.find("hex: FFFFFFFB\n"), std::string::npos);
    EXPECT_NE(neg.out.find("red: none\n"), std::string::npos);
    EXPECT_NE(Cli("value 65535").out.find("red: midi14 character note\n"), std::string::npos);
}

TEST(Cli, InvalidNumberIsExitTwoWithTheConversionError) {
    const auto r = CliMerged({"value", "0xG1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "'0xG1' is not a valid integer value\n");
    EXPECT_EQ(CliMerged(Words("checksum --start abc F0 F7")).out,
              "'abc' is not a valid integer value\n");
}

// With neither --method nor --start the maker's own convention decides: the GS reset of the
// examples is right. The main window's Roland method from byte 6 is still there on request.
TEST(Cli, ChecksumOfACompleteMessage) {
    const auto r = Cli("checksum F0 41 10 42 12 40 00 7F 00 41 F7");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "line: F0 41 10 42 12 40 00 7F 00 41 F7\n"
                     "maker: Roland\n"
                     "convention: roland\n"
                     "bytes: 11\n"
                     "checksum: 41\n"
                     "valid: yes\n"
                     "fixed: F0 41 10 42 12 40 00 7F 00 41 F7\n");
    EXPECT_EQ(Cli("--verify checksum F0 41 10 42 12 40 00 7F 00 41 F7").status, 0);
    const auto window = Cli("checksum --method roland --start 6 F0 41 10 42 12 40 00 7F 00 41 F7");
    EXPECT_EQ(window.status, 0);
    EXPECT_EQ(window.out, "line: F0 41 10 42 12 40 00 7F 00 41 F7\n"
                          "bytes: 11\n"
                          "checksum: 01\n"
                          "valid: no\n"
                          "fixed: F0 41 10 42 12 40 00 7F 00 01 F7\n");
    EXPECT_EQ(Cli("checksum --method roland F0 41 10 42 12 40 00 7F 00 41 F7").out, window.out);
    const auto v = CliArgs({"checksum", "--start", "5", "f0 41 10 42 12 40 00 7f 00 41 f7"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "line: F0 41 10 42 12 40 00 7F 00 41 F7\n"
                     "bytes: 11\n"
                     "checksum: 41\n"
                     "valid: yes\n"
                     "fixed: F0 41 10 42 12 40 00 7F 00 41 F7\n");
}

TEST(Cli, MethodsAndVerify) {
    // From index 6 the bytes before the checksum add up to 284, or 28 modulo 128, which is 1C for
    // sum. Its complement 128 - 28 = 100 is 64 hex, the byte the message carries. XOR over the
    // bytes after F0 up to the checksum gives 3F.
    const std::string msg = " F0 41 7F 00 10 11 3A 2A 1A 0A 3D 2D 1D 0D 64 F7";
    EXPECT_NE(Cli("checksum --method sum" + msg).out.find("checksum: 1C\n"), std::string::npos);
    EXPECT_NE(Cli("checksum --method=xor" + msg).out.find("checksum: 3F\n"), std::string::npos);
    EXPECT_EQ(Cli("--verify checksum" + msg).status, 0); // its own checksum 64 is right
    // sum expects 1C but finds 64. Only --verify turns that into status 1; the same command
    // without it, on the next line, ends with 0.
    EXPECT_EQ(Cli("--verify checksum --method sum" + msg).status, 1);
    EXPECT_EQ(Cli("checksum --method sum" + msg).status, 0);
}

TEST(Cli, IncompleteAndBadLines) {
    const auto lone = Cli("checksum --method roland F0 4 F7");
    EXPECT_EQ(lone.status, 1);
    EXPECT_EQ(lone.out, "line: F0 4 F7\nbytes: 1\nchecksum: ??\n");
    const auto bad = Cli("checksum --method roland F0 41 F7G");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "line: F0 41 F7G\nbytes: 3\nchecksum: error\n");
    // This message is complete but too short: the roland method starts at index 6, and there are
    // only three bytes.
    EXPECT_EQ(Cli("checksum --method roland F0 41 F7").out,
              "line: F0 41 F7\nbytes: 3\nchecksum: ??\n");
}

TEST(Cli, UsageErrorsExitTwo) {
    for (const char* args :
         {"", "frobnicate", "value", "value 1 2", "checksum --method crc F0",
          "checksum --method xor --start 3 F0 F7", "checksum --start", "--bogus value 1"}) {
        EXPECT_EQ(Cli(args).status, 2) << args;
    }
    const auto help = Cli("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("checksum"), std::string::npos);
    const auto version = Cli("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("kavrel-cli ", 0), 0u);
}

TEST(Cli, StandardInputLinesWithABlankLineBetween) {
    // The wrong checksum of the first message would leave the status at 0, because --verify is not
    // given. In text form an empty line stands between the two reports.
    const auto r = Cli("checksum --start 5", "F0 41 10 42 12 40 00 7F 00 00 F7\n\nF0 41\n");
    EXPECT_EQ(r.status, 1); // the second line is incomplete
    EXPECT_EQ(r.out, "line: F0 41 10 42 12 40 00 7F 00 00 F7\n"
                     "bytes: 11\n"
                     "checksum: 41\n"
                     "valid: no\n"
                     "fixed: F0 41 10 42 12 40 00 7F 00 41 F7\n"
                     "\n"
                     "line: F0 41\n"
                     "bytes: 2\n"
                     "checksum: ??\n");
}

TEST(Cli, JsonObjects) {
    EXPECT_EQ(Cli("--json checksum --start 5 F0 41 10 42 12 40 00 7F 00 41 F7").out,
              "{\"line\":\"F0 41 10 42 12 40 00 7F 00 41 F7\",\"bytes\":11,\"checksum\":\"41\","
              "\"valid\":true,\"fixed\":\"F0 41 10 42 12 40 00 7F 00 41 F7\"}\n");
    EXPECT_EQ(Cli("value 16384 --json").out,
              "{\"decimal\":16384,\"hex\":\"4000\",\"msb\":0,\"lsb\":0,\"hex-msb\":\"00\","
              "\"hex-lsb\":\"00\",\"character-code\":0,\"binary-16\":\"0100:0000 - 0000:0000\","
              "\"binary-14\":\"0000:0000 - 0000:0000\",\"note\":\"C-1\",\"note-number\":0,"
              "\"red\":[\"midi14\",\"character\",\"note\"]}\n");
    // A quote and a backslash reach the program as they are, also through a Windows
    // command line.
    EXPECT_EQ(CliArgs({"--json", "checksum", "--method", "roland", "\"F0\\"}).out,
              "{\"line\":\"\\\"F0\\\\\",\"bytes\":0,\"checksum\":\"error\"}\n");
}

// Output that cannot be written: a full device, or no standard output at all.
TEST(Cli, UnwritableOutputIsExitTwo) {
#if !defined(_WIN32) // Windows has no device that is always full
    ProcessOptions full;
    full.outputFile = "/dev/full";
    const auto onFull = CliArgs({"value", "300"}, full);
    EXPECT_EQ(onFull.status, 2);
    EXPECT_EQ(onFull.err, "kavrel-cli: cannot write output: No space left on device\n");
#endif
    ProcessOptions none;
    none.closedOutput = true;
    const auto closed = CliArgs(Words("checksum F0 41 10 42 12 40 00 7F 00 41 F7"), none);
    EXPECT_EQ(closed.status, 2);
    EXPECT_EQ(closed.err, "kavrel-cli: cannot write output: Bad file descriptor\n");
}

// With SIGPIPE ignored (on Windows there is none), a reader that stops early ends the run
// with an error, not at the end of the input with success.
TEST(Cli, ClosedPipeWithSigpipeIgnored) {
    std::string lines;
    for (int i = 0; i < 200000; ++i)
        lines += "F0 41 10 42 12 40 00 7F 00 41 F7\n";
    ProcessOptions options;
    options.input = lines;
    options.readOutputMyself = true;
    options.keepSigpipeIgnored = true;
    kavrel::testing::Process cli(KAVREL_CLI_PATH, {"checksum"}, options);
    EXPECT_NE(cli.ReadOutput(64), "");
    cli.CloseOutput();
    const auto r = cli.Wait();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kavrel-cli: cannot write output: Broken pipe\n");
}

TEST(Cli, UnreadableInputIsExitTwo) {
#if !defined(_WIN32) // a folder cannot be standard input on Windows
    ProcessOptions folder;
    folder.inputFile = "/";
    const auto dir = CliMerged({"checksum"}, folder);
    EXPECT_EQ(dir.status, 2);
    EXPECT_EQ(dir.out, "kavrel-cli: cannot read standard input: Is a directory\n");
#endif
    ProcessOptions none;
    none.closedInput = true;
    const auto closed = CliMerged({"checksum"}, none);
    EXPECT_EQ(closed.status, 2);
    EXPECT_EQ(closed.out, "kavrel-cli: cannot read standard input: Bad file descriptor\n");
}

TEST(Cli, ControlCharactersReachTheTerminalEscaped) {
    const auto line = Cli("checksum --method roland", "F0 \x1B[2J 41 \x07"
                                                      "F7\n");
    EXPECT_EQ(line.status, 1);
    EXPECT_EQ(line.out, "line: F0 \\x1B[2J 41 \\x07F7\nbytes: 1\nchecksum: error\n");
    const auto error = CliMerged({"value", "\x1B]0;x\x07"});
    EXPECT_EQ(error.status, 2);
    EXPECT_EQ(error.out, "'\\x1B]0;x\\x07' is not a valid integer value\n");
}

// A line larger than the memory allowed: a clear message, never an abort or a silent exit.
TEST(Cli, OutOfMemoryIsExitTwo) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit allows";
#elif defined(_WIN32)
    GTEST_SKIP() << "Windows sets no address space limit on one program";
#else
    ProcessOptions options;
    options.addressSpaceLimit = 60000LL * 1024;
    options.input = "F0 " + std::string(100000000, '1');
    const auto r = CliMerged({"checksum"}, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "kavrel-cli: out of memory\n");
#endif
}

const std::string kGs("\xF0\x41\x10\x42\x12\x40\x00\x7F\x00\x41\xF7", 11);
const std::string kGsBad("\xF0\x41\x10\x42\x12\x40\x00\x7F\x00\x40\xF7", 11); // 41 is right

// inspect through the real executable: a raw dump on a pipe, a bad file among good ones.
TEST(Cli, InspectExitStatuses) {
    const auto ok = Cli("inspect --only-bad", kGs);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "summary: 1 message, 1 ok, 0 bad, 0 none, 0 unknown, 0 unterminated, "
                      "0 bytes skipped, 0 realtime bytes dropped\n");
    // The same message with a wrong checksum, as hex text.
    const auto bad = Cli("--json inspect --only-bad", "F0 41 10 42 12 40 00 7F 00 40 F7\n");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out.find("\"status\":\"bad\""), bad.out.rfind("\"status\":\"bad\""));
    EXPECT_NE(bad.out.find("\"status\":\"bad\""), std::string::npos);
    ProcessOptions input;
    input.input = kGs;
    const auto missing = CliMerged({"inspect", "--only-bad", "/nonexistent.syx", "-"}, input);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out.rfind("kavrel-cli: cannot read /nonexistent.syx: No such file or "
                                "directory\nsummary: 1 message, 1 ok,",
                                0),
              0u)
        << missing.out;
}

TEST(Cli, FixWritesTheCopyAndKeepsTheInput) {
    TempDir dir;
    WriteFile(dir / "in.syx", kGsBad);
    ProcessOptions here;
    here.workDir = dir.path();
    const auto r = CliArgs({"fix", "--output", "out.syx", "in.syx"}, here);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "fixed: message 1 at offset 0: 40 -> 41\n"
                     "summary: 1 message, 0 ok, 1 bad, 0 none, 0 unknown, 0 unterminated, "
                     "0 bytes skipped, 0 realtime bytes dropped\n");
    EXPECT_EQ(ReadFile(dir / "out.syx"), kGs);
    EXPECT_EQ(ReadFile(dir / "in.syx"), kGsBad);
    const auto same = CliMerged({"fix", "-o", "in.syx", "in.syx"}, here);
    EXPECT_EQ(same.status, 2);
    EXPECT_EQ(same.out, "kavrel-cli: 'in.syx' is the same file as 'in.syx'; use --in-place to "
                        "rewrite it\nTry 'kavrel-cli --help'.\n");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.syx", "out.syx"}));
}

// A dump whose data and gaps are full of the bytes a text mode would change (LF, CR, and
// Ctrl+Z, which ends text input on Windows): fix changes the checksum bytes and nothing else,
// and standard input is read to its end.
TEST(Cli, FixOfABinaryDumpChangesOnlyTheChecksums) {
    using dumptest::Bytes;
    using dumptest::Hex;
    using dumptest::Join;
    Bytes input;
    Bytes expected;
    std::vector<std::size_t> changed;
    for (std::uint8_t i = 0; i < 64; ++i) {
        const Bytes gap = Hex("0A 1A 0D 0A 0D 1A");
        Bytes m = Join({Hex("F0 41 10 42 12 0A 1A 0D 0A 1A"), Bytes{i, 0x0D, 0x0A}, Hex("00 F7")});
        const Bytes right = dumptest::WithRolandSum(m, 5);
        m[m.size() - 2] = static_cast<std::uint8_t>(right[right.size() - 2] ^ (i % 2 ? 0x01 : 0));
        if (i % 2)
            changed.push_back(input.size() + gap.size() + m.size() - 2);
        input = Join({input, gap, m});
        expected = Join({expected, gap, right});
    }
    ASSERT_EQ(changed.size(), 32u);
    TempDir dir;
    WriteFile(dir / "bank.syx", dumptest::Text(input));
    const auto r = CliArgs({"fix", "-o", dir / "fixed.syx", dir / "bank.syx"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("fixed: message 2 at offset 27: ", 0), 0u) << r.out;
    const std::string fixed = ReadFile(dir / "fixed.syx");
    ASSERT_EQ(fixed.size(), input.size());
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < fixed.size(); ++i) {
        if (static_cast<std::uint8_t>(fixed[i]) != input[i])
            differ.push_back(i);
    }
    EXPECT_EQ(differ, changed);
    EXPECT_EQ(fixed, dumptest::Text(expected));

    const auto piped = Cli("inspect", dumptest::Text(input));
    EXPECT_EQ(piped.status, 1);
    EXPECT_NE(piped.out.find("summary: 64 messages, 32 ok, 32 bad, 0 none, 0 unknown, "
                             "0 unterminated, 384 bytes skipped, 0 realtime bytes dropped\n"),
              std::string::npos)
        << piped.out;
}

// --in-place replaces FILE (on Windows too, where an open file cannot be replaced), under
// names with any characters and in paths longer than 260 characters.
TEST(Cli, FixInPlaceOfAnyNameAndLength) {
    TempDir dir;
    std::string deep = dir / std::string(120, 'd');
    ASSERT_TRUE(kavrel::testing::MakeDir(deep));
    deep += kavrel::testing::kSeparator + std::string(120, 'e');
    ASSERT_TRUE(kavrel::testing::MakeDir(deep));
    const std::string bank = kGs + kGsBad;
    const std::string fixed = kGs + kGs;
    const std::string names[] = {
        dir / "in-place.syx",
        dir / "B\xC3\xA4nk \xC3\xB1 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB9.syx", // Bänk ñ 日本 🎹
        deep + kavrel::testing::kSeparator + std::string(60, 'f') + ".syx",
    };
    ASSERT_GT(names[2].size(), 300u);
    for (const std::string& name : names) {
        ASSERT_TRUE(WriteFile(name, bank)) << name;
        const auto inspect = CliArgs({"inspect", "--only-bad", name});
        EXPECT_EQ(inspect.status, 1) << name;
        EXPECT_EQ(inspect.out.rfind("file: " + name + "\nmessage: 2\noffset: 11\n", 0), 0u)
            << inspect.out;
        const auto r = CliArgs({"fix", "--in-place", name});
        EXPECT_EQ(r.status, 0) << name << '\n' << r.err;
        EXPECT_EQ(r.out.rfind("fixed: message 2 at offset 11: 40 -> 41\n", 0), 0u) << r.out;
        EXPECT_EQ(ReadFile(name), fixed) << name;
        const auto copy = CliArgs({"fix", "-o", name + ".fixed", name});
        EXPECT_EQ(copy.status, 0) << name << '\n' << copy.err;
        EXPECT_EQ(ReadFile(name + ".fixed"), fixed) << name;
    }
    EXPECT_EQ(kavrel::testing::Names(deep),
              (std::vector<std::string>{std::string(60, 'f') + ".syx",
                                        std::string(60, 'f') + ".syx.fixed"}));
    EXPECT_EQ(dir.Names().size(), 5u); // the two files of each short name, the folder
}

// A path from the root of the current drive: with `/` (not an option on Windows either) and,
// on Windows, with `\`.
TEST(Cli, PathsFromTheRoot) {
    TempDir dir;
    WriteFile(dir / "bank.syx", kGsBad);
    std::vector<std::string> rooted = {dir.path()};
#if defined(_WIN32)
    ASSERT_EQ(dir.path().substr(1, 2), ":\\");
    std::string backslash = dir.path().substr(2); // \Users\...\kavrel-test-1
    std::string slash = backslash;
    std::replace(slash.begin(), slash.end(), '\\', '/');
    rooted = {backslash, slash};
#endif
    ProcessOptions here;
    here.workDir = dir.path(); // on the drive the rooted paths start from
    for (const std::string& folder : rooted) {
        const std::string file = folder + (folder.find('\\') != std::string::npos ? "\\" : "/");
        const auto inspect = CliArgs({"inspect", file + "bank.syx"}, here);
        EXPECT_EQ(inspect.status, 1) << folder << '\n' << inspect.err;
        EXPECT_EQ(inspect.out.rfind("file: " + file + "bank.syx\n", 0), 0u) << inspect.out;
        const auto fix = CliArgs({"fix", "-o", file + "fixed.syx", file + "bank.syx"}, here);
        EXPECT_EQ(fix.status, 0) << folder << '\n' << fix.err;
        EXPECT_EQ(ReadFile(dir / "fixed.syx"), kGs) << folder;
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"bank.syx", "fixed.syx"}));
        kavrel::testing::RemoveAll(dir / "fixed.syx");
    }
}

// An input larger than the file size limit fills the target up to it: a write error (exit 2),
// with nothing left behind, never a kill by SIGXFSZ nor a run until the disk is full.
TEST(Cli, FixStopsAtTheFirstFailedWrite) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows sets no limit on the size of the files one program writes";
#else
    TempDir dir;
    ProcessOptions limited;
    limited.workDir = dir.path();
    limited.fileSizeLimit = 2048 * 1024;
    // A message, then a hole of zero bytes: 64 MiB of input that takes no room on the disk.
    TempDir source;
    ASSERT_TRUE(WriteFile(source / "big.syx", "\xF0\x7E\x7F\x06\x01\xF7"));
    ASSERT_EQ(::truncate((source / "big.syx").c_str(), off_t{64} << 20), 0);
    const auto r = CliMerged({"fix", "-o", "out.syx", source / "big.syx"}, limited);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "kavrel-cli: cannot write out.syx: File too large\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
#endif
}

// A FIFO target (a named pipe on Windows) is written through and stays what it was.
TEST(Cli, FixWritesIntoAFifo) {
    TempDir dir;
    WriteFile(dir / "in.syx", kGsBad);
    std::string got;
#if defined(_WIN32)
    const std::string pipe = "\\\\.\\pipe\\kavrel-test-" + std::to_string(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_INBOUND,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    std::thread reader([&] {
        ConnectNamedPipe(server, nullptr);
        char buffer[256];
        DWORD n = 0;
        while (::ReadFile(server, buffer, sizeof buffer, &n, nullptr) && n > 0)
            got.append(buffer, n);
    });
    const auto r = CliArgs({"fix", "-o", pipe, dir / "in.syx"});
    reader.join();
    CloseHandle(server);
#else
    const std::string pipe = dir / "out.fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::thread reader([&] { got = ReadFile(pipe); });
    const auto r = CliArgs({"fix", "-o", pipe, dir / "in.syx"});
    reader.join();
    struct stat st {};
    EXPECT_TRUE(::stat(pipe.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
#endif
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got, kGs);
}

// Stopped while it writes, fix removes its temporary file: by SIGTERM, SIGINT or SIGHUP, and
// by Ctrl+C on Windows.
TEST(Cli, FixStoppedLeavesNoTemporaryFile) {
#if defined(_WIN32)
    const std::pair<const char*, int> stops[] = {{"Ctrl+C", SIGINT}};
#else
    const std::pair<const char*, int> stops[] = {
        {"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}};
#endif
    for (const auto& [name, signal] : stops) {
        TempDir dir;
        // The input stays open with a message begun, so fix waits with its temporary file made.
#if defined(_WIN32)
        const std::string input =
            "\\\\.\\pipe\\kavrel-test-in-" + std::to_string(GetCurrentProcessId());
        const HANDLE writer = CreateNamedPipeA(input.c_str(), PIPE_ACCESS_OUTBOUND,
                                               PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 0, 0, nullptr);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        const std::vector<std::string> leftBehind;
#else
        const std::string input = dir / "in.fifo";
        ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
        const int writer = ::open(input.c_str(), O_RDWR);
        ASSERT_GE(writer, 0);
        const std::vector<std::string> leftBehind = {"in.fifo"};
#endif
        ProcessOptions here;
        here.workDir = dir.path();
#if defined(_WIN32)
        here.ctrlCSender = KAVREL_CTRL_C_PATH;
#endif
        kavrel::testing::Process fix(KAVREL_CLI_PATH, {"fix", "-o", "out.syx", input}, here);
        ASSERT_TRUE(fix.started());
#if defined(_WIN32)
        ConnectNamedPipe(writer, nullptr);
        DWORD put = 0;
        EXPECT_TRUE(::WriteFile(writer, "F0 41", 5, &put, nullptr));
#else
        EXPECT_EQ(::write(writer, "F0 41", 5), 5);
#endif
        auto temporary = [&] {
            int n = 0;
            for (const std::string& file : dir.Names())
                n += file.find("kavrel") != std::string::npos ? 1 : 0;
            return n;
        };
        for (int i = 0; i < 300 && temporary() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(temporary(), 1) << name;
        EXPECT_TRUE(fix.Stop(signal)) << name;
        const auto r = fix.Wait();
#if defined(_WIN32)
        CloseHandle(writer);
        // Windows' own end of a program stopped by Ctrl+C; Wine ends it with 0.
        const unsigned stopped = kavrel::testing::UnderWine() ? 0u : 0xC000013Au;
        EXPECT_EQ(static_cast<unsigned>(r.status), stopped) << name;
        // A file removed while open goes when its last handle is closed, which Wine does a
        // moment after the program is reported ended.
        for (int i = 0; i < 50 && dir.Names() != leftBehind; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
#else
        ::close(writer);
        EXPECT_EQ(r.signal, signal) << name;
#endif
        EXPECT_EQ(dir.Names(), leftBehind) << name;
    }
}

// Output that cannot be written: --in-place leaves FILE as it was, as exit 2 says.
TEST(Cli, FixInPlaceWithFullOutputWritesNothing) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no device that is always full";
#else
    TempDir dir;
    WriteFile(dir / "in.syx", kGsBad);
    ProcessOptions full;
    full.outputFile = "/dev/full";
    const auto r = CliArgs({"fix", "--in-place", dir / "in.syx"}, full);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kavrel-cli: cannot write output: No space left on device\n");
    EXPECT_EQ(ReadFile(dir / "in.syx"), kGsBad);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"in.syx"});
#endif
}

} // namespace
