// kavrel-cli run in-process on string streams and on real file descriptors.
#include "cli/Cli.h"
#include "cli/Streams.h"
#include "cli_in_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <istream>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

namespace cli = kavrel::cli;

using Result = kavrel::testing::CliResult;

// Goes through RunCli with `input` as standard input, empty unless given, and hands back exit
// status, standard output and standard error separately. Tests that need a stream of their own,
// such as a failing one, call cli::Run directly instead.
Result Cli(const std::vector<std::string>& args, const std::string& input = "") {
    return kavrel::testing::RunCli(args, input);
}

// One string with spaces, so it reaches the program as a single argument or as one input line. The
// stored checksum is 41, which is right when the sum starts at byte 5 (40 + 00 + 7F + 00 = BF, low
// seven bits 3F, 80 - 3F = 41). With --method roland alone the sum starts at byte 6 and gives 80 -
// 7F = 01, so kRolandResult says "valid: no".
const std::string kRoland = "F0 41 10 42 12 40 00 7F 00 41 F7";
const std::string kRolandResult = "line: F0 41 10 42 12 40 00 7F 00 41 F7\n"
                                  "bytes: 11\n"
                                  "checksum: 01\n"
                                  "valid: no\n"
                                  "fixed: F0 41 10 42 12 40 00 7F 00 01 F7\n";
// The same result as kRolandResult in one line: the byte count is a number and the validity a
// boolean, while the checksum stays a string so that its leading zero survives.
const std::string kRolandJson =
    "{\"line\":\"F0 41 10 42 12 40 00 7F 00 41 F7\",\"bytes\":11,\"checksum\":\"01\","
    "\"valid\":false,\"fixed\":\"F0 41 10 42 12 40 00 7F 00 01 F7\"}\n";

TEST(CliRun, ArgvEntryPointSkipsTheProgramName) {
    // No null pointer ends this array, so the count passed to Run must match it exactly: the
    // program name, three words of command and option, and eleven message bytes make 15.
    const char* argv[] = {"kavrel-cli", "checksum", "--method", "roland", "F0", "41", "10", "42",
                          "12",         "40",       "00",       "7F",     "00", "41", "F7"};
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    // A wrong checksum alone does not change the status: without --verify the run ends with 0
    // although the result says "valid: no".
    EXPECT_EQ(cli::Run(15, argv, in, out, err), 0);
    EXPECT_EQ(out.str(), kRolandResult);
    EXPECT_EQ(err.str(), "");
}

// The global flags work before the command, after it and among its words.
TEST(CliRun, GlobalFlagsInEveryPosition) {
    // The forms mix a message given as one argument with one given as separate words. The last
    // form puts --json between two message bytes, where it must be taken out as a flag and not
    // read as a byte.
    const std::vector<std::vector<std::string>> forms = {
        {"--json", "--verify", "checksum", "--method", "roland", kRoland},
        {"--json", "checksum", "--method", "roland", "--verify", kRoland},
        {"checksum", "--method", "roland", "--json", "--verify", kRoland},
        {"checksum", kRoland, "--method", "roland", "--verify", "--json"},
        {"--verify", "checksum", "--method", "roland", "F0", "41", "10", "42", "--json", "12", "40",
         "00", "7F", "00", "41", "F7"},
    };
    for (const auto& args : forms) {
        const auto r = Cli(args);
        EXPECT_EQ(r.status, 1) << args[0] << ' ' << args[1]; // --verify: the checksum is wrong
        EXPECT_EQ(r.out, kRolandJson) << args[0] << ' ' << args[1];
    }
    // --version wins over the command: `--version value` lacks the TEXT that value needs, yet it
    // ends with 0 rather than with a usage error.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"--version", "value"}, {"value", "3", "--version"}}) {
        const auto r = Cli(args);
        EXPECT_EQ(r.status, 0);
        // rfind with position 0 can match at the start alone, so it serves as a prefix test here
        // and below. The version number after the name is left open.
        EXPECT_EQ(r.out.rfind("kavrel-cli ", 0), 0u) << r.out;
    }
}

