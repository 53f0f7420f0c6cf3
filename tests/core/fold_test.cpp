// The byte folds behind every checksum, against byte-at-a-time references.
#include "sysex/Fold.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

using namespace kavrel::sysex;

namespace {

// Runs the folds over buffers of varied length and offset and compares them with a byte-at-a-time
// answer, either the scalar version in detail or a value worked out by hand. Filled supplies the
// buffers: a negative fill gives repeatable pseudo-random bytes, any other fill is stored in each
// byte. The other tests cover reductions of a finished sum, unpacking and patching of 7-bit
// groups, and the status search.
std::vector<std::uint8_t> Filled(std::size_t n, int fill, std::uint32_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::uint8_t& b : v) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after a few steps.
        b = fill < 0 ? static_cast<std::uint8_t>(seed >> 24) : static_cast<std::uint8_t>(fill);
    }
    return v;
}

} // namespace

TEST(Fold, SumAndXorMatchTheReferenceAtEveryLengthAndAlignment) {
    // FF fills catch a lane that overflows; lengths reach past two vector blocks.
    for (int fill : {0x00, 0x7F, 0xFF, -1}) {
        // The furthest read is offset 15 plus length 300, or 315 bytes, inside the 316 allocated.
        const std::vector<std::uint8_t> v = Filled(300 + 16, fill, 7);
        for (std::size_t align = 0; align < 16; ++align) {
            for (const std::size_t n : std::initializer_list<std::size_t>{
                     0, 1, 2, 15, 16, 17, 31, 63, 64, 70, 127, 128, 129, 255, 256, 257, 300}) {
                const std::uint8_t* p = v.data() + align;
                EXPECT_EQ(SumBytes(p, n), detail::SumBytesScalar(p, n))
                    << "fill " << fill << " align " << align << " n " << n;
                EXPECT_EQ(XorBytes(p, n), detail::XorBytesScalar(p, n))
                    << "fill " << fill << " align " << align << " n " << n;
            }
        }
    }
}

TEST(Fold, LongSumsKeepTheirLowBits) {
    const std::vector<std::uint8_t> v(1 << 20, 0xFF);
    EXPECT_EQ(SumBytes(v.data(), v.size()), 0xFFu * (1u << 20));
    // 0xFF * 2^20 is a multiple of 2^14, so the expected 14-bit value is 0.
    EXPECT_EQ(Sum14(SumBytes(v.data(), v.size())), (0xFFu * (1u << 20)) & 0x3FFF);
}

TEST(Fold, ChecksumsFromASum) {
    // For a sum of 0x7F the complement is 0x80 - 0x7F = 0x01 and kawai is (0x7F + 0x25) & 0x7F =
    // 0x24. Low seven bits of 0 have complement 0, not 0x80.
    struct Case {
        std::uint32_t sum;
        std::uint8_t sum7, complement, kawai;
        std::uint16_t sum14;
    } cases[] = {
        {0, 0x00, 0x00, 0x25, 0x0000},      {1, 0x01, 0x7F, 0x26, 0x0001},
        {0x80, 0x00, 0x00, 0x25, 0x0080},   {0x7F, 0x7F, 0x01, 0x24, 0x007F},
        {0x4000, 0x00, 0x00, 0x25, 0x0000}, {0xFFFFFFFF, 0x7F, 0x01, 0x24, 0x3FFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sum7(c.sum), c.sum7) << c.sum;
        EXPECT_EQ(Complement7(c.sum), c.complement) << c.sum;
        EXPECT_EQ(Kawai7(c.sum), c.kawai) << c.sum;
        EXPECT_EQ(Sum14(c.sum), c.sum14) << c.sum;
    }
}

TEST(Fold, NibblePairsLowFirst) {
    const std::uint8_t v[] = {0x0F, 0x07, 0x01, 0x00, 0x3A, 0x7B}; // 7F, 01, BA (high bits dropped)
    // The count is in pairs, so 3 reads all six bytes. 0x3A, 0x7B gives 0x0A + (0x0B << 4) = 0xBA,
    // and the total is not cut to a byte.
    EXPECT_EQ(SumNibblePairs(v, 3), 0x7Fu + 0x01u + 0xBAu);
    EXPECT_EQ(SumNibblePairs(v, 0), 0u);
}

