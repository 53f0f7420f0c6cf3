/*
 * Checks how a line of hex text becomes a tidied line, a byte count, stored bytes, a checksum and
 * a display state. Most tests hand text to Evaluate and read its result; start is the number of
 * leading bytes that are counted but not stored. The replacement tests put a computed checksum
 * back into the text and evaluate again, which must agree. The last test holds Evaluate to the
 * character-by-character reference, field by field.
 */
#include "sysex/Checksum.h"
#include "sysex/Line.h"
#include "text/IntText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace kavrel::sysex;

// Eleven bytes whose old checksum 0x41 is right only from start 5: 0x40 + 0x7F = 0xBF, the low
// seven bits are 0x3F, and 0x80 - 0x3F = 0x41.
const char* const kRolandLine = "F0 41 10 42 12 40 00 7F 00 41 F7";
// Has letters that are not hex digits, lower case and two double spaces, so it is both an error
// and in need of tidying.
const char* const kPrompt = "Type (or paste) in midi numbers in hex, separated by a space  - F0 41 "
                            "7F 00 10 11 3A 2A 1A 0A  3d 2d 1d 0d 64 F7";

// Widens the checksum to int to match the type of the table's column; a missing checksum stays
// missing instead of turning into 0.
std::optional<int> Sum(const char* line, int start, Method m) {
    const auto c = Evaluate(line, start, m).checksum;
    return c ? std::optional<int>(*c) : std::nullopt;
}

struct MethodCase {
    const char* line;
    int start;
    Method method;
    std::optional<int> checksum;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MethodCase. Without it a failing parameter is printed as raw bytes.
void PrintTo(const MethodCase& c, std::ostream* os) {
    *os << '"' << c.line << "\" from " << c.start << " method " << static_cast<int>(c.method);
}

class ChecksumTable : public ::testing::TestWithParam<MethodCase> {};

TEST_P(ChecksumTable, ComputesOverTheStoredBytes) {
    const auto& c = GetParam();
    EXPECT_EQ(Sum(c.line, c.start, c.method), c.checksum) << c.line << " from " << c.start;
}

// The sums run from start up to the first F7 and leave out the byte just before it, which is the
// checksum's place. With 01 02 F7 stored, 02 is that place and the sum is 01. The XOR also leaves
// out the first stored byte and looks for F7 only from index 4 on, so F0 41 10 F7 has no checksum
// while F0 41 10 42 F7 gives 0x41 ^ 0x10.
INSTANTIATE_TEST_SUITE_P(
    Methods, ChecksumTable,
    ::testing::Values(
        MethodCase{kRolandLine, 5, Method::ComplementOfSum, 0x41},
        MethodCase{kRolandLine, 5, Method::SumOfData, 0x3F},
        MethodCase{kRolandLine, 6, Method::ComplementOfSum, 0x01},
        MethodCase{"F0 41 7F 00 10 11 3A 2A 1A 0A 3D 2D 1D 0D 64 F7", 6, Method::ComplementOfSum,
                   0x64},
        MethodCase{"F0 41 7F 00 10 11 3A 2A 1A 0A 3D 2D 1D 0D 64 F7", 6, Method::SumOfData, 0x1C},
        MethodCase{"F0 41 7F 00 10 11 3A 2A 1A 0A 3D 2D 1D 0D 64 F7", 0, Method::XorOfData, 0x3F},
        MethodCase{"F0 7E 00 02 01 10 20 30 00 F7", 0, Method::XorOfData, 0x7D},
        // Covered bytes adding up to exactly 256: both sums give 0, never 128.
        MethodCase{"F0 41 10 42 12 80 80 00 F7", 5, Method::SumOfData, 0},
        MethodCase{"F0 41 10 42 12 80 80 00 F7", 5, Method::ComplementOfSum, 0},
        // An F7 inside the data stops the scan early.
        MethodCase{"F0 41 10 42 12 01 02 F7 03 04 05 F7", 5, Method::SumOfData, 0x01},
        // A stored F7 at v[2] or v[3] does not stop the XOR scan.
        MethodCase{"F0 01 F7 F7 04 00 F7", 0, Method::XorOfData, 0x05},
        // The mend: no F7 where the scan needs it means no checksum, never a read past the end.
        MethodCase{"F0 41 F7", 6, Method::ComplementOfSum, std::nullopt},
        MethodCase{"F0 41 F7", 0, Method::XorOfData, std::nullopt},
        MethodCase{"F0 41 F7", 0, Method::SumOfData, 0x70},
        MethodCase{"F0 41 10 0F7", 6, Method::ComplementOfSum, std::nullopt},
        MethodCase{"F0 41 10 0F7", 0, Method::SumOfData, std::nullopt},
        MethodCase{"F0 41 10 F7", 0, Method::XorOfData, std::nullopt},
        MethodCase{"F0 41 10 42 F7", 0, Method::XorOfData, 0x41 ^ 0x10},
        MethodCase{kRolandLine, 100, Method::ComplementOfSum, std::nullopt}));

TEST(Checksum, MethodsDirectlyOnByteLists) {
    EXPECT_EQ(SumOfData({}), std::nullopt);
    EXPECT_EQ(SumOfData({0x10, 0x00, 0xF7}), 0x10);
    EXPECT_EQ(ComplementOfSum({0x10, 0x00, 0xF7}), 0x70);
    // F0 is left out as the first byte and 00 as the checksum's place, which leaves 0x01 ^ 0x02 =
    // 0x03.
    EXPECT_EQ(XorOfData({0xF0, 0x01, 0x02, 0x00, 0xF7}), 0x03);
    EXPECT_EQ(Compute(Method::XorOfData, {0xF0, 0x01, 0x02, 0x00}), std::nullopt);
    // Three FF bytes add up to 765, and 765 - 5 * 128 = 125.
    EXPECT_EQ(SumOfData({0xFF, 0xFF, 0xFF, 0x00, 0xF7}), (3 * 0xFF) % 128);
}

struct LineCase {
    const char* text;
    int start;
    Display display;
    const char* line;
    int byteCount;
    // In the table this is true even for incomplete lines, as long as the text ends in F7 and the
    // scan got through it without an error or a lone digit in the middle.
    bool writeBack;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" from " << c.start;
}

class EvaluationTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(EvaluationTable, State) {
    const auto& c = GetParam();
    const auto e = Evaluate(c.text, c.start, Method::ComplementOfSum);
    EXPECT_EQ(e.display, c.display) << c.text;
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.byteCount, c.byteCount) << c.text;
    EXPECT_EQ(e.writeBack, c.writeBack) << c.text;
    // A character that is no hex digit gives Display::Error but no badNumber; that field is for
    // pairs that pass as digits and then fail to convert.
    EXPECT_FALSE(e.badNumber.has_value());
}