TEST(CliRun, ValuesAndOptionForms) {
    // A negative number is taken as the TEXT, not as an option. The first 24 characters are the 12
    // of "decimal: -5" with its line end and 12 more, which stop just before the last hex digit of
    // FFFFFFFB.
    EXPECT_EQ(Cli({"value", "-5"}).out.substr(0, 24), "decimal: -5\nhex: FFFFFFF");
    EXPECT_EQ(Cli({"value", "--", "-5"}).status, 0);
    EXPECT_EQ(Cli({"checksum", "--method=xor", kRoland}).out,
              Cli({"checksum", "--method", "xor", kRoland}).out);
    // The last --method and --start given count, as they always did.
    EXPECT_EQ(Cli({"checksum", "--start", "9", "--start", "5", kRoland}).out,
              Cli({"checksum", "--start", "5", kRoland}).out);
}

TEST(CliRun, UsageErrorsNameTheProblem) {
    // `message` holds the first line of the error; the hint to try --help is added where the text
    // is compared.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // -5x shows the limit of the rule that lets -5 through: what starts with a dash and is not a
    // whole number is reported as an option. In the row that starts with --method, the word after
    // the option is the one reported as the command.
    const Case cases[] = {
        {{}, "kavrel-cli: no command given\n"},
        {{"frobnicate"}, "kavrel-cli: unknown command 'frobnicate'\n"},
        {{"--json", "frobnicate", "1"}, "kavrel-cli: unknown command 'frobnicate'\n"},
        {{"value"}, "kavrel-cli: value takes exactly one TEXT\n"},
        {{"value", "1", "2"}, "kavrel-cli: value takes exactly one TEXT\n"},
        {{"value", "-5x"}, "kavrel-cli: unknown option '-5x'\n"},
        {{"checksum", "--method", "crc", "F0"},
         "kavrel-cli: unknown method 'crc' (auto, sum, roland or xor)\n"},
        {{"checksum", "--method", "xor", "--start", "3", "F0", "F7"},
         "kavrel-cli: --start cannot be used with --method xor, which always starts after F0\n"},
        // An option of a command belongs after the command's name.
        {{"--method", "sum", "checksum", "F0"}, "kavrel-cli: unknown command 'sum'\n"},
    };
    for (const auto& c : cases) {
        const auto r = Cli(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string(c.message) + "Try 'kavrel-cli --help'.\n");
    }
    // Here the status and the program's prefix are fixed, but the wording is not: an unknown
    // option, an option without its value, and a checksum option given to value.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--bogus", "value", "1"},
                                               {"checksum", "--start"},
                                               {"value", "1", "--method", "sum"}}) {
        const auto r = Cli(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.err.rfind("kavrel-cli: ", 0), 0u) << r.err;
    }
    // A number that cannot be converted gives the bare conversion message, without the program's
    // prefix and without the hint to try --help.
    EXPECT_EQ(Cli({"checksum", "--start", "abc", "F0", "F7"}).err,
              "'abc' is not a valid integer value\n");
}

TEST(CliRun, EachCommandHasItsOwnHelp) {
    const auto top = Cli({"--help"});
    EXPECT_EQ(top.status, 0);
    for (const char* word : {"value", "checksum", "--json", "--verify", "--version", "Examples:"})
        EXPECT_NE(top.out.find(word), std::string::npos) << word;
    const auto checksum = Cli({"checksum", "--help"});
    EXPECT_EQ(checksum.status, 0);
    for (const char* word : {"--method", "--start", "--verify", "--json", "BYTE"})
        EXPECT_NE(checksum.out.find(word), std::string::npos) << word;
    // -h is the short form of --help. The help of value must not list --method, which belongs to
    // checksum.
    const auto value = Cli({"value", "-h"});
    EXPECT_EQ(value.status, 0);
    EXPECT_NE(value.out.find("TEXT"), std::string::npos);
    EXPECT_EQ(value.out.find("--method"), std::string::npos);
}

