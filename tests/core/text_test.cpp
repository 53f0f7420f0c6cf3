#include "text/Base64.h"
#include "text/Cp1252.h"
#include "text/IntText.h"
#include "text/Utf16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace kavrel::text;

struct Accepted {
    const char* text;
    std::int32_t value;
};

// GoogleTest finds this overload through the namespace of Accepted and prints the parameter with
// it; without it a failure would show the raw bytes of the struct.
void PrintTo(const Accepted& a, std::ostream* os) {
    *os << '"' << a.text << '"';
}

class IntTextAccepts : public ::testing::TestWithParam<Accepted> {};

TEST_P(IntTextAccepts, ReadsValue) {
    EXPECT_EQ(StrToInt(GetParam().text), GetParam().value) << GetParam().text;
}

// Decimal stops at the signed 32-bit limits, but hex fills all 32 bits as two's complement, so
// 0xFFFFFFFF gives -1 while 2147483648 belongs to the rejects below.
INSTANTIATE_TEST_SUITE_P(
    Table, IntTextAccepts,
    ::testing::Values(Accepted{"0", 0}, Accepted{"300", 300}, Accepted{"+7", 7}, Accepted{"-5", -5},
                      Accepted{"   42", 42}, Accepted{"007", 7}, Accepted{"2147483647", 2147483647},
                      Accepted{"-2147483648", INT32_MIN}, Accepted{"-0", 0}, Accepted{"$7F", 127},
                      Accepted{"x7f", 127}, Accepted{"X7F", 127}, Accepted{"0x2C", 44},
                      Accepted{"0X2c", 44}, Accepted{"0xFFFF", 65535}, Accepted{"0xFFFFFFFF", -1},
                      Accepted{"0x80000000", INT32_MIN},
                      Accepted{"0x000000000000FF", 255}, // leading zeros are free
                      Accepted{"  $0", 0}, Accepted{"0x0", 0}));

class IntTextRejects : public ::testing::TestWithParam<const char*> {};

TEST_P(IntTextRejects, RaisesConversionErrorQuotingTheWholeText) {
    const std::string text = GetParam();
    EXPECT_FALSE(TryStrToInt(text).has_value());
    try {
        StrToInt(text);
        // FAIL returns from the test without throwing, so the handler below sees only what
        // StrToInt raised.
        FAIL() << "accepted '" << text << "'";
    } catch (const ConvertError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid integer value");
        EXPECT_EQ(e.message(), e.what());
        EXPECT_EQ(e.text(), text);
    }
}

// A sign may stand only before decimal digits, so -$7F fails although $7F passes. Spaces may lead
// but not follow, a tab is not skipped like a space, and 0x100000000 fails because it needs a 33rd
// bit.
INSTANTIATE_TEST_SUITE_P(Table, IntTextRejects,
                         ::testing::Values("", "   ", "-", "+", "$", "x", "0x", "X", "-$7F",
                                           "+0x10", "-x1", "2147483648", "-2147483649",
                                           "99999999999999999999", "0x100000000", "$123456789",
                                           "12 ", "1 2", "\t5", "5\n", "0xG1", "1e3", "--5", "+-5",
                                           "12a", "0x-1", "\x08", "\xE9", "0x 1", "$+1", "0b101",
                                           "1,000"));

TEST(IntText, MessageKeepsACodeZeroCharacter) {
    // The explicit length keeps the zero byte in the string. what() is a C string and would end at
    // that byte, so message() is compared instead.
    const std::string text("1\0", 2);
    try {
        StrToInt(text);
        FAIL() << "accepted a code-0 character";
    } catch (const ConvertError& e) {
        EXPECT_EQ(e.message(), "'" + text + "' is not a valid integer value");
        EXPECT_EQ(e.text(), text);
    }
}

// The box quotes at most the first 60 characters; the exception keeps the whole text.
TEST(IntText, BoxMessageQuotesTheStartOfALongText) {
    // At 60 characters the text is quoted whole; at 61 it is cut to 60 and byte 85, the
    // Windows-1252 ellipsis, marks the cut. The last case has 59 ones, a zero byte and two digits:
    // the zero is the 60th character, so it must survive just before the mark.
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"0xG1", "0xG1"},
        {std::string(60, '9'), std::string(60, '9')},
        {std::string(60, '9') + "x", std::string(60, '9') + "\x85"},
        {std::string(1 << 20, '7') + "x", std::string(60, '7') + "\x85"},
        {std::string(59, '1') + std::string("\0", 1) + "23",
         std::string(59, '1') + std::string("\0\x85", 2)},
    };
    for (const auto& c : cases) {
        const ConvertError e(c.text);
        EXPECT_EQ(e.boxMessage(), "'" + c.quoted + "' is not a valid integer value")
            << c.text.size();
        EXPECT_EQ(e.text(), c.text);
        EXPECT_EQ(e.message(), "'" + c.text + "' is not a valid integer value");
    }
}

