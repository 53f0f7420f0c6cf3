// The changes fix keeps until the copy is written: in memory up to a limit, then in a scratch
// file without a name.
#include "cli/ChangeLog.h"
#include "cli/Command.h"
#include "cli/Platform.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using kavrel::cli::ChangeLog;
using kavrel::testing::TempDir;

// Steps of every size: numbers and offsets that grow by 1 and by billions, values up to 14
// bits, both widths.
std::vector<ChangeLog::Change> Changes(std::size_t n) {
    std::vector<ChangeLog::Change> out;
    ChangeLog::Change c;
    std::uint32_t seed = 3;
    for (std::size_t i = 0; i < n; ++i) {
        // A fixed seed and 32-bit arithmetic that wraps give the same sequence on every run, so a
        // failing case can be repeated.
        seed = seed * 1664525u + 1013904223u;
        c.number += 1 + (i % 7 == 0 ? seed % 100000 : 0);
        // The seed is widened to 64 bits before the shift. At 32 bits its top 8 bits would be lost
        // and the large offset steps, up to about 2^40, would not occur.
        c.offset += 12 + (i % 11 == 0 ? std::uint64_t{seed} << 8 : 0);
        c.digits = i % 5 == 0 ? 4 : 2;
        // Four digits stand for a 14-bit value and two digits for a 7-bit one, so the mask keeps
        // before and after within what the width can show.
        const std::uint16_t top = c.digits == 4 ? 0x3FFF : 0x7F;
        c.before = static_cast<std::uint16_t>(seed & top);
        c.after = static_cast<std::uint16_t>((seed >> 16) & top);
        out.push_back(c);
    }
    return out;
}

// The width is compared too: a value such as 41 would otherwise pass although it came back as a
// four-digit one.
bool Same(const ChangeLog::Change& a, const ChangeLog::Change& b) {
    return a.number == b.number && a.offset == b.offset && a.before == b.before &&
           a.after == b.after && a.digits == b.digits;
}

// The limits 1 and 7 are tiny beside 20000 changes, while 1 MiB holds them without a scratch file.
// The folder callback counts its calls, which shows that the folder is asked for once on spilling
// and not at all when memory is enough.
TEST(CliChangeLog, GivesBackEveryChangeInOrderWhereverItWasKept) {
    const std::vector<ChangeLog::Change> want = Changes(20000);
    struct Case {
        std::size_t limit;
        bool spills;
    } cases[] = {{1, true}, {7, true}, {4096, true}, {std::size_t{1} << 20, false}};
    for (const Case& c : cases) {
        TempDir dir;
        int asked = 0;
        {
            // The inner scope ends the log's life before the folder is checked for leftovers.
            ChangeLog log(
                [&] {
                    ++asked;
                    return dir.path();
                },
                c.limit);
            for (const auto& change : want)
                log.Add(change);
            EXPECT_EQ(log.size(), want.size());
            EXPECT_EQ(log.Spilled(), c.spills) << c.limit;
            EXPECT_EQ(asked, c.spills ? 1 : 0) << c.limit;
            // Memory holds at most one block of changes, whatever their number.
            EXPECT_LT(log.MemoryBytes(), 2 * c.limit + 64) << c.limit;
#if !defined(_WIN32)
            EXPECT_EQ(dir.Names(), std::vector<std::string>{}) << "the scratch file has no name";
#endif
            for (int pass = 0; pass < 2; ++pass) { // read again, the same
                std::size_t i = 0;
                log.ForEach([&](const ChangeLog::Change& got) {
                    // ASSERT_LT leaves just this lambda call, which is enough to keep a surplus
                    // change from indexing past the end of want. The count after the loop catches
                    // missing ones.
                    ASSERT_LT(i, want.size());
                    EXPECT_TRUE(Same(got, want[i])) << c.limit << ": change " << i;
                    ++i;
                });
                EXPECT_EQ(i, want.size()) << c.limit;
            }
        }
        // Windows deletes the file once closed; Wine a moment after.
        for (int i = 0; i < 50 && !dir.Names().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(dir.Names(), std::vector<std::string>{}) << c.limit;
    }
}

TEST(CliChangeLog, NoScratchFolderIsAWriteError) {
    TempDir dir;
    const std::string missing = dir / "missing";
    // With a limit of 16, a hundred changes must spill, so one of the Add calls has to ask for the
    // missing folder and throw.
    ChangeLog log([&] { return missing; }, 16);
    const std::vector<ChangeLog::Change> changes = Changes(100);
    try {
        for (const auto& change : changes)
            log.Add(change);
        FAIL() << "the changes outgrew memory without a scratch file";
    } catch (const kavrel::cli::WriteError& e) {
        EXPECT_EQ(e.target, "a scratch file in " + missing);
        EXPECT_EQ(e.reason, std::strerror(ENOENT));
    }
}

TEST(CliChangeLog, TempFolderIsAFolder) {
    kavrel::cli::platform::FileInfo info;
    // The ASSERT stops the test when Describe fails, since info would then hold nothing worth
    // comparing.
    ASSERT_TRUE(kavrel::cli::platform::Describe(kavrel::cli::platform::TempFolder(), info));
    EXPECT_EQ(info.kind, kavrel::cli::platform::Kind::Directory);
}

} // namespace