// Every checksum example of --help, run as written, finds its message right.
TEST(CliRun, HelpChecksumExamplesAreRight) {
    const std::string help = Cli({"--help"}).out;
    // If "Examples:" were missing, find would return npos and substr would throw, which fails the
    // test.
    std::istringstream lines(help.substr(help.find("Examples:")));
    std::string line;
    int examples = 0;
    while (std::getline(lines, line)) {
        // The two leading spaces are part of the match, so an example must be indented exactly so
        // to be run. Other help lines are skipped.
        const std::string prefix = "  kavrel-cli checksum ";
        if (line.rfind(prefix, 0) != 0)
            continue;
        // Cuts off the indent and the program name but keeps "checksum" as the first argument. The
        // words are then split at whitespace with no shell quoting, so a quoted message in an
        // example would arrive in pieces with its quotes.
        std::istringstream words(line.substr(std::string("  kavrel-cli ").size()));
        std::vector<std::string> args;
        for (std::string w; words >> w;)
            args.push_back(w);
        const auto r = Cli(args);
        EXPECT_EQ(r.status, 0) << line;
        // The line ends on both sides make this match a whole output line.
        EXPECT_NE(r.out.find("\nvalid: yes\n"), std::string::npos) << line << "\n" << r.out;
        ++examples;
    }
    // Without this lower bound, a change to the layout of the help could leave the loop with
    // nothing to run and the test would still pass.
    EXPECT_GE(examples, 2);
}

// What the help says matches what the commands do.
TEST(CliRun, HelpTextsMatchTheCommands) {
    // Each text in `present` must occur in the output of `args`, and none of those in `absent`
    // may.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The dots after an argument name carry meaning: value and fix take exactly one, while
    // checksum and inspect take any number, or none as the brackets say.
    const Case cases[] = {
        {{"value", "--help"},
         {"Usage: kavrel-cli value [OPTIONS] TEXT\n", "Exit status: 0 value shown, 2 usage error"},
         {"TEXT...", "complete message", "bad line"}},
        {{"fix", "--help"}, {"Usage: kavrel-cli fix [OPTIONS] FILE\n"}, {"FILE..."}},
        {{"checksum", "--help"},
         {"Usage: kavrel-cli checksum [OPTIONS] [BYTE...]\n", "always starts after F0",
          "auto (the default"},
         {"starts at 0", "roland (128 minus the sum, the default)"}},
        {{"inspect", "--help"}, {"Usage: kavrel-cli inspect [OPTIONS] [FILE...]\n"}, {}},
    };
    for (const Case& c : cases) {
        const auto r = Cli(c.args);
        EXPECT_EQ(r.status, 0);
        for (const std::string& p : c.present)
            EXPECT_NE(r.out.find(p), std::string::npos) << c.args[0] << ": " << p;
        for (const std::string& a : c.absent)
            EXPECT_EQ(r.out.find(a), std::string::npos) << c.args[0] << ": " << a;
    }
    // XOR covers the bytes after F0: F0 itself would change the result.
    EXPECT_NE(Cli({"checksum", "--method", "xor", "F0 01 02 03 00 F7"}).out.find("checksum: 00\n"),
              std::string::npos);
    // Two FILEs still get the command's own word.
    EXPECT_NE(Cli({"fix", "--in-place", "a", "b"}).err.find("fix takes exactly one FILE"),
              std::string::npos);
}

