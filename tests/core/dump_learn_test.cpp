// Learning a checksum rule from banks of messages whose convention is not in the table.
#include "dump/Learn.h"
#include "text/Base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace kavrel::dump;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The checksum of bytes [first, last] worked out byte by byte, independently of the learner.
std::uint16_t Reference(Formula f, const Bytes& m, std::size_t first, std::size_t last) {
    std::uint32_t sum = 0, nibbles = 0;
    std::uint8_t x = 0;
    for (std::size_t i = first; i <= last; ++i) {
        sum += m[i];
        x = static_cast<std::uint8_t>(x ^ m[i]);
        // Nibbles pair up from `first`, low one first, whatever the parity of the position in the
        // message. The bytes 05 0A add 5 + A0 = A5, which the mask below reduces to 25.
        nibbles += (m[i] & 0x0Fu) << ((i - first) % 2 == 0 ? 0 : 4);
    }
    switch (f) {
    case Formula::Sum:
        return sum & 0x7F;
    case Formula::Complement:
        // The outer % 128 matters when the sum is a multiple of 128: 128 - 0 would be 128, which
        // does not fit a data byte, and becomes 0.
        return (128 - sum % 128) % 128;
    case Formula::Xor:
        return x & 0x7F;
    case Formula::KawaiSum:
        return (0xA5 + sum) & 0x7F;
    case Formula::Sum14:
        return sum & 0x3FFF;
    case Formula::DenibbledSum:
        return nibbles & 0x7F;
    // No recipe in this file uses these two. The CRC messages further down are built with their
    // own Crc32 and Base64, so the 0 returned for them never ends up in a bank.
    case Formula::PackedSum8:
    case Formula::Crc32:
        break;
    }
    return 0;
}

// Both sizes count the whole message, F0 and F7 included, and both are possible results. maxSize
// must not be below minSize, and minSize has to leave room for the head, some data and the
// checksum.
struct BankRecipe {
    const char* what;
    Bytes head; // after F0: maker ID and header bytes
    LearnedRange rule;
    std::size_t minSize, maxSize;
};

// A message of `size` bytes made of the head and random data, with its checksum written by
// `rule`.
Bytes Make(std::mt19937& rng, const BankRecipe& recipe, std::size_t size) {
    Bytes m;
    m.reserve(size);
    m.push_back(0xF0);
    for (std::uint8_t b : recipe.head)
        m.push_back(b);
    // Random data also fills the place of the checksum, which is overwritten once its value is
    // known. This works because the summed range does not include the checksum's own bytes.
    while (m.size() < size - 1)
        m.push_back(static_cast<std::uint8_t>(rng() & 0x7F));
    m.push_back(0xF7);
    std::size_t first = 0, last = 0, cs = 0;
    // Place turns the rule into positions for this size. Using the learner's own type means that a
    // rule found later can be compared directly with the one that made the bank.
    EXPECT_TRUE(recipe.rule.Place(size, first, last, cs)) << recipe.what;
    const std::uint16_t value = Reference(recipe.rule.formula, m, first, last);
    if (recipe.rule.Width() == 2) {
        // The high septet comes first: a sum of 300 is stored as 2 and 44, since 2 * 128 + 44 =
        // 300.
        m[cs] = static_cast<std::uint8_t>(value >> 7);
        m[cs + 1] = static_cast<std::uint8_t>(value & 0x7F);
    } else {
        m[cs] = static_cast<std::uint8_t>(value);
    }
    return m;
}

std::vector<Bytes> Bank(const BankRecipe& recipe, std::size_t count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Bytes> bank;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t size = recipe.minSize + rng() % (recipe.maxSize - recipe.minSize + 1);
        LearnedRange plain = recipe.rule;
        plain.formula = Formula::Sum;
        std::size_t first = 0, last = 0, cs = 0;
        // A denibbled sum needs an even number of bytes. From byte 5, a message of 20 has its
        // checksum at 18 and sums bytes 5 to 17, which is 13, so it grows to 21. A size of 60
        // becomes 61 the same way, one above maxSize.
        if (recipe.rule.formula == Formula::DenibbledSum && plain.Place(size, first, last, cs) &&
            (last - first + 1) % 2 != 0)
            ++size; // nibble pairs
        bank.push_back(Make(rng, recipe, size));
    }
    return bank;
}

