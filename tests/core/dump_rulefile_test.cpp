// The user's rule files: their grammar, their errors, and rules tried before the table's.
#include "dump_fixtures.h"

#include "dump/Learn.h"
#include "dump/RuleFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

using namespace kavrel::dump;
using namespace dumptest;

namespace {

// Checks rule text from parsing through to its effect on recognising messages. Text goes through
// Add and, only if that succeeds, Compile; a null set means the error holds file, line, column and
// message. The grammar tests look at the parsed rows or the error directly. The fixture tests
// install a set through UseUserRules, which Recognise, RecogniseOk and LearnFrom then consult
// without being handed it, so a set left installed would change later tests.
std::shared_ptr<RuleSet> Parse(const std::string& text, RuleFileError& error) {
    auto set = std::make_shared<RuleSet>();
    if (!set->Add(text, "rules.txt", error))
        return nullptr;
    set->Compile();
    return set;
}

// Installs a rule set for one test and takes it away again.
class WithUserRules : public ::testing::Test {
protected:
    // A failed ASSERT here leaves only this helper, not the calling test, which then goes on with
    // whatever rules were installed before.
    void Use(const std::string& text) {
        RuleFileError error;
        auto set = Parse(text, error);
        ASSERT_TRUE(set) << error.Text();
        UseUserRules(set);
    }
    // Runs even when a test body stops at a failed ASSERT, so the installed set can't outlive its
    // test.
    void TearDown() override { UseUserRules(nullptr); }
};

// Judges the message under the rules installed at the moment of the call, so the same bytes can
// give another answer after Use.
Recognition Of(const Bytes& m) {
    return Recognise(m.data(), m.size(), true);
}

TEST(RuleFile, ErrorsNameFileLineAndColumn) {
    struct Case {
        const char* text;
        std::size_t line, column;
        const char* says;
    };
    // Lines and columns count from 1, and comment and blank lines count too. Something missing is
    // reported one past the end: "21 10 sum 5 any" has 15 characters, so the absent name is at
    // column 16.
    const Case cases[] = {
        {"summ 5 any x", 1, 1, "maker ID"},
        {"# a comment\n\n21 10 summ 5 any x", 3, 7, "neither a header word nor a formula"},
        {"21 10 c:40", 1, 11, "formula"},
        {"21 10 sum five any x", 1, 11, "first covered position"},
        {"21 10 sum 5 longer x", 1, 13, "length rule"},
        {"21 10 sum 5 min x y", 1, 17, "needs a length"},
        {"21 10 sum 5 any", 1, 16, "name"},
        {"21 10 sum 5 any x colour red", 1, 19, "unknown option"},
        {"21 10 sum 5 any x accept 7E", 1, 26, "accept"},
        {"21 [40-30] sum 5 any x", 1, 4, "neither"},
        {"21 80 sum 5 any x", 1, 4, "neither"},
        {"00 20 sum 5 any x", 1, 7, "three bytes"},
        {"21 minus 5 any x checksum 9", 1, 28, "start at N + 1"},
        {"\t 21 10 sum 5 any x\n21 10 sum 5 any y last 0", 2, 24, "'last'"},
    };
    for (const Case& c : cases) {
        RuleFileError error;
        EXPECT_EQ(Parse(c.text, error), nullptr) << c.text;
        EXPECT_EQ(error.file, "rules.txt");
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_EQ(error.column, c.column) << c.text << ": " << error.message;
        EXPECT_NE(error.message.find(c.says), std::string::npos) << c.text << ": " << error.message;
        // Searching backwards from position 0 can match only at the start, so this checks a
        // prefix.
        EXPECT_EQ(error.Text().rfind("rules.txt:" + std::to_string(c.line) + ":" +
                                         std::to_string(c.column) + ": ",
                                     0),
                  0u);
    }
}

TEST(RuleFile, ReadsEveryWordOfTheGrammar) {
    RuleFileError error;
    // Six lines give five rows: the byte order mark and the comment behind it must not become a
    // rule or an error.
    const auto set = Parse("\xEF\xBB\xBF# header formula first length name\n"
                           "21 0n c:[10-3F] m:13|15 .. sum after min 9 a # comment\n"
                           "41 .. M c:12 minus 5 exact 12 b\n"
                           "00 12 34 xor 1 even c.d accept 7f\n"
                           "22 kawai 5 any e checksum 4\n"
                           "23 sum14 5 any f last -5\n",
                           error);
    ASSERT_TRUE(set) << error.Text();
    ASSERT_EQ(set->size(), 5u);
    const auto& rows = set->rows();
    EXPECT_EQ(rows[0].header, "21 0n c:[10-3F] m:13|15 ..");
    EXPECT_EQ(rows[0].first, kavrel::dump::rules::kAfterHeader);
    EXPECT_EQ(rows[0].name, "a (user)");
    EXPECT_EQ(rows[1].formula, Formula::Complement);
    EXPECT_EQ(rows[2].header, "00 12 34");
    EXPECT_TRUE(rows[2].accept7F);
    // The closest pair allowed: with the checksum at 4, the covered bytes may start at 5 at the
    // earliest.
    EXPECT_EQ(rows[3].checksumAt, 4);
    EXPECT_EQ(rows[3].first, 5);
    EXPECT_EQ(rows[4].last, -5);
    EXPECT_EQ(rows[4].layout, kavrel::dump::rules::Layout::Placed);
}

TEST(RuleFile, SixteenRulesForOneMakerAtMost) {
    std::string text;
    for (int i = 0; i < 17; ++i)
        text += "21 sum 5 any r" + std::to_string(i) + "\n";
    // Sixteen rules fit, so the error must fall on the line of the seventeenth.
    RuleFileError error;
    EXPECT_EQ(Parse(text, error), nullptr);
    EXPECT_EQ(error.line, 17u);
}

TEST_F(WithUserRules, AUserRuleComesBeforeTheBuiltInRowsOfItsMaker) {
    // A Roland DT1 whose checksum is right under the table; the user says this model sums
    // from the model byte instead.
    const Bytes dt1 = Hex("F0 41 10 42 12 40 00 7F 00 41 F7");
    EXPECT_EQ(Of(dt1).convention, "roland");
    // Positions count from F0 as 0, so 3 is the model byte 42. From there the sum is 113 hex,
    // whose low seven bits are 13, asking for checksum 6D; the message carries 41, which is right
    // only for a sum from position 5.
    Use("41 10 42 12 minus 3 any my-gs");
    const Recognition r = Of(dt1);
    EXPECT_EQ(r.convention, "my-gs (user)");
    EXPECT_EQ(r.status, Status::Bad);
    EXPECT_EQ(Recognise(dt1.data(), dt1.size(), true).checks.front().first, 3u);
    // The quick path agrees: the user's row is the first whose header fits.
    EXPECT_FALSE(RecogniseOk(dt1.data(), dt1.size(), true));
    // Other Roland messages still meet the table.
    EXPECT_EQ(Of(Hex("F0 41 10 16 12 03 02 00 7F 64 07 01 7F 11 F7")).convention, "roland");
    // A maker the table does not know.
    EXPECT_EQ(Of(Hex("F0 21 01 02 03 06 F7")).status, Status::Unknown);
}

TEST_F(WithUserRules, LearnedLinesReadBackAndCheckTheirBank) {
    // Banks made by each kind of rule learn; what learn prints, read as a rule file, must
    // find every message right and a changed checksum wrong.
    struct Case {
        // Four bytes that land at positions 1 to 4, so the random data starts at 5.
        Bytes head;
        // Both selects the branch that computes the checksum and is the text the learned line must
        // contain.
        const char* line;
    };
    const Case cases[] = {
        {Hex("21 10 33 40"), "sum 5"},
        {Hex("24 05 20 00"), "kawai 7"},
        {Hex("25 11 22 33"), "sum14 5"},
        {Hex("28 10 48 20"), "sum 9"},
    };
    // The fixed seed gives the same banks on every run.
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        // Random banks whose rule is worked out the slow way: learn first, then check.
        std::vector<Bytes> bank;
        // Each message has 36 bytes: F0, four of header, thirty random at 5 to 34, and F7 at 35.
        for (int i = 0; i < 10; ++i) {
            Bytes m{0xF0};
            m.insert(m.end(), c.head.begin(), c.head.end());
            for (int j = 0; j < 30; ++j)
                m.push_back(static_cast<std::uint8_t>(rng() & 0x7F));
            m.push_back(0xF7);
            std::uint32_t sum = 0;
            const std::string line = c.line;
            if (line == "sum 5") {
                for (std::size_t k = 5; k + 3 < m.size() + 0; ++k)
                    sum += m[k];
                m[m.size() - 2] = static_cast<std::uint8_t>(sum & 0x7F);
            } else if (line == "kawai 7") {
                for (std::size_t k = 7; k + 1 < m.size(); ++k)
                    sum += m[k];
                // The checksum sits in front of its data: it replaces the random byte at 6, and
                // the sum starts at 7, so it never counts itself.
                m[6] = static_cast<std::uint8_t>((0xA5 + sum) & 0x7F);
            } else if (line == "sum14 5") {
                for (std::size_t k = 5; k + 4 < m.size(); ++k)
                    sum += m[k];
                // The sum is split into two seven-bit bytes, high part first: 1000 would be stored
                // as 07 68.
                m[m.size() - 3] = static_cast<std::uint8_t>(sum >> 7 & 0x7F);
                m[m.size() - 2] = static_cast<std::uint8_t>(sum & 0x7F);
            } else {
                // Sums positions 9 to 29 only. The random bytes at 5 to 8 and 30 to 33 stay
                // outside, so a rule that counted them would not fit the bank.
                for (std::size_t k = 9; k + 6 < m.size(); ++k)
                    sum += m[k];
                m[m.size() - 2] = static_cast<std::uint8_t>(sum & 0x7F);
            }
            bank.push_back(std::move(m));
        }
        const LearnResult learned = LearnFrom(bank);
        ASSERT_EQ(learned.rules.size(), 1u) << c.line;
        const std::string rule = learned.rules.front().Line();
        // A substring is enough, since the line also carries the header and a name.
        EXPECT_NE(rule.find(c.line), std::string::npos) << rule;
        Use(rule);
        // Works on a copy, because the bank must still be intact when it is learned from again
        // below.
        for (Bytes m : bank) {
            const Recognition ok = Of(m);
            EXPECT_EQ(ok.status, Status::Ok) << rule;
            EXPECT_EQ(ok.convention, learned.rules.front().Name() + " (user)");
            // Flipping the lowest bit keeps the byte below 80 hex, so it is still a data byte and
            // only the checksum is wrong.
            m[ok.checks.front().position] ^= 0x01;
            EXPECT_EQ(Of(m).status, Status::Bad) << rule;
        }
        // Learning again finds nothing new: the messages are known now.
        EXPECT_TRUE(LearnFrom(bank).rules.empty());
        // The next case must learn without this case's rule; if an ASSERT leaves the loop early,
        // TearDown does this instead.
        UseUserRules(nullptr);
    }
}

} // namespace