TEST(CliRun, StandardInputLines) {
    // Four kinds of line in one input: spaces alone, a message ending in CR LF, an empty line and
    // an incomplete message. With --json the blank lines produce no output and the CR is not part
    // of the line shown. The status is 1 because of the last line; the message before it is valid,
    // since --start 5 gives 41.
    const auto r = Cli({"--json", "checksum", "--start", "5"}, "  \n" + kRoland + "\r\n\nF0 41\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "{\"line\":\"F0 41 10 42 12 40 00 7F 00 41 F7\",\"bytes\":11,"
                     "\"checksum\":\"41\",\"valid\":true,"
                     "\"fixed\":\"F0 41 10 42 12 40 00 7F 00 41 F7\"}\n"
                     "{\"line\":\"F0 41\",\"bytes\":2,\"checksum\":\"??\"}\n");
    EXPECT_EQ(Cli({"checksum"}, "").status, 1); // no line is no complete message
    // Lines of spaces or tabs count as blank, so the result is the same as for empty input.
    EXPECT_EQ(Cli({"checksum"}, " \n\t\n").status, 1);
}

// Invalid UTF-8 is a bad character, however it decodes.
TEST(CliRun, OverlongUtf8IsABadCharacter) {
    // C1 86 is an overlong form of 46, the letter F. A lenient decoder would read "F7" here and
    // find a complete message with the right checksum 01. The literal is split before the 7
    // because a hex escape takes every hex digit that follows it.
    const auto r =
        Cli({"--verify", "checksum", "--method", "roland"}, "F0 41 10 42 12 40 00 7F 00 01 \xC1\x86"
                                                            "7\n");
    EXPECT_EQ(r.status, 1);
    // Each of the two bad bytes is shown as its own question mark, and the count stops at the ten
    // bytes before them.
    EXPECT_EQ(r.out, "line: F0 41 10 42 12 40 00 7F 00 01 ??7\nbytes: 10\nchecksum: error\n");
}

// Control characters reach the terminal escaped; JSON escapes them its own way.
TEST(CliRun, ControlCharactersAreEscaped) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        const char* out;
        const char* err;
    };
    // The rows cover text echoed from standard input, from arguments and within error messages. In
    // plain output 7F is escaped as well, but in JSON it passes through raw, because JSON requires
    // escapes only for control characters below 20.
    const Case cases[] = {
        {{"checksum", "--method", "roland"},
         "F0 \x1B[2J 41 \x07 F7\n",
         "line: F0 \\x1B[2J 41 \\x07 F7\nbytes: 1\nchecksum: error\n",
         ""},
        {{"checksum", "--method", "roland", "F0\x7F", "F7"},
         "",
         "line: F0\\x7F F7\nbytes: 1\nchecksum: error\n",
         ""},
        {{"--json", "checksum", "--method", "roland", "F0 \x1B\x7F"},
         "",
         "{\"line\":\"F0 \\u001b\x7F\",\"bytes\":1,\"checksum\":\"error\"}\n",
         ""},
        // Code 8 passes the key test; the stored byte made with it is a conversion error.
        {{"checksum", "--start", "0"},
         "F0 4\b 00 F7\n",
         "line: F0 4\\x08 00 F7\nbytes: 1\nchecksum: ??\n",
         "'0x4\\x08' is not a valid integer value\n"},
        {{"value", "\x1B]0;title\x07"},
         "",
         "",
         "'\\x1B]0;title\\x07' is not a valid integer value\n"},
        {{"\x1B[31m"},
         "",
         "",
         "kavrel-cli: unknown command '\\x1B[31m'\nTry 'kavrel-cli --help'.\n"},
    };
    for (const auto& c : cases) {
        const auto r = Cli(c.args, c.input);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// A stream buffer that fails: writes are refused, reads throw what it is given.
class FailingBuf : public std::streambuf {
public:
    // Without an exception the buffer simply reports end of input on reading, so a default one
    // serves the tests of failing output.
    explicit FailingBuf(std::exception_ptr readError = nullptr) : readError_(readError) {}

protected:
    // No put area is ever set, so the first character written already lands here, and the eof
    // result makes the ostream set badbit.
    int_type overflow(int_type) override { return traits_type::eof(); }
    // An istream catches what its buffer throws and sets badbit; it passes the exception on only
    // if its exception mask includes badbit. Code that reads through it must therefore set that
    // mask or check the state to tell a failure from the end of input.
    int_type underflow() override {
        if (readError_)
            std::rethrow_exception(readError_);
        return traits_type::eof();
    }

private:
    std::exception_ptr readError_;
};

TEST(CliRun, UnwritableOutputIsExitTwo) {
    FailingBuf failing;
    std::ostream out(&failing);
    std::istringstream in;
    std::ostringstream err;
    // This overload takes the arguments without a program name. The reason is the general "write
    // error" because a plain stream buffer has no system error to offer, unlike the descriptors in
    // WriteErrorsOfFileDescriptors.
    EXPECT_EQ(cli::Run({"value", "300"}, in, out, err), 2);
    EXPECT_EQ(err.str(), "kavrel-cli: cannot write output: write error\n");
}

// Once output fails, standard input is not read to its end.
TEST(CliRun, StopsReadingOnceOutputFails) {
    FailingBuf failing;
    std::ostream out(&failing);
    std::string lines;
    for (int i = 0; i < 1000; ++i)
        lines += kRoland + "\n";
    std::istringstream in(lines);
    std::ostringstream err;
    EXPECT_EQ(cli::Run({"checksum"}, in, out, err), 2);
    EXPECT_EQ(err.str(), "kavrel-cli: cannot write output: write error\n");
    // Each line has 33 characters, so the input holds 33000 and reading must stop before 16500.
    // Half leaves room for some lines to be read before the failure is noticed.
    EXPECT_LT(in.tellg(), static_cast<std::streamoff>(lines.size() / 2));
}

// Real file descriptors give the system's reason.
TEST(CliRun, WriteErrorsOfFileDescriptors) {
    // Index 0 is the end to read from and index 1 the end to write to.
    int pipeEnds[2];
#if defined(_WIN32)
    ASSERT_EQ(_pipe(pipeEnds, 4096, _O_BINARY), 0);
#else
    // By default SIGPIPE would kill the whole test program at the first write to the broken pipe;
    // ignored, it lets the write fail with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(pipe(pipeEnds), 0);
#endif
    close(pipeEnds[0]); // nobody reads: EPIPE
#if !defined(_WIN32)    // Windows has no device that is always full
    // Opening /dev/full succeeds, and writes to it fail with ENOSPC.
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
#endif
    // A duplicate yields a number that was certainly valid a moment ago; closing it leaves the
    // pipe's own end open for the EPIPE case.
    const int closed = dup(pipeEnds[1]);
    close(closed); // EBADF: made last, so that no open takes its number again

    struct Case {
        int fd;
        std::vector<std::string> args;
        const char* reason;
    };
    std::vector<Case> cases = {
        {closed, {"checksum", kRoland}, "Bad file descriptor"},
        {pipeEnds[1], {"--help"}, "Broken pipe"},
    };
#if !defined(_WIN32)
    cases.push_back({full, {"value", "300"}, "No space left on device"});
#endif
    for (const auto& c : cases) {
        // The buffer is declared before the stream that points to it, so it is destroyed after
        // that stream.
        kavrel::cli::FdWriteBuf buf(c.fd, 4096);
        std::ostream out(&buf);
        std::istringstream in;
        std::ostringstream err;
        EXPECT_EQ(cli::Run(c.args, in, out, err), 2) << c.reason;
        EXPECT_EQ(err.str(), std::string("kavrel-cli: cannot write output: ") + c.reason + "\n");
    }
    // The descriptors stay open until all cases have run, and the test closes them itself.
    close(pipeEnds[1]);
#if !defined(_WIN32)
    close(full);
    // The signal setting belongs to the whole process, so it is put back for the tests that run
    // after this one.
    std::signal(SIGPIPE, SIG_DFL);
#endif
}

TEST(CliRun, ReadErrorsAreExitTwo) {
#if !defined(_WIN32) // a folder cannot be read as a stream on Windows
    // A folder can be opened for reading, and the error, EISDIR, comes with the first read.
    const int dir = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    {
        // The inner block ends the life of the buffer and its stream before the descriptor under
        // them is closed.
        kavrel::cli::FdReadBuf buf(dir);
        std::istream in(&buf);
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(cli::Run({"checksum"}, in, out, err), 2);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), "kavrel-cli: cannot read standard input: Is a directory\n");
    }
    close(dir);
