// Runs the real kavrel-cli and checks its exact output and exit status.
#include "shell_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Run = kavrel::testing::ShellResult;
using kavrel::testing::Shell;

// args are shell words appended to the executable's path; stderr is discarded unless merged.
Run Cli(const std::string& args, const std::string& input = "") {
    // The path is put in single quotes so that it may contain spaces. args is not quoted, so
    // callers can add redirections but must quote special characters themselves.
    std::string cmd = std::string("'") + KAVREL_CLI_PATH + "' " + args;
    // With an empty input there is no pipe at all, and the command inherits the standard input of
    // the test. Otherwise '%s' passes backslashes and percent signs through unchanged; a single
    // quote in input would end the shell word.
    if (!input.empty())
        cmd = "printf '%s' '" + input + "' | " + cmd;
    return Shell(cmd);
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
        // The quotes are needed for "$2C": the shell would otherwise replace $2 with an empty
        // parameter and pass only "C".
        const auto r = Cli(std::string("value '") + text + "'");
        EXPECT_EQ(r.status, 0) << text;
        // The 20 characters are exactly the first two lines, so every spelling must give the same
        // decimal and hex value.
        EXPECT_EQ(r.out.substr(0, 20), "decimal: 44\nhex: 2C\n") << text;
    }
    const auto neg = Cli("value -5");
    EXPECT_EQ(neg.status, 0);
    // -5 is shown as a 32-bit two's complement number, 2^32 - 5. All eight digits are compared
    // here.
    EXPECT_NE(neg.out.find("hex: FFFFFFFB\n"), std::string::npos);
    EXPECT_NE(neg.out.find("red: none\n"), std::string::npos);
    EXPECT_NE(Cli("value 65535").out.find("red: midi14 character note\n"), std::string::npos);
}

TEST(Cli, InvalidNumberIsExitTwoWithTheConversionError) {
    // The error goes to standard error, and 2>&1 brings it into the captured text. As the whole
    // text is compared, this also shows that no part of a value report was printed before it.
    const auto r = Cli("value 0xG1 2>&1");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "'0xG1' is not a valid integer value\n");
    EXPECT_EQ(Cli("checksum --start abc F0 F7 2>&1").out, "'abc' is not a valid integer value\n");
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
    // Starting at 6 instead of 5 leaves the 40 out of the sum, so 41 turns into 01 for the same
    // message. An explicit method also drops the maker and convention lines, as no convention was
    // looked up.
    const auto window = Cli("checksum --method roland --start 6 F0 41 10 42 12 40 00 7F 00 41 F7");
    EXPECT_EQ(window.status, 0);
    EXPECT_EQ(window.out, "line: F0 41 10 42 12 40 00 7F 00 41 F7\n"
                          "bytes: 11\n"
                          "checksum: 01\n"
                          "valid: no\n"
                          "fixed: F0 41 10 42 12 40 00 7F 00 01 F7\n");
    EXPECT_EQ(Cli("checksum --method roland F0 41 10 42 12 40 00 7F 00 41 F7").out, window.out);
    // One quoted argument in lower case must be read like separate words, and the report prints it
    // in upper case. --start without --method gives the short report as well.
    const auto v = Cli("checksum --start 5 'f0 41 10 42 12 40 00 7f 00 41 f7'");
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
    // These are the mistakes for which the exit status has to reach the shell. The first entry is
    // the program run with no arguments at all.
    for (const char* args :
         {"", "frobnicate", "value", "value 1 2", "checksum --method crc F0",
          "checksum --method xor --start 3 F0 F7", "checksum --start", "--bogus value 1"}) {
        EXPECT_EQ(Cli(std::string(args) + " 2>/dev/null").status, 2) << args;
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
    // 16384 is 2^14, one more than 14 bits can hold, so both 7-bit halves are 0 while binary-16
    // still shows the set bit. In JSON the hex values are strings, the decimal ones are numbers,
    // and "red" is a list of words.
    EXPECT_EQ(Cli("value 16384 --json").out,
              "{\"decimal\":16384,\"hex\":\"4000\",\"msb\":0,\"lsb\":0,\"hex-msb\":\"00\","
              "\"hex-lsb\":\"00\",\"character-code\":0,\"binary-16\":\"0100:0000 - 0000:0000\","
              "\"binary-14\":\"0000:0000 - 0000:0000\",\"note\":\"C-1\",\"note-number\":0,"
              "\"red\":[\"midi14\",\"character\",\"note\"]}\n");
    // In single quotes the shell passes the quote character and the backslash on as they are. The
    // quote comes first and is already a bad character, so no byte is counted, and both characters
    // must be escaped in the JSON string.
    EXPECT_EQ(Cli("--json checksum --method roland '\"F0\\'").out,
              "{\"line\":\"\\\"F0\\\\\",\"bytes\":0,\"checksum\":\"error\"}\n");
}