TEST(IntText, FormatsDecimalAndHex) {
    EXPECT_EQ(IntToStr(0), "0");
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the direct literal
    // would have a wider type.
    EXPECT_EQ(IntToStr(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(IntToStr(65535), "65535");
    // The second argument is the smallest number of digits, filled up with zeros. Negative values
    // show their 32-bit two's complement form.
    EXPECT_EQ(IntToHex(0, 1), "0");
    EXPECT_EQ(IntToHex(300, 1), "12C");
    EXPECT_EQ(IntToHex(5, 2), "05");
    EXPECT_EQ(IntToHex(0x12345, 2), "12345"); // never cut
    EXPECT_EQ(IntToHex(-1, 1), "FFFFFFFF");
    EXPECT_EQ(IntToHex(-5, 2), "FFFFFFFB");
    EXPECT_EQ(IntToHex(10, 8), "0000000A");
}

TEST(IntText, RoundTripsThroughDecimalText) {
    // The 64-bit counter can pass INT32_MAX and end the loop, where a 32-bit one would overflow.
    // The step of 1306463 gives 3288 values.
    for (std::int64_t v = INT32_MIN; v <= INT32_MAX; v += 9973 * 131) {
        const auto i = static_cast<std::int32_t>(v);
        ASSERT_EQ(StrToInt(IntToStr(i)), i);
        ASSERT_EQ(StrToInt("0x" + IntToHex(i, 1)), i);
    }
}

TEST(Trim, RemovesControlsAndSpacesAtBothEndsOnly) {
    EXPECT_EQ(Trim(""), "");
    EXPECT_EQ(Trim(" \t\r\n"), "");
    EXPECT_EQ(Trim("\x01 F0  41\x7F "), "F0  41\x7F"); // 127 is kept, inner double space too
    EXPECT_EQ(Trim(std::string("\0a\0", 3)), "a");
    EXPECT_EQ(Trim("a\tb"), "a\tb");
}

TEST(UpperCase, Windows1252LettersKeepTheLength) {
    EXPECT_EQ(UpperCase("f0 7e abc"), "F0 7E ABC");
    EXPECT_EQ(UpperCase("\xE9\xE0\xFE"), "\xC9\xC0\xDE");         // é à þ
    // F7 lies among the small letters E0 to FE, but subtracting hex 20 as for E9 would turn the
    // division sign into D7, the multiplication sign.
    EXPECT_EQ(UpperCase("\xF7\xDF\xB5"), "\xF7\xDF\xB5");         // ÷ ß µ stay
    // These pairs break the usual distance of hex 20: 9A to 8A is 10, and FF to 9F is 60.
    EXPECT_EQ(UpperCase("\x9A\x9C\x9E\xFF"), "\x8A\x8C\x8E\x9F"); // š œ ž ÿ
    EXPECT_EQ(AsciiUpper('a'), 'A');
    EXPECT_EQ(AsciiUpper('\xE9'), '\xE9');
    EXPECT_EQ(AsciiUpper('G'), 'G');
}

// Windows-1252 leaves 81, 8D, 8F, 90 and 9D undefined; they too must map to something that comes
// back as the same byte.
TEST(Cp1252, RoundTripsEveryByteThroughUtf8) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
    EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC"); // euro sign
    EXPECT_EQ(Utf8ToCp1252("\xE2\x82\xAC"), "\x80");
    EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD"), "?");     // not in the 8-bit set
    EXPECT_EQ(Utf8ToCp1252("\xF0\x9F\x8E\xB9"), "?"); // 4-byte sequence
    EXPECT_EQ(Utf8ToCp1252("a\xC3"), "a?");           // truncated sequence
    EXPECT_EQ(Utf8ToCp1252("\xBF"), "?");             // stray continuation byte
}

struct Utf8Case {
    const char* utf8;
    const char* cp1252;
    const char* why;
};

// Each maximal ill-formed part becomes one "?"; the bytes after it are read afresh.
TEST(Cp1252, InvalidUtf8BecomesTheReplacement) {
    // Literals are split where a hex digit follows an escape, since "\x867" would read as one
    // escape. E2 82 could still begin a valid character, so it gives one "?"; after E0 an 80 is
    // not allowed, so E0, 80 and B6 give one each.
    const Utf8Case cases[] = {
        {"\xC1\x86"
         "7",
         "??7", "overlong '6' (two-byte form of an ASCII digit)"},
        {"\xC0\x80", "??", "overlong NUL"},
        {"\xE0\x80\xB6", "???", "overlong three-byte form"},
        {"\xE0\x9F\xBF", "???", "overlong: below U+0800"},
        {"\xF0\x80\x80\xB6", "????", "overlong four-byte form"},
        {"\xF0\x8F\xBF\xBF", "????", "overlong: below U+10000"},
        {"\xED\xA0\x80", "???", "high surrogate U+D800"},
        {"\xED\xBF\xBF", "???", "low surrogate U+DFFF"},
        {"\xF4\x90\x80\x80", "????", "U+110000, above the last code point"},
        {"\xF5\x80\x80\x80", "????", "F5 never leads"},
        {"\xFF", "?", "FF never leads"},
        {"\xE2\x82", "?", "cut three-byte sequence: one replacement"},
        {"\xE2\x82"
         "A",
         "?A", "cut sequence followed by ASCII"},
        {"\xF0\x9F\x8E", "?", "cut four-byte sequence"},
        // The edges of what is valid stay valid.
        {"\xC2\xA0", "\xA0", "U+00A0, the smallest two-byte form"},
        {"\xE0\xA0\x80", "?", "U+0800, valid but not in Windows-1252"},
        {"\xED\x9F\xBF", "?", "U+D7FF, just below the surrogates"},
        {"\xEE\x80\x80", "?", "U+E000, just above the surrogates"},
        {"\xF4\x8F\xBF\xBF", "?", "U+10FFFF, the last code point"},
        {"\xE2\x80\x9C"
         "F0",
         "\x93"
         "F0",
         "a curly quote keeps its Windows-1252 byte"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.why;
}

TEST(Cp1252, Utf8ToCp1252ConvertsAnRvalueInPlace) {
    // A thousand characters do not fit a small-string buffer, so the text lives on the heap and a
    // move can keep its address. The result is shorter than the input, three euro bytes becoming
    // one, so it fits in that memory.
    std::string text(1000, 'a');
    text += "\xE2\x82\xAC";
    const char* const buffer = text.data();
    const std::string out = Utf8ToCp1252(std::move(text));
    EXPECT_EQ(out.size(), 1001u);
    EXPECT_EQ(out.back(), '\x80');
    EXPECT_EQ(out.data(), buffer); // the same memory: no copy of a long text
}

} // namespace

namespace {

using kavrel::text::Utf16ToUtf8;
using kavrel::text::Utf8ToUtf16;

// Well-formed text converts both ways and back, whatever plane it is in.
TEST(Utf16, WellFormedTextBothWays) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"bank.syx", u"bank.syx"},
        {"r\xC3\xA9"
         "ception",
         u"r\u00E9ception"},                                         // two bytes
        {"\xE2\x82\xAC \xE5\xA3\xB0", u"\u20AC \u58F0"},             // three
        {"\xF0\x9D\x84\x9E!", std::u16string{0xD834, 0xDD1E, u'!'}}, // four: a surrogate pair
        {"\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}},        // U+10FFFF, the last
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},        // a NUL is a character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
    }
}

