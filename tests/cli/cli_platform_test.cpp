// The path rules of kavrel-cli's platform file: where a temporary file goes beside its target.
#include "cli/Platform.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