LearnedRange Range(Formula f, std::uint32_t first, std::uint32_t tail = 0, std::uint32_t at = 0) {
    LearnedRange r;
    r.formula = f;
    // A non-zero `at` puts the checksum near the start with the sum beginning right after it, and
    // the `first` argument is ignored: at 6 gives first 7. Zero means that the checksum stands at
    // the end.
    r.first = at != 0 ? at + 1 : first;
    r.tail = tail;
    r.at = at;
    return r;
}

// Rules are compared through this text, so it has to name every field that tells two ranges apart.
// It also makes a failed comparison readable.
std::string Describe(const LearnedRange& r) {
    return std::string(FormulaWord(r.formula)) + " from " + std::to_string(r.first) + " tail " +
           std::to_string(r.tail) + " at " + std::to_string(r.at);
}

// Makers 20-2F, 60-6F and 00 12 35 have no rule in the table, so their messages are unknown.
const BankRecipe kBanks[] = {
    {"sum after the header", {0x21, 0x10, 0x33, 0x40}, Range(Formula::Sum, 5), 12, 40},
    {"minus, two bytes left out", {0x62, 0x00, 0x0E, 0x10}, Range(Formula::Complement, 7), 14, 60},
    {"xor from the maker ID", {0x23, 0x01, 0x02, 0x03}, Range(Formula::Xor, 1), 10, 30},
    {"kawai sum of a fixed length", {0x24, 0x05, 0x20, 0x00}, Range(Formula::KawaiSum, 8), 97, 97},
    {"14-bit sum", {0x25, 0x11, 0x22, 0x33}, Range(Formula::Sum14, 5), 16, 80},
    {"denibbled sum", {0x26, 0x06, 0x01, 0x02}, Range(Formula::DenibbledSum, 5), 20, 60},
    {"checksum near the start",
     {0x27, 0x03, 0x20, 0x00, 0x0A},
     Range(Formula::KawaiSum, 0, 0, 6),
     30,
     70},
    {"bytes between the sum and its checksum",
     {0x68, 0x10, 0x48, 0x20},
     Range(Formula::Sum, 9, 3),
     40,
     40},
    {"3-byte maker ID",
     {0x00, 0x12, 0x35, 0x00, 0x10, 0x11},
     Range(Formula::Complement, 7),
     12,
     40},
};

class LearnBank : public ::testing::TestWithParam<BankRecipe> {};

TEST_P(LearnBank, FindsTheRuleThatMadeIt) {
    const BankRecipe& recipe = GetParam();
    const std::vector<Bytes> bank = Bank(recipe, 12, 7);
    const LearnResult result = LearnFrom(bank);
    // The whole bank shares one header, so exactly one rule is expected. This is an ASSERT because
    // front() on an empty list would be undefined.
    ASSERT_EQ(result.rules.size(), 1u) << recipe.what;
    const LearnedRule& rule = result.rules.front();
    for (const LearnedRange& r : rule.ranges)
        SCOPED_TRACE(Describe(r));
    ASSERT_FALSE(rule.Tie()) << recipe.what << ": " << rule.Line(0) << " / " << rule.Line(1);
    EXPECT_EQ(Describe(rule.ranges.front()), Describe(recipe.rule)) << recipe.what;
    EXPECT_EQ(rule.fits, 12u);
    EXPECT_EQ(rule.tried, 12u);
    EXPECT_TRUE(rule.bad.empty());
    // One message fits a 7-bit checksum by chance once in 128, and log10 of 128 is about 2.107.
    // Twelve messages give about -25.29, just below the limit of -25.2.
    EXPECT_LT(rule.chanceLog10, -12 * 2.1); // at most 128^-12
}

INSTANTIATE_TEST_SUITE_P(Formulas, LearnBank, ::testing::ValuesIn(kBanks));