// Tabs and line breaks are trimmed at both ends, but a tab between bytes is an error, and the
// count then stops at the bytes before it. Bytes may run together: F0F7 41 counts as three. In 0F7
// the pairs are 0F and a lone 7, so the line has four bytes and no closing F7.
INSTANTIATE_TEST_SUITE_P(
    States, EvaluationTable,
    ::testing::Values(
        LineCase{"", 6, Display::Empty, "", 0, false},
        LineCase{" \t \r\n", 6, Display::Empty, "", 0, false},
        LineCase{kRolandLine, 6, Display::Complete, kRolandLine, 11, true},
        LineCase{"f0 41 10 42 12 40 00 7f 00 41 f7", 6, Display::Complete, kRolandLine, 11, true},
        LineCase{"F0  41 10 42   12 40 00 7F 00 41 F7", 6, Display::Complete, kRolandLine, 11,
                 true},
        LineCase{"  \tF0 41 10 42 12 40 00 7F 00 41 F7 \r\n", 6, Display::Complete, kRolandLine, 11,
                 true},
        LineCase{"F0 4 F7", 6, Display::Incomplete, "F0 4 F7", 1, false},
        LineCase{"F0 41 F7G", 6, Display::Error, "F0 41 F7G", 3, false},
        LineCase{"F0 41 10 42", 6, Display::Incomplete, "F0 41 10 42", 4, false},
        LineCase{"F0 41 F7", 6, Display::Incomplete, "F0 41 F7", 3, true},
        LineCase{"F0 41 10 F7", 6, Display::Incomplete, "F0 41 10 F7", 4, true},
        LineCase{"F0 41 10 0F7", 6, Display::Incomplete, "F0 41 10 0F7", 4, true},
        LineCase{"F0F7 41", 0, Display::Incomplete, "F0F7 41", 3, false},
        LineCase{"F0 41 10 42 12 40 00 7F 00 41 F7\t", 6, Display::Complete, kRolandLine, 11, true},
        LineCase{"F0 41\t10 42 F7", 6, Display::Error, "F0 41\t10 42 F7", 2, false}));