#endif

    // A failure after some lines: those lines are reported, then the error.
    class FailsAfterOneLine : public std::streambuf {
    protected:
        // The first call hands out the whole line at once. The next comes when those characters
        // are used up, and throws, so the error strikes after a complete line rather than within
        // one.
        int_type underflow() override {
            if (given_)
                throw std::system_error(EIO, std::generic_category());
            given_ = true;
            // The minus one leaves out the null character that ends the literal: 7 - 1 = 6
            // characters, the last being the line end.
            setg(line_, line_, line_ + sizeof line_ - 1);
            // underflow returns the current character without moving past it. The conversion
            // through to_int_type keeps a character from being mistaken for eof.
            return traits_type::to_int_type(line_[0]);
        }

    private:
        char line_[7] = "F0 41\n";
        bool given_ = false;
    } buf;
    std::istream in(&buf);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(cli::Run({"checksum", "--method", "roland"}, in, out, err), 2);
    // The line read before the failure is still reported in full, and the read error decides the
    // status: 2, not the 1 of an incomplete message.
    EXPECT_EQ(out.str(), "line: F0 41\nbytes: 2\nchecksum: ??\n");
    EXPECT_EQ(err.str(), "kavrel-cli: cannot read standard input: Input/output error\n");
}

TEST(CliRun, OutOfMemoryIsExitTwo) {
    // Throwing bad_alloc from the buffer tests the path without using up real memory. The message
    // names memory and not standard input, so this exception must be told apart from other read
    // failures.
    FailingBuf buf(std::make_exception_ptr(std::bad_alloc()));
    std::istream in(&buf);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(cli::Run({"checksum"}, in, out, err), 2);
    EXPECT_EQ(err.str(), "kavrel-cli: out of memory\n");
}

} // namespace