TEST(Learn, RuleLineNamesHeaderFormulaFirstLengthAndName) {
    const std::vector<Bytes> bank = Bank(kBanks[1], 8, 3);
    const LearnResult result = LearnFrom(bank);
    ASSERT_EQ(result.rules.size(), 1u);
    const LearnedRule& rule = result.rules.front();
    EXPECT_EQ(rule.makerText, "62");
    // The c: marks the command byte of the header. Sizes differ within this bank, so the line says
    // min where a fixed length says exact, and the number is taken from the rule because it
    // depends on the random sizes.
    EXPECT_EQ(rule.Line(),
              "62 00 0E c:10 minus 7 min " + std::to_string(rule.minSize) + " maker-62-00-0e-10");
    // A fixed length, bytes left out before the checksum.
    const LearnResult gap = LearnFrom(Bank(kBanks[7], 8, 3));
    ASSERT_EQ(gap.rules.size(), 1u);
    // "last -6" counts from the size: 40 - 6 = 34 is the last byte summed. The checksum is at 38,
    // so the tail of 3 is bytes 35, 36 and 37.
    EXPECT_EQ(gap.rules.front().Line(), "68 10 48 c:20 sum 9 exact 40 maker-68-10-48-20 last -6");
    // A checksum at the start.
    const LearnResult start = LearnFrom(Bank(kBanks[6], 8, 3));
    ASSERT_EQ(start.rules.size(), 1u);
    EXPECT_NE(start.rules.front().Line().find(" kawai 7 "), std::string::npos);
    EXPECT_NE(start.rules.front().Line().find(" checksum 6"), std::string::npos);
}

TEST(Learn, RandomGroupsGiveNoRule) {
    // 10,000 groups of 4 to 12 messages with random data and a random last byte.
    std::mt19937 rng(2027);
    std::vector<Bytes> messages;
    for (std::uint32_t g = 0; g < 10000; ++g) {
        // The three values split g into digits, g % 16, g / 16 % 128 and g / 2048, so no two
        // groups share a header. The last one, 9999, still gives h2 = 4. Colliding headers would
        // merge groups and break the count of 10000 below.
        const std::uint8_t maker = static_cast<std::uint8_t>(0x20 + g % 16);
        const std::uint8_t h1 = static_cast<std::uint8_t>(g / 16 % 128);
        const std::uint8_t h2 = static_cast<std::uint8_t>(g / 2048);
        const std::size_t count = 4 + rng() % 9;
        for (std::size_t i = 0; i < count; ++i) {
            Bytes m{0xF0, maker, h1, h2, 0x10};
            const std::size_t size = 8 + rng() % 57;
            while (m.size() < size - 1)
                m.push_back(static_cast<std::uint8_t>(rng() & 0x7F));
            m.push_back(0xF7);
            messages.push_back(std::move(m));
        }
    }
    const LearnResult result = LearnFrom(messages);
    EXPECT_EQ(result.groups, 10000u);
    EXPECT_EQ(result.considered, messages.size());
    // A given 7-bit rule fits four random messages once in 128^4, about 268 million. Every group
    // gives many candidates a try, however, so the evidence asked for has to allow for that
    // number.
    for (const LearnedRule& r : result.rules)
        ADD_FAILURE() << "learned from random bytes: " << r.Line();
}