TEST(Evaluation, ErrorKeepsTheTidiedLine) {
    const auto e = Evaluate(kPrompt, 6, Method::ComplementOfSum);
    EXPECT_EQ(e.display, Display::Error);
    // Even a rejected line comes back in upper case with its runs of spaces collapsed.
    EXPECT_EQ(e.line.substr(0, 15), "TYPE (OR PASTE)");
    EXPECT_EQ(e.line.find("  "), std::string::npos);
}

TEST(Evaluation, StoresBytesFromTheStartByte) {
    const auto e = Evaluate("F0  41 10 42   12 40 00 7F 00 41 F7", 6, Method::ComplementOfSum);
    EXPECT_EQ(e.values, (Bytes{0x00, 0x7F, 0x00, 0x41, 0xF7}));
    // A negative start skips nothing, so all eleven bytes are stored.
    EXPECT_EQ(Evaluate(kRolandLine, -3, std::nullopt).values.size(), 11u);
    EXPECT_TRUE(Evaluate(kRolandLine, 11, std::nullopt).values.empty());
    // The largest int must act like any start past the end; adding one to it would overflow.
    EXPECT_TRUE(Evaluate(kRolandLine, 2147483647, std::nullopt).values.empty());
}

TEST(Evaluation, NoMethodMeansNoChecksumButTheLineIsStillTidied) {
    const auto e = Evaluate("f0 41 10 42 12 40 00 7f 00 41 f7", 6, std::nullopt);
    // The same text is Complete when a method is given: without a checksum a well-formed line
    // counts as incomplete.
    EXPECT_EQ(e.display, Display::Incomplete);
    EXPECT_TRUE(e.writeBack);
    EXPECT_EQ(e.line, kRolandLine);
}

TEST(Evaluation, BackspaceCharacterInAStoredByteIsAConversionError) {
    const auto stored = Evaluate("F0 41 \b5 00 F7", 0, Method::SumOfData);
    EXPECT_EQ(stored.badNumber, "0x\b5");
    // Only F0 and 41 are counted; the pair that fails to convert is not.
    EXPECT_EQ(stored.byteCount, 2);
    EXPECT_FALSE(stored.writeBack);
    EXPECT_FALSE(stored.checksum.has_value());

    // Before the start byte the pair is only counted, never parsed.
    const auto skipped = Evaluate("F0 41 \b5 00 01 02 03 00 F7", 6, Method::SumOfData);
    EXPECT_FALSE(skipped.badNumber.has_value());
    EXPECT_EQ(skipped.byteCount, 9);
    // Six bytes are skipped, the odd pair among them, which leaves 03 00 F7; 00 is the checksum's
    // place, so the sum is 03.
    EXPECT_EQ(skipped.checksum, 0x03);

    // The code is caught as the second character of a pair too.
    EXPECT_EQ(Evaluate("F0 4\b 00", 0, Method::SumOfData).badNumber, "0x4\b");
}

TEST(Evaluation, LongPastedTextIsCollapsedWithoutLosingAnything) {
    // Double spaces early in a line far longer than 1000 characters must keep every byte.
    std::string text = "F0  41   10";
    std::string expected = "F0 41 10";
    for (int i = 0; i < 3000; ++i) {
        text += "  01";
        expected += " 01";
    }
    text += "  7F F7";
    expected += " 7F F7";
    const auto e = Evaluate(text, 0, Method::SumOfData);
    EXPECT_EQ(e.line, expected);
    // Three leading bytes, 3000 times 01, then 7F and F7.
    EXPECT_EQ(e.byteCount, 3005);
    EXPECT_EQ(e.display, Display::Complete);
    // 7F stands in the checksum's place and is not added: 240 + 65 + 16 + 3000 = 3321, and 3321 %
    // 128 = 121.
    EXPECT_EQ(*e.checksum, (0xF0 + 0x41 + 0x10 + 3000) % 128);
}