// Runs a shell script in which $CLI is the executable; returns its standard output and the
// script's exit status.
Run Script(const std::string& script) {
    // CLI is a plain shell variable, so scripts write it as "$CLI" in double quotes to keep a path
    // with spaces in one word.
    return Shell("CLI='" + std::string(KAVREL_CLI_PATH) + "'; " + script);
}

TEST(Cli, UnwritableOutputIsExitTwo) {
    // Redirections work from left to right: standard error is first joined to the captured output,
    // and then standard output alone moves to /dev/full. In the other order the message would go
    // to /dev/full too.
    const auto full = Script("\"$CLI\" value 300 2>&1 >/dev/full");
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.out, "kavrel-cli: cannot write output: No space left on device\n");
    const auto closed = Script("\"$CLI\" checksum F0 41 10 42 12 40 00 7F 00 41 F7 2>&1 >&-");
    EXPECT_EQ(closed.status, 2);
    EXPECT_EQ(closed.out, "kavrel-cli: cannot write output: Bad file descriptor\n");
}

// With SIGPIPE ignored, a reader that stops early ends the run with an error, not at the
// end of the input with success.
TEST(Cli, ClosedPipeWithSigpipeIgnored) {
    // An ignored signal stays ignored in the programs a shell starts, so the write returns EPIPE
    // instead of killing the process. 200000 lines give far more output than a pipe holds, which
    // makes a write after head has left certain. The status goes through a file because a pipeline
    // reports only that of its last command.
    const auto r =
        Script("trap '' PIPE; dir=$(mktemp -d); "
               "yes 'F0 41 10 42 12 40 00 7F 00 41 F7' | head -n 200000 >\"$dir/in\"; "
               "{ \"$CLI\" checksum <\"$dir/in\" 2>\"$dir/err\"; echo $? >\"$dir/status\"; } "
               "| head -n 1 >/dev/null; cat \"$dir/status\" \"$dir/err\"; rm -r \"$dir\"");
    EXPECT_EQ(r.out, "2\nkavrel-cli: cannot write output: Broken pipe\n");
}

TEST(Cli, UnreadableInputIsExitTwo) {
    // The shell can open the root directory for reading, so the program starts and its first read
    // fails. Below, <&- starts it with no standard input at all.
    const auto dir = Script("\"$CLI\" checksum </ 2>&1");
    EXPECT_EQ(dir.status, 2);
    EXPECT_EQ(dir.out, "kavrel-cli: cannot read standard input: Is a directory\n");
    const auto closed = Script("\"$CLI\" checksum <&- 2>&1");
    EXPECT_EQ(closed.status, 2);
    EXPECT_EQ(closed.out, "kavrel-cli: cannot read standard input: Bad file descriptor\n");
}

TEST(Cli, ControlCharactersReachTheTerminalEscaped) {
    // The shell's printf turns the octal escapes into real control bytes. An octal escape takes at
    // most three digits, so the F7 after \007 stays text.
    const auto line =
        Script("printf 'F0 \\033[2J 41 \\007F7\\n' | \"$CLI\" checksum --method roland");
    EXPECT_EQ(line.status, 1);
    EXPECT_EQ(line.out, "line: F0 \\x1B[2J 41 \\x07F7\nbytes: 1\nchecksum: error\n");
    const auto error = Script("\"$CLI\" value \"$(printf '\\033]0;x\\007')\" 2>&1");
    EXPECT_EQ(error.status, 2);
    EXPECT_EQ(error.out, "'\\x1B]0;x\\x07' is not a valid integer value\n");
}

