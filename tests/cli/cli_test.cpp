// Runs the real kavrel-cli and checks its exact output and exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct Run {
    std::string out;
    int status = -1;
};

// args are shell words appended to the executable's path; stderr is discarded unless merged.
Run Cli(const std::string& args, const std::string& input = "") {
    std::string cmd = std::string("'") + KAVREL_CLI_PATH + "' " + args;
    if (!input.empty())
        cmd = "printf '%s' '" + input + "' | " + cmd;
    Run r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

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
        const auto r = Cli(std::string("value '") + text + "'");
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
    const auto r = Cli("value 0xG1 2>&1");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "'0xG1' is not a valid integer value\n");
    EXPECT_EQ(Cli("checksum --start abc F0 F7 2>&1").out, "'abc' is not a valid integer value\n");
}

TEST(Cli, ChecksumOfACompleteMessage) {
    const auto r = Cli("checksum F0 41 10 42 12 40 00 7F 00 41 F7");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "line: F0 41 10 42 12 40 00 7F 00 41 F7\n"
                     "bytes: 11\n"
                     "checksum: 01\n"
                     "valid: no\n"
                     "fixed: F0 41 10 42 12 40 00 7F 00 01 F7\n");
    const auto v = Cli("checksum --start 5 'f0 41 10 42 12 40 00 7f 00 41 f7'");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "line: F0 41 10 42 12 40 00 7F 00 41 F7\n"
                     "bytes: 11\n"
                     "checksum: 41\n"
                     "valid: yes\n"
                     "fixed: F0 41 10 42 12 40 00 7F 00 41 F7\n");
}

TEST(Cli, MethodsAndVerify) {
    const std::string msg = " F0 41 7F 00 10 11 3A 2A 1A 0A 3D 2D 1D 0D 64 F7";
    EXPECT_NE(Cli("checksum --method sum" + msg).out.find("checksum: 1C\n"), std::string::npos);
    EXPECT_NE(Cli("checksum --method=xor" + msg).out.find("checksum: 3F\n"), std::string::npos);
    EXPECT_EQ(Cli("--verify checksum" + msg).status, 0); // its own checksum 64 is right
    EXPECT_EQ(Cli("--verify checksum --method sum" + msg).status, 1);
    EXPECT_EQ(Cli("checksum --method sum" + msg).status, 0);
}

TEST(Cli, IncompleteAndBadLines) {
    const auto lone = Cli("checksum F0 4 F7");
    EXPECT_EQ(lone.status, 1);
    EXPECT_EQ(lone.out, "line: F0 4 F7\nbytes: 1\nchecksum: ??\n");
    const auto bad = Cli("checksum F0 41 F7G");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "line: F0 41 F7G\nbytes: 3\nchecksum: error\n");
    EXPECT_EQ(Cli("checksum F0 41 F7").out, "line: F0 41 F7\nbytes: 3\nchecksum: ??\n");
}

TEST(Cli, UsageErrorsExitTwo) {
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
    EXPECT_EQ(Cli("--json checksum '\"F0\\'").out,
              "{\"line\":\"\\\"F0\\\\\",\"bytes\":0,\"checksum\":\"error\"}\n");
}

} // namespace