TEST(Evaluation, BulkDumpOfOneHundredThousandBytes) {
    std::string text = "F0 41 10 42 12";
    unsigned sum = 0;
    // Five header bytes, the 00 in the checksum's place and the F7 make up the other seven.
    const int dataBytes = 100000 - 7;
    for (int i = 0; i < dataBytes; ++i) {
        // The mask keeps data below 0x80, so no F7 can appear early and end the scan.
        const int b = (i * 37) & 0x7F;
        text += ' ' + kavrel::text::IntToHex(b, 2);
        if (i >= 1) // start byte 6 skips F0 41 10 42 12 and the first data byte
            sum += static_cast<unsigned>(b);
    }
    text += " 00 F7";
    const auto e = Evaluate(text, 6, Method::ComplementOfSum);
    EXPECT_EQ(e.byteCount, 100000);
    EXPECT_EQ(e.values.size(), 100000u - 6u);
    // Must stop the test on failure, because the next check dereferences the checksum.
    ASSERT_EQ(e.display, Display::Complete);
    // The final mask turns 128 into 0 when the sum is a multiple of 128.
    EXPECT_EQ(*e.checksum, (128 - sum % 128) & 0x7F);
}

// From start 6 the computed value is 0x01 against the stored 0x41, and a line without F7 has no
// checksum to compare, which counts as no match.
TEST(Evaluation, ChecksumMatchesOnlyWhenTheOldByteIsRight) {
    EXPECT_TRUE(ChecksumMatches(Evaluate(kRolandLine, 5, Method::ComplementOfSum)));
    EXPECT_FALSE(ChecksumMatches(Evaluate(kRolandLine, 6, Method::ComplementOfSum)));
    EXPECT_FALSE(ChecksumMatches(Evaluate("F0 41 10 42", 6, Method::ComplementOfSum)));
}

TEST(ReplaceChecksum, SwapsExactlyTheByteBeforeTheClosingF7) {
    const struct {
        const char* line;
        std::uint8_t checksum;
        // Empty when no replacement can be made. F7 has to be the last byte: in F0 41 F742 it is
        // followed by 42, so nothing is replaced.
        std::optional<std::string> fixed;
    } cases[] = {
        {"F0 41 10 42 12 40 00 7F 00 00 F7", 0x41, kRolandLine},
        {"F0 41 10 42 12 40 00 7F 00 00 F7", 0x05, "F0 41 10 42 12 40 00 7F 00 05 F7"},
        {"F0 F7", 0x7F, "7F F7"},
        // Bytes run together: only the two characters of the byte before F7 change.
        {"F0 41 10 42 12 40 00 7F 00 0041F7", 0x3A, "F0 41 10 42 12 40 00 7F 00 003AF7"},
        {"F0F1F2F7", 0x05, "F0F105F7"},
        {"F0 41 10 42 12 40 00 7F 00 00F7", 0x41, "F0 41 10 42 12 40 00 7F 00 41F7"},
        {"F0 41 0041 F7", 0x10, "F0 41 0010 F7"},
        {"F0 41 \b1 F7", 0x10, "F0 41 10 F7"}, // code 8 counts as a digit, as when evaluated
        // A lone digit anywhere: no whole byte before the F7 to replace.
        {"F0 41 10 42 12 40 00 7F 00 41 0F7", 0x41, std::nullopt},
        {"F0 41 10 42 12 40 00 7F 00 4 F7", 0x41, std::nullopt},
        {"F0 4 41 F7", 0x41, std::nullopt},
        // No byte before the F7, or no closing F7.
        {"F7", 0x00, std::nullopt},
        {"", 0x00, std::nullopt},
        {"F0 41 42", 0x00, std::nullopt},
        {"F0 41 F742", 0x00, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceChecksum(c.line, c.checksum), c.fixed) << c.line;
}

// The checksum does not cover its own place, so changing that byte must leave the computed value
// as it was and only make the stored one agree. Both lines hold the same bytes, once spaced and
// once run together.
TEST(ReplaceChecksum, TheReplacedLineMatchesItsChecksum) {
    for (const std::string line :
         {"F0 41 10 42 12 40 00 7F 00 00 F7", "F0 41 10 42 12 40 00 7F 00 0000F7"}) {
        const auto e = Evaluate(line, 5, Method::ComplementOfSum);
        ASSERT_TRUE(e.checksum) << line;
        const auto fixed = ReplaceChecksum(line, *e.checksum);
        ASSERT_TRUE(fixed) << line;
        const auto again = Evaluate(*fixed, 5, Method::ComplementOfSum);
        EXPECT_EQ(again.checksum, e.checksum) << line;
        EXPECT_TRUE(ChecksumMatches(again)) << line;
    }
}

TEST(KeyTests, AcceptDigitsBothCasesAndBackspaceOnly) {
    // Every accepted character, written out; all other codes are refused.
    const std::string hexKeys = "\b0123456789ABCDEFabcdef";
    const std::string decKeys = "\b0123456789";
    // Goes through all 256 codes, including NUL, which neither string contains, and those from 128
    // up, which are negative where char is signed.
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        EXPECT_EQ(kavrel::text::IsHexKey(ch), hexKeys.find(ch) != std::string::npos) << c;
        EXPECT_EQ(kavrel::text::IsDecKey(ch), decKeys.find(ch) != std::string::npos) << c;
    }
}

} // namespace

