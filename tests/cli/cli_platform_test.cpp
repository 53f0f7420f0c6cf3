// kavrel-cli's platform file: where a temporary file goes beside its target, files opened by
// UTF-8 names, and stop requests.
#include "cli/Platform.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace platform = kavrel::cli::platform;

struct PathCase {
    const char* path;
    const char* folder;
    const char* base;
};

TEST(CliPlatform, FolderAndBaseName) {
    const PathCase cases[] = {
        {"bank.syx", ".", "bank.syx"},
        {"/bank.syx", "/", "bank.syx"},
        {"dumps/bank.syx", "dumps", "bank.syx"},
        {"/a/b/bank.syx", "/a/b", "bank.syx"},
        {"a//bank.syx", "a", "bank.syx"},
        {"./bank.syx", ".", "bank.syx"},
#if defined(_WIN32)
        // Both separators, drives, drive-relative names and shares.
        {"C:\\dumps\\bank.syx", "C:\\dumps", "bank.syx"},
        {"C:\\bank.syx", "C:\\", "bank.syx"},
        {"C:/bank.syx", "C:/", "bank.syx"},
        {"C:bank.syx", "C:", "bank.syx"},
        {"\\dumps\\bank.syx", "\\dumps", "bank.syx"},
        {"dumps/sub\\bank.syx", "dumps/sub", "bank.syx"},
        {"dumps\\sub/bank.syx", "dumps\\sub", "bank.syx"},
        {"\\\\server\\share\\bank.syx", "\\\\server\\share", "bank.syx"},
#else
        // A backslash is part of a name.
        {"dumps\\bank.syx", ".", "dumps\\bank.syx"},
#endif
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(platform::Folder(c.path), c.folder) << c.path;
        EXPECT_EQ(platform::BaseName(c.path), c.base) << c.path;
    }
}

TEST(CliPlatform, NameInFolderTakesTheFoldersSeparator) {
    EXPECT_EQ(platform::InFolder(".", ".t"), "./.t");
    EXPECT_EQ(platform::InFolder("/", ".t"), "/.t");
    EXPECT_EQ(platform::InFolder("/a/b", ".t"), "/a/b/.t");
#if defined(_WIN32)
    EXPECT_EQ(platform::InFolder("C:\\dumps", ".t"), "C:\\dumps\\.t");
    EXPECT_EQ(platform::InFolder("C:\\", ".t"), "C:\\.t");
    EXPECT_EQ(platform::InFolder("C:", ".t"), "C:.t");
    EXPECT_EQ(platform::InFolder("\\\\server\\share", ".t"), "\\\\server\\share\\.t");
#endif
}

// What receive --output does with a file: made new, added to, or emptied and written anew.
TEST(CliPlatform, FilesMadeAddedToAndEmptied) {
    kavrel::testing::TempDir dir;
    const std::string path = dir / "r\xC3\xA9"
                                   "ception.syx"; // réception
    auto write = [](int fd, const std::string& bytes) {
        return platform::WriteSome(fd, bytes.data(), bytes.size()) ==
               static_cast<long long>(bytes.size());
    };
    int fd = platform::CreateNew(path);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_TRUE(write(fd, "F0 41"));
    EXPECT_EQ(platform::Close(fd), 0);
    EXPECT_EQ(platform::CreateNew(path), -1);
    EXPECT_EQ(errno, EEXIST);

    fd = platform::OpenExisting(path, true);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_TRUE(write(fd, " F7"));
    EXPECT_EQ(platform::Close(fd), 0);
    EXPECT_EQ(kavrel::testing::ReadFile(path), "F0 41 F7");

    fd = platform::OpenExisting(path);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_TRUE(write(fd, "F0 42 30 00 F7"));
    EXPECT_EQ(platform::Empty(fd), 0);
    EXPECT_TRUE(write(fd, "F0 7E F7"));
    EXPECT_EQ(platform::Close(fd), 0);
    EXPECT_EQ(kavrel::testing::ReadFile(path), "F0 7E F7");

    EXPECT_EQ(platform::OpenExisting(dir / "missing.syx"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(platform::Remove(path), 0);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

volatile std::sig_atomic_t g_before = 0;
extern "C" void CountBefore(int) {
    g_before = g_before + 1;
}

// While a StopRequests lives, a stop request sets its flag; then the handler before is back.
// On Windows these are the C library's signals (Ctrl+C, Ctrl+Break, and SIGTERM, which only
// raise() sends); Ctrl+C through a console is Cli.FixStoppedLeavesNoTemporaryFile's.
TEST(CliPlatform, StopRequestsSetTheFlagWhileTheyLive) {
#if defined(_WIN32)
    const int signals[] = {SIGINT, SIGTERM, SIGBREAK};
#else
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
#endif
    for (const int signal : signals) {
        g_before = 0;
        const auto previous = std::signal(signal, &CountBefore);
        {
            const platform::StopRequests stop;
            EXPECT_FALSE(platform::StopRequests::Raised()) << signal;
            std::raise(signal);
            EXPECT_TRUE(platform::StopRequests::Raised()) << signal;
            EXPECT_TRUE(platform::StopRequests::Flag().load()) << signal;
            // A second request is caught too (the C library on Windows resets a handler before
            // it calls it; the default would end the test).
            std::raise(signal);
            EXPECT_TRUE(platform::StopRequests::Raised()) << signal;
        }
        EXPECT_EQ(g_before, 0) << signal;
        std::raise(signal);
        EXPECT_EQ(g_before, 1) << signal;
        std::signal(signal, previous);
    }
}

} // namespace