TEST(Fold, SevenBitGroupsUnpackMostSignificantBitFirst) {
    // 0x81 0xFF 0x02 as bits: 10000001 11111111 00000010, in 7-bit groups: 1000000 1111111
    // 1100000 010(0000).
    const std::uint8_t groups[] = {0x40, 0x7F, 0x60, 0x20};
    std::uint8_t out[4] = {};
    // Four groups carry 28 bits: three whole bytes, with the last 4 bits dropped.
    ASSERT_EQ(UnpackedSize(4), 3u);
    ASSERT_EQ(UnpackSevenBitGroups(groups, 4, out), 3u);
    EXPECT_EQ(out[0], 0x81);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0x02);

    // Sizes are groups * 7 / 8 rounded down: 9 groups hold 63 bits, still only 7 bytes.
    struct Size {
        std::size_t groups, bytes;
    } sizes[] = {{0, 0}, {1, 0}, {2, 1}, {7, 6}, {8, 7}, {9, 7}, {16, 14}, {17, 14}};
    for (const Size& s : sizes)
        EXPECT_EQ(UnpackedSize(s.groups), s.bytes) << s.groups;
}

TEST(Fold, StoringAnUnpackedByteKeepsItsNeighbours) {
    const std::vector<std::uint8_t> start = Filled(24, -1, 3);
    std::vector<std::uint8_t> groups(start.size());
    for (std::size_t i = 0; i < start.size(); ++i)
        groups[i] = start[i] & 0x7F;
    std::vector<std::uint8_t> before(UnpackedSize(groups.size()));
    UnpackSevenBitGroups(groups.data(), groups.size(), before.data());
    for (std::size_t index = 0; index + 1 < before.size(); ++index) {
        for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0xA5}}) {
            std::vector<std::uint8_t> g = groups;
            const std::size_t at = PackedGroupOf(index);
            // Eight bits always straddle two groups: byte 7 is bits 56 to 63, all of group 8 and
            // the top bit of group 9. Both groups are passed in and both must be stored.
            const auto pair = WithUnpackedByte(g[at], g[at + 1], index, value);
            g[at] = pair[0];
            g[at + 1] = pair[1];
            std::vector<std::uint8_t> after(before.size());
            UnpackSevenBitGroups(g.data(), g.size(), after.data());
            // The rewritten groups also carry bits of adjacent bytes, so the whole output is
            // compared.
            for (std::size_t k = 0; k < after.size(); ++k)
                EXPECT_EQ(after[k], k == index ? value : before[k]) << index << " " << k;
            EXPECT_LT(pair[0], 0x80);
            EXPECT_LT(pair[1], 0x80);
        }
    }
}

TEST(Fold, NextStatusFindsTheFirstHighByteAtEveryLengthAndAlignment) {
    // One status byte at each place of a block of data bytes, and none at all.
    for (std::size_t align = 0; align < 16; ++align) {
        for (const std::size_t n : std::initializer_list<std::size_t>{0, 1, 7, 8, 15, 16, 17, 31,
                                                                      32, 33, 63, 64, 65, 100}) {
            std::vector<std::uint8_t> v(align + n + 8, 0x7F);
            v.back() = 0xF7; // past the end: never read
            const std::uint8_t* p = v.data() + align;
            EXPECT_EQ(NextStatus(p, 0, n), n) << "align " << align << " n " << n;
            for (std::size_t at = 0; at < n; ++at) {
                v[align + at] = at % 2 ? 0xF7 : 0x80;
                // A search that starts on the status byte itself must still find it, so from is
                // inclusive.
                for (const std::size_t from : {std::size_t{0}, at / 2, at}) {
                    ASSERT_EQ(NextStatus(p, from, n), at)
                        << "align " << align << " n " << n << " at " << at << " from " << from;
                }
                if (at + 1 < n) {
                    EXPECT_EQ(NextStatus(p, at + 1, n), n);
                }
                v[align + at] = 0x7F;
            }
        }
    }
}