TEST(Learn, CandidatesThatFitEquallyAreATieAndNoneIsChosen) {
    // Byte 7 is 00 in every message, after bytes that vary: summing from it or from the next
    // byte fits every message, and the bank cannot tell which the instrument means.
    BankRecipe recipe{"tie", {0x29, 0x01, 0x02, 0x03}, Range(Formula::Sum, 7), 12, 40};
    std::vector<Bytes> bank = Bank(recipe, 10, 11);
    for (Bytes& m : bank) {
        // Clearing byte 7 changes the sum that Make wrote, so the checksum has to be worked out
        // again, or the messages would no longer follow the recipe.
        m[7] = 0x00;
        std::size_t first = 0, last = 0, cs = 0;
        recipe.rule.Place(m.size(), first, last, cs);
        m[cs] = static_cast<std::uint8_t>(Reference(Formula::Sum, m, first, last));
    }
    const LearnResult result = LearnFrom(bank);
    ASSERT_EQ(result.rules.size(), 1u);
    const LearnedRule& rule = result.rules.front();
    ASSERT_TRUE(rule.Tie());
    std::vector<std::uint32_t> firsts;
    for (const LearnedRange& r : rule.ranges) {
        EXPECT_EQ(r.formula, Formula::Sum);
        firsts.push_back(r.first);
    }
    // Bytes 5 and 6 are random, so the header cannot grow as far as byte 7 and settle the
    // question. Both starts have to be reported, lower one first.
    EXPECT_EQ(firsts, (std::vector<std::uint32_t>{7, 8}));
    EXPECT_EQ(rule.fits, 10u);
}

TEST(Learn, BytesAlikeInEveryMessageAfterTheHeaderJoinItInsteadOfTying) {
    // The byte after the header is 00 in every message: with it in the header, summing from
    // it or from the next byte is the same rule for every message the rule matches.
    BankRecipe recipe{"alike", {0x29, 0x01, 0x02, 0x03}, Range(Formula::Sum, 5), 12, 40};
    std::vector<Bytes> bank = Bank(recipe, 10, 11);
    for (Bytes& m : bank) {
        m[5] = 0x00;
        std::size_t first = 0, last = 0, cs = 0;
        recipe.rule.Place(m.size(), first, last, cs);
        m[cs] = static_cast<std::uint8_t>(Reference(Formula::Sum, m, first, last));
    }
    const LearnResult result = LearnFrom(bank);
    ASSERT_EQ(result.rules.size(), 1u);
    const LearnedRule& rule = result.rules.front();
    ASSERT_FALSE(rule.Tie());
    // Byte 5 directly follows the head, so it can become part of the header. The command mark
    // stays on 03, and the start moves from the recipe's 5 to 6 without changing any sum, as the
    // byte is 00.
    EXPECT_EQ(rule.header, "01 02 c:03 00");
    EXPECT_EQ(rule.ranges.front().first, 6u);
}

TEST(Learn, OneBadMessageIsToleratedOnlyInAGroupOf32OrMore) {
    struct Case {
        std::size_t count;
        bool learned;
    };
    // One bad message in 40 stays under 1 in 32, while one in 31 is already over it. The group of
    // 31 therefore tests the limit from just below, and 12 tests an ordinary small bank.
    for (const Case c : {Case{40, true}, Case{31, false}, Case{12, false}}) {
        std::vector<Bytes> bank = Bank(kBanks[0], c.count, 5);
        // This recipe keeps its checksum right before F7. Flipping the lowest bit leaves a valid
        // data byte, so nothing but the checksum is wrong. Index 3 is reported as message 4
        // because numbers start at 1.
        bank[3][bank[3].size() - 2] ^= 0x01; // message 4 is bad
        const LearnResult result = LearnFrom(bank);
        if (!c.learned) {
            EXPECT_TRUE(result.rules.empty()) << c.count;
            continue;
        }
        ASSERT_EQ(result.rules.size(), 1u) << c.count;
        const LearnedRule& rule = result.rules.front();
        EXPECT_EQ(Describe(rule.ranges.front()), Describe(kBanks[0].rule));
        EXPECT_EQ(rule.fits, c.count - 1);
        EXPECT_EQ(rule.tried, c.count);
        ASSERT_EQ(rule.bad.size(), 1u);
        EXPECT_EQ(rule.bad.front().number, 4u);
    }
    // Two bad messages in 40 are more than 1 in 32.
    std::vector<Bytes> bank = Bank(kBanks[0], 40, 5);
    bank[3][bank[3].size() - 2] ^= 0x01;
    bank[20][bank[20].size() - 2] ^= 0x01;
    EXPECT_TRUE(LearnFrom(bank).rules.empty());
}