// One U+FFFD for each ill-formed part of UTF-8, and the text after it kept.
TEST(Utf16, IllFormedUtf8BecomesReplacementCharacters) {
    const std::u16string r(1, u'\uFFFD');
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"\xFF"
         "a",
         r + u"a"}, // a byte that never leads
        {"\x80"
         "a",
         r + u"a"},  // a stray continuation
        {"\xC3", r}, // cut at the end
        {"\xE2\x82"
         "a",
         r + u"a"},                          // cut by a byte that does not continue it
        {"\xC0\xAF", r + r},                 // overlong: C0 never leads
        {"\xE0\x80\xAF", r + r + r},         // overlong three-byte form
        {"\xED\xA0\x80", r + r + r},         // a surrogate written as UTF-8
        {"\xF4\x90\x80\x80", r + r + r + r}, // above U+10FFFF
        {"\xF0\x9D\x84"
         "\xC3\xA9",
         r + u"\u00E9"}, // a cut four-byte sequence, then é
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << ::testing::PrintToString(c.utf8);
}

// Half a surrogate pair has no UTF-8: U+FFFD, and the next unit is read on its own.
TEST(Utf16, HalfAPairBecomesAReplacementCharacter) {
    const std::string r = "\xEF\xBF\xBD";
    EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD834}), r);
    EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDD1E, u'a'}), r + "a");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD834, u'a'}), r + "a");
    EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDD1E, 0xD834}), r + r); // the halves reversed
    EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD834, 0xD834, 0xDD1E}), r + "\xF0\x9D\x84\x9E");
}

} // namespace

TEST(Base64, DecodesPaddedAndShortGroupsAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool valid;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"", true, {}},
        {"TWFu", true, {'M', 'a', 'n'}},
        {"TWE=", true, {'M', 'a'}},
        {"TWE", true, {'M', 'a'}},
        {"TQ==", true, {'M'}},
        {"TQ", true, {'M'}},
        {"+/+/", true, {0xFB, 0xFF, 0xBF}},
        {"HqTQ/hkAAQID", true, {0x1E, 0xA4, 0xD0, 0xFE, 0x19, 0x00, 0x01, 0x02, 0x03}},
        {"T", false, {}},      // a lone character
        {"TWFuT", false, {}},  // a lone character in the last group
        {"TW=u", false, {}},   // padding inside
        {"TWE==", false, {}},  // padding that does not close a group of four
        {"TR==", false, {}},   // bits left over after the last byte
        {"TW u", false, {}},   // a character outside the alphabet
        {"TWFu\n", false, {}}, // a line break
        {"TWF-", false, {}},   // the URL alphabet is another
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        const auto decoded =
            DecodeBase64(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        ASSERT_EQ(decoded.has_value(), c.valid) << c.text;
        if (decoded) {
            EXPECT_EQ(*decoded, c.bytes) << c.text;
        }
    }
    for (unsigned v = 0; v < 64; ++v)
        EXPECT_EQ(Base64Value(Base64Char(v)), static_cast<int>(v));
}