// A line larger than the memory allowed: a clear message, never an abort or a silent exit.
TEST(Cli, OutOfMemoryIsExitTwo) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit allows";
#else
    // The limit is about 60 MB of address space, counted in units of 1024 bytes, and the input is
    // one line of 100 million characters without a newline. It holds only for this shell and the
    // programs it starts. The status is that of the last command in the pipe, the program under
    // test.
    const auto r = Script("ulimit -v 60000; { printf 'F0 '; head -c 100000000 /dev/zero | "
                          "tr '\\0' 1; } | \"$CLI\" checksum 2>&1");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "kavrel-cli: out of memory\n");
#endif
}

// inspect through the real executable: a raw dump on a pipe, a bad file among good ones.
TEST(Cli, InspectExitStatuses) {
    // The octal escapes spell F0 41 10 42 12 40 00 7F 00 41 F7 as raw bytes, a message with a
    // right checksum. --only-bad then leaves nothing but the summary.
    const std::string bank = "printf '\\360\\101\\020\\102\\022\\100\\000\\177\\000\\101\\367'";
    const auto ok = Script(bank + " | \"$CLI\" inspect --only-bad");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "summary: 1 message, 1 ok, 0 bad, 0 none, 0 unknown, 0 unterminated, "
                      "0 bytes skipped, 0 realtime bytes dropped\n");
    // The same message with a wrong checksum, as hex text.
    const auto bad = Script("echo 'F0 41 10 42 12 40 00 7F 00 40 F7' | \"$CLI\" --json inspect "
                            "--only-bad | grep -c '\"status\":\"bad\"'");
    // Only the count is checked, because the status of this pipeline is that of grep and not of
    // the program.
    EXPECT_EQ(bad.out, "1\n");
    // "-" stands for standard input among the files. The unreadable file must not stop the run:
    // its error comes first, the good input is still counted, and the status is 2 all the same.
    const auto missing = Script(bank + " | \"$CLI\" inspect --only-bad /nonexistent.syx - 2>&1");
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out.rfind("kavrel-cli: cannot read /nonexistent.syx: No such file or "
                                "directory\nsummary: 1 message, 1 ok,",
                                0),
              0u)
        << missing.out;
}

TEST(Cli, FixWritesTheCopyAndKeepsTheInput) {
    const auto r =
        Script("dir=$(mktemp -d); cd \"$dir\"; "
               "printf '\\360\\101\\020\\102\\022\\100\\000\\177\\000\\100\\367' >in.syx; "
               "\"$CLI\" fix --output out.syx in.syx; echo \"status $?\"; "
               "cmp -l in.syx out.syx; \"$CLI\" fix -o in.syx in.syx 2>&1; "
               "echo \"status $?\"; ls; cd /; rm -r \"$dir\"");
    // cmp -l prints the position counted from 1 and the two bytes in octal: byte 10 goes from 100
    // to 101, which is 40 to 41 hex. A checksum that was bad but could be fixed leaves status 0.
    // The second run names its input as the output and is refused, and the listing shows that no
    // other file was left behind.
    EXPECT_EQ(r.out, "fixed: message 1 at offset 0: 40 -> 41\n"
                     "summary: 1 message, 0 ok, 1 bad, 0 none, 0 unknown, 0 unterminated, "
                     "0 bytes skipped, 0 realtime bytes dropped\n"
                     "status 0\n"
                     "10 100 101\n"
                     "kavrel-cli: 'in.syx' is the same file as 'in.syx'; use --in-place to "
                     "rewrite it\nTry 'kavrel-cli --help'.\n"
                     "status 2\n"
                     "in.syx\nout.syx\n");
}

} // namespace