TEST(Learn, GroupsByHeaderAndJoinsCommandsOfOneRule) {
    // Commands 10 and 11 share the rule; command 20 carries none (random last byte).
    std::vector<Bytes> bank;
    for (std::uint8_t cmd : {std::uint8_t{0x10}, std::uint8_t{0x11}}) {
        BankRecipe recipe{"", {0x6A, 0x0E, 0x00, cmd}, Range(Formula::Sum, 7), 20, 20};
        // The command doubles as the seed, so the two banks hold different data. With the same
        // seed they would differ in the command byte alone.
        for (Bytes& m : Bank(recipe, 6, cmd))
            bank.push_back(std::move(m));
    }
    std::mt19937 rng(1);
    for (int i = 0; i < 6; ++i) {
        Bytes m{0xF0, 0x6A, 0x0E, 0x00, 0x20};
        // Eleven bytes and F7 make 12, and the byte before F7 is as random as the rest. These six
        // must neither yield a rule of their own nor keep commands 10 and 11 from being joined.
        while (m.size() < 11)
            m.push_back(static_cast<std::uint8_t>(rng() & 0x7F));
        m.push_back(0xF7);
        bank.push_back(std::move(m));
    }
    // Too few of a fourth header to learn from.
    bank.push_back(Make(rng, {"", {0x6A, 0x0E, 0x00, 0x30}, Range(Formula::Sum, 7), 0, 0}, 20));
    const LearnResult result = LearnFrom(bank);
    // All 19 messages are considered, 12 + 6 + 1, although the rule is built from 12. The single
    // command 30 message follows the same sum and is still left out of the header and of the fits.
    EXPECT_EQ(result.considered, bank.size());
    ASSERT_EQ(result.rules.size(), 1u);
    const LearnedRule& rule = result.rules.front();
    EXPECT_EQ(rule.makerText, "6A");
    EXPECT_EQ(rule.header, "0E 00 c:10|11");
    EXPECT_EQ(rule.fits, 12u);
    EXPECT_EQ(rule.Line(), "6A 0E 00 c:10|11 sum 7 exact 20 maker-6a-0e-00-10-11");
}

TEST(Learn, DuplicatesAddNoEvidence) {
    const std::vector<Bytes> three = Bank(kBanks[0], 3, 9);
    std::vector<Bytes> bank;
    for (int i = 0; i < 5; ++i)
        bank.insert(bank.end(), three.begin(), three.end());
    const LearnResult result = LearnFrom(bank);
    // Copies raise the count of messages but not the evidence: 15 are grouped, yet only three
    // differ, and that is too few for a rule.
    EXPECT_TRUE(result.rules.empty());
    EXPECT_EQ(result.grouped, 15u);
}

TEST(Learn, KnownMessagesOnlyWithAllAndThenComparedWithTheTable) {
    // Roland DT1 messages: minus from after the command.
    std::vector<Bytes> bank;
    std::mt19937 rng(4);
    for (int i = 0; i < 10; ++i) {
        Bytes m{0xF0, 0x41, 0x10, 0x42, 0x12};
        for (int j = 0; j < 8; ++j)
            m.push_back(static_cast<std::uint8_t>(rng() & 0x7F));
        // The checksum is not in the vector yet when the argument is evaluated, so m.size() - 1 is
        // the last data byte, 12. With the checksum and F7 added the size is 15, as in "exact 15"
        // below.
        m.push_back(Reference(Formula::Complement, m, 5, m.size() - 1) & 0x7F);
        m.push_back(0xF7);
        bank.push_back(std::move(m));
    }
    // The table already knows these messages, so by default they are passed over and not even
    // considered. With `true` they are learned from as well, and each is also checked against its
    // table rule.
    EXPECT_TRUE(LearnFrom(bank).rules.empty());
    EXPECT_EQ(LearnFrom(bank).considered, 0u);
    const LearnResult all = LearnFrom(bank, true);
    ASSERT_EQ(all.rules.size(), 1u);
    const LearnedRule& rule = all.rules.front();
    EXPECT_EQ(rule.Line(), "41 10 42 c:12 minus 5 exact 15 roland-10-42-12");
    EXPECT_EQ(rule.tableChecked, 10u);
    EXPECT_EQ(rule.tableAgrees, 10u);
    EXPECT_EQ(rule.tableConventions, std::vector<std::string>{"roland"});
}