namespace {

using kavrel::sysex::Display;
using kavrel::sysex::Evaluation;

// Also compares lastByte, byteBeforeLast and endsInLoneDigit, which the tables above do not look
// at. The reason is attached to each check, since the caller's loops give no other hint of the
// case.
void ExpectSameEvaluation(const Evaluation& a, const Evaluation& b, const std::string& why) {
    EXPECT_EQ(a.line, b.line) << why;
    EXPECT_EQ(a.display, b.display) << why;
    EXPECT_EQ(a.byteCount, b.byteCount) << why;
    EXPECT_EQ(a.values, b.values) << why;
    EXPECT_EQ(a.checksum, b.checksum) << why;
    EXPECT_EQ(a.writeBack, b.writeBack) << why;
    EXPECT_EQ(a.badNumber, b.badNumber) << why;
    EXPECT_EQ(a.lastByte, b.lastByte) << why;
    EXPECT_EQ(a.byteBeforeLast, b.byteBeforeLast) << why;
    EXPECT_EQ(a.endsInLoneDigit, b.endsInLoneDigit) << why;
}

// Long plain lines take the vector path; one fault placed anywhere must give exactly what
// the character-by-character evaluation gives.
TEST(Evaluation, VectorPathMatchesTheCharacterReference) {
    using kavrel::sysex::Evaluate;
    using kavrel::sysex::Method;
    using kavrel::sysex::detail::EvaluateByCharacter;
    std::string plain = "F0";
    // 53 is odd, so the 200 values are all different. F7 would first come up at i = 251, which
    // leaves the closing F7 as the only one in the plain line.
    for (int i = 0; i < 200; ++i)
        plain += ' ' + kavrel::text::IntToHex((i * 53) & 0xFF, 2);
    plain += " 11 F7";
    // Covers a letter outside hex, a lower-case digit, extra spaces, the backspace code, a digit
    // that shifts the pairing, a byte with the high bit set, a control character and an early F7.
    const std::string faults[] = {"g", "a", " ", "\b", "7", "  ", "\xE9", "\x01", "F7"};
    // The line has 203 bytes, so 1000 lies past its end and -1 before its beginning.
    for (const std::int32_t start : {-1, 0, 6, 17, 100, 1000}) {
        for (const Method m : {Method::SumOfData, Method::ComplementOfSum, Method::XorOfData}) {
            ExpectSameEvaluation(Evaluate(plain, start, m), EvaluateByCharacter(plain, start, m),
                                 "plain line");
        }
        // Each byte takes three characters with its space. A step of 7 is not a multiple of 3, so
        // the faults land in turn on first digits, second digits and spaces.
        for (std::size_t pos = 0; pos < plain.size(); pos += 7) {
            for (const auto& fault : faults) {
                // Inserting moves the rest of the line along by the length of the fault, while a
                // one-character replacement keeps everything after it in place.
                for (const std::size_t overwrite :
                     {std::size_t{0}, std::size_t{1}}) { // insert the fault, or replace
                    std::string line = plain;
                    line.replace(pos, overwrite, fault);
                    ExpectSameEvaluation(Evaluate(line, start, Method::ComplementOfSum),
                                         EvaluateByCharacter(line, start, Method::ComplementOfSum),
                                         "fault at " + std::to_string(pos));
                    // Stops at the first difference, as one cause could otherwise be reported for
                    // thousands of lines.
                    if (HasFailure())
                        return;
                }
            }
        }
    }
}

} // namespace