// The bitwise CRC-32 of zlib, as a reference.
std::uint32_t Crc32(const Bytes& b) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : b) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

Bytes Base64(const Bytes& b) {
    Bytes out;
    for (std::size_t i = 0; i < b.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, b.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? b[i + k] : 0u);
        // A group of n bytes gives n + 1 characters and no = padding, so 4 bytes become 4 + 2 = 6
        // characters. Missing bytes count as zero bits. The shift leaves higher bits in place, so
        // Base64Char has to take the low six.
        for (std::size_t k = 0; k < n + 1; ++k)
            out.push_back(kavrel::text::Base64Char(group >> (18 - 6 * k)));
    }
    return out;
}

// Banks of the five makers whose rules came last to the table, made from their documented
// layouts: with the table's rows taken out (every message unknown), learn must find the
// rule, and with them in, agree with the table on every message.
TEST(Learn, FindsTheRulesOfTheNewestMakersWithoutTheirRows) {
    std::mt19937 rng(26);
    auto random = [&rng](std::size_t n) {
        Bytes b;
        for (std::size_t i = 0; i < n; ++i)
            b.push_back(static_cast<std::uint8_t>(rng() & 0x7F));
        return b;
    };
    // The message comes in by value and is returned with its checksum set. `at` must lie outside
    // first to last, or the old byte there would be part of its own sum.
    auto withSum = [](Bytes m, std::size_t first, std::size_t last, std::size_t at, bool minus) {
        std::uint32_t sum = 0;
        for (std::size_t i = first; i <= last; ++i)
            sum += m[i];
        m[at] = static_cast<std::uint8_t>(minus ? (128 - sum % 128) % 128 : sum & 0x7F);
        return m;
    };
    struct Maker {
        const char* name;
        std::function<Bytes(std::size_t)> make;
        const char* line;
    };
    const Maker makers[] = {
        {"Waldorf Microwave II sound dump",
         [&](std::size_t i) {
             // Byte 6 takes the index i, so it differs between messages. A sum starting there
             // would fit only the message with i = 0, which is what pins the start to 7.
             Bytes m{0xF0, 0x3E, 0x0E, 0x00, 0x10, 0x00, static_cast<std::uint8_t>(i)};
             for (std::uint8_t b : random(256))
                 m.push_back(b);
             m.push_back(0);
             m.push_back(0xF7);
             return withSum(m, 7, m.size() - 3, m.size() - 2, false);
         },
         "3E 0E 00 c:10 sum 7 exact 265 waldorf-0e-00-10"},
        {"M-Audio Venom data dump",
         [&](std::size_t) {
             // The command 02 at byte 6 is itself part of the sum. Starting at 7 would put every
             // checksum off by 2, so the learner has to allow a start inside the header.
             Bytes m{0xF0, 0x00, 0x01, 0x05, 0x21, 0x00, 0x02};
             for (std::uint8_t b : random(40 + rng() % 100))
                 m.push_back(b);
             m.push_back(0);
             m.push_back(0xF7);
             return withSum(m, 6, m.size() - 3, m.size() - 2, true);
         },
         "00 01 05 21 00 c:02 minus 6 min"},
        {"John Bowen Solaris bulk dump",
         [&](std::size_t) {
             Bytes m{0xF0, 0x00, 0x12, 0x34, 0x00, 0x10, 0x11};
             for (std::uint8_t b : random(30 + rng() % 200))
                 m.push_back(b);
             m.push_back(0);
             m.push_back(0xF7);
             return withSum(m, 7, m.size() - 3, m.size() - 2, true);
         },
         "00 12 34 00 10 c:11 minus 7 min"},
        {"ASM Hydrasynth",
         [&](std::size_t) {
             Bytes payload{0x19, 0x00};
             for (std::uint8_t b : random(20 + rng() % 60))
                 payload.push_back(static_cast<std::uint8_t>(b * 2 + (rng() & 1))); // 8-bit
             // Subtracting from all ones inverts every bit, so this undoes the final inversion in
             // Crc32. The four bytes go low byte first in front of the payload, and the checksum
             // is encoded to Base64 together with the data it covers.
             const std::uint32_t crc = 0xFFFFFFFFu - Crc32(payload);
             Bytes body{static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                        static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)};
             body.insert(body.end(), payload.begin(), payload.end());
             Bytes m{0xF0, 0x00, 0x20, 0x2B, 0x00, 0x6F};
             for (std::uint8_t b : Base64(body))
                 m.push_back(b);
             m.push_back(0xF7);
             return m;
         },
         "00 20 2B 00 6F crc32 6 min"},
        {"TC Electronic G-Major preset",
         [&](std::size_t) {
             Bytes m{0xF0, 0x00, 0x20, 0x1F, 0x00, 0x48, 0x20, 0x00, 0x01};
             // 9 + 605 + 1 makes the fixed 615 bytes. The checksum replaces the random byte at
             // 613, and bytes 610 to 612 belong to neither, which gives "last -6", as 615 - 6 =
             // 609.
             for (std::uint8_t b : random(615 - 9 - 1))
                 m.push_back(b);
             m.push_back(0xF7);
             return withSum(m, 29, 609, 613, false);
         },
         "00 20 1F 00 48 c:20 sum 29 exact 615 tc-electronics-00-48-20 last -6"},
    };
    for (const Maker& maker : makers) {
        std::vector<Bytes> bank;
        for (std::size_t i = 0; i < 12; ++i)
            bank.push_back(maker.make(i));
        // Their rows taken out: every message is unknown to the table.
        Learner learner;
        const Recognition unknown;
        auto message = [&bank](std::size_t i) {
            // The message only points into `bank`, so the bank must not change while the learner
            // is working with it.
            Message m;
            m.number = i + 1;
            m.data = bank[i].data();
            m.size = bank[i].size();
            m.terminated = true;
            return m;
        };
        // Every message is counted before the first one is added, and Finish comes last. Passing
        // the same `unknown` recognition for all of them is what stands in for a table without
        // these rows.
        for (std::size_t i = 0; i < bank.size(); ++i)
            learner.Count(message(i), unknown);
        for (std::size_t i = 0; i < bank.size(); ++i)
            learner.Add(message(i), unknown, 0);
        const LearnResult result = learner.Finish();
        ASSERT_EQ(result.rules.size(), 1u) << maker.name;
        const LearnedRule& rule = result.rules.front();
        ASSERT_FALSE(rule.Tie()) << maker.name << ": " << rule.Line(0) << " / " << rule.Line(1);
        // rfind with position 0 tests for a prefix. Where sizes are random the expected text stops
        // at "min", because the length and name that follow are not fixed in the list.
        EXPECT_EQ(rule.Line().rfind(maker.line, 0), 0u) << maker.name << ": " << rule.Line();
        EXPECT_EQ(rule.fits, 12u) << maker.name;
        // With the table: every message is judged alike by both.
        const LearnResult all = LearnFrom(bank, true);
        ASSERT_EQ(all.rules.size(), 1u) << maker.name;
        EXPECT_EQ(all.rules.front().Line(), rule.Line());
        EXPECT_EQ(all.rules.front().tableChecked, 12u) << maker.name;
        EXPECT_EQ(all.rules.front().tableAgrees, 12u) << maker.name;
    }
}

TEST(Learn, ChanceText) {
    EXPECT_EQ(ChanceText(0), "1");
    EXPECT_EQ(ChanceText(-3), "1e-3");
    // The argument is a base-10 logarithm: -25.286 is -26 + 0.714, and 10^0.714 is about 5.2. An
    // exact power such as -3 is written without the leading factor.
    EXPECT_EQ(ChanceText(-25.286), "5.2e-26");
}

} // namespace
