/*
 * Checks the texts, note names, slider positions and warning colours derived from one 32-bit
 * integer. A table of edge values runs through every display function in a single parameterised
 * test, so each row shows how the displays of one number relate. Separate tests then sweep the
 * note names and binary layouts over wide ranges, working out the expected result from the number
 * itself instead of from stored text. The tests share no mutable state and can run in any order.
 */
#include "notation/Notation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace {

using namespace kavrel::notation;

// One table row: a value and what each display must show for it. The MSB and LSB fields are value
// >> 7 and value, each cut to seven bits, so 300 gives 2 and 44. In the rows the red flags are set
// above 16383, 255 and 127 in turn, and negative values leave them clear.
struct Displays {
    std::int32_t value;
    const char* dec;
    const char* hex;
    const char* msb;
    const char* lsb;
    const char* hexMsb;
    const char* hexLsb;
    const char* bin16;
    const char* bin14;
    const char* note;
    int slider;
    bool redMidi14, redCharacter, redNote;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Displays. Without it a failing row would be printed as raw bytes.
void PrintTo(const Displays& d, std::ostream* os) {
    *os << "value " << d.value;
}

class NotationTable : public ::testing::TestWithParam<Displays> {};

TEST_P(NotationTable, EveryDisplay) {
    const auto& d = GetParam();
    const auto v = d.value;
    EXPECT_EQ(DecimalText(v), d.dec);
    EXPECT_EQ(HexText(v), d.hex);
    EXPECT_EQ(MsbText(v), d.msb);
    EXPECT_EQ(LsbText(v), d.lsb);
    EXPECT_EQ(HexMsbText(v), d.hexMsb);
    EXPECT_EQ(HexLsbText(v), d.hexLsb);
    EXPECT_EQ(Binary16Text(v), d.bin16);
    EXPECT_EQ(Binary14Text(v), d.bin14);
    EXPECT_EQ(NoteName(v), d.note);
    EXPECT_EQ(SliderPosition(v), d.slider);
    EXPECT_EQ(Midi14Red(v), d.redMidi14);
    EXPECT_EQ(CharacterRed(v), d.redCharacter);
    EXPECT_EQ(NoteRed(v), d.redNote);
}

// Rows sit on both sides of the 7, 8 and 14-bit limits. Negative values go by their two's
// complement bits: the low seven bits of -5 are 123, which is 10 * 12 + 3, hence Eb9.
INSTANTIATE_TEST_SUITE_P(
    Edges, NotationTable,
    ::testing::Values(
        Displays{0, "0", "0", "0", "0", "00", "00", "0000:0000 - 0000:0000",
                 "0000:0000 - 0000:0000", "C-1", 0, false, false, false},
        Displays{300, "300", "12C", "2", "44", "02", "2C", "0000:0001 - 0010:1100",
                 "0000:0010 - 0010:1100", "Ab2", 44, false, true, true},
        Displays{127, "127", "7F", "0", "127", "00", "7F", "0000:0000 - 0111:1111",
                 "0000:0000 - 0111:1111", "G9", 127, false, false, false},
        Displays{128, "128", "80", "1", "0", "01", "00", "0000:0000 - 1000:0000",
                 "0000:0001 - 0000:0000", "C-1", 0, false, false, true},
        Displays{255, "255", "FF", "1", "127", "01", "7F", "0000:0000 - 1111:1111",
                 "0000:0001 - 0111:1111", "G9", 127, false, false, true},
        Displays{256, "256", "100", "2", "0", "02", "00", "0000:0001 - 0000:0000",
                 "0000:0010 - 0000:0000", "C-1", 0, false, true, true},
        Displays{16383, "16383", "3FFF", "127", "127", "7F", "7F", "0011:1111 - 1111:1111",
                 "0111:1111 - 0111:1111", "G9", 127, false, true, true},
        Displays{16384, "16384", "4000", "0", "0", "00", "00", "0100:0000 - 0000:0000",
                 "0000:0000 - 0000:0000", "C-1", 0, true, true, true},
        Displays{65535, "65535", "FFFF", "127", "127", "7F", "7F", "1111:1111 - 1111:1111",
                 "0111:1111 - 0111:1111", "G9", 127, true, true, true},
        Displays{-1, "-1", "FFFFFFFF", "127", "127", "7F", "7F", "1111:1111 - 1111:1111",
                 "0111:1111 - 0111:1111", "G9", 127, false, false, false},
        Displays{-5, "-5", "FFFFFFFB", "127", "123", "7F", "7B", "1111:1111 - 1111:1011",
                 "0111:1111 - 0111:1011", "Eb9", 123, false, false, false},
        Displays{60, "60", "3C", "0", "60", "00", "3C", "0000:0000 - 0011:1100",
                 "0000:0000 - 0011:1100", "C4", 60, false, false, false},
        Displays{61, "61", "3D", "0", "61", "00", "3D", "0000:0000 - 0011:1101",
                 "0000:0000 - 0011:1101", "C#4", 61, false, false, false},
        Displays{INT32_MIN, "-2147483648", "80000000", "0", "0", "00", "00",
                 "0000:0000 - 0000:0000", "0000:0000 - 0000:0000", "C-1", 0, false, false, false}));

TEST(Notation, CharacterIsTheLowByteAndCodeZeroIsEmpty) {
    EXPECT_EQ(CharacterText(0), "");
    EXPECT_EQ(CharacterText(256), "");
    EXPECT_EQ(CharacterText(65), "A");
    // -23 wraps to 256 - 23 = 233 and comes back as one raw byte, not as a two-byte UTF-8
    // sequence.
    EXPECT_EQ(CharacterText(-23), "\xE9"); // code 233
    EXPECT_EQ(CharacterText(0x1FF), "\xFF");
    EXPECT_EQ(CharacterCode(-1), 255);
}

TEST(Notation, NoteNamesUseTheTwelveNamesOverEveryNote) {
    const std::set<std::string> names = {"C",  "C#", "D",  "Eb", "E",  "F",
                                         "F#", "G",  "Ab", "A",  "Bb", "B"};
    for (int n = 0; n < 128; ++n) {
        const std::string name = NoteName(n);
        const auto octavePos = name.find_first_of("-0123456789");
        // This has to be fatal, since substr(npos) below would throw. The search includes the
        // minus sign because notes 0 to 11 lie in octave -1.
        ASSERT_NE(octavePos, std::string::npos);
        EXPECT_TRUE(names.count(name.substr(0, octavePos))) << name;
        EXPECT_EQ(std::stoi(name.substr(octavePos)), n / 12 - 1) << name;
    }
    EXPECT_EQ(NoteName(69), "A4");
    EXPECT_EQ(NoteName(70), "Bb4");
    EXPECT_EQ(NoteName(66), "F#4");
}

TEST(Notation, BinaryLayoutsMatchTheBitsEverywhere) {
    // The step is odd, so the 20001 values run through every pattern of the low 14 bits, on both
    // sides of zero.
    for (std::int32_t v = -70000; v <= 70000; v += 7) {
        const std::string b16 = Binary16Text(v);
        const std::string b14 = Binary14Text(v);
        // The sizes are asserted first because the fixed positions below are only valid in a
        // 21-character text: two groups of nine around " - ".
        ASSERT_EQ(b16.size(), 21u);
        ASSERT_EQ(b14.size(), 21u);
        int value16 = 0;
        for (char c : b16) {
            if (c == '0' || c == '1')
                value16 = value16 * 2 + (c - '0');
        }
        ASSERT_EQ(value16, v & 0xFFFF) << v;
        // Positions 0 and 12 are the top bits of the two halves, which stay 0 because each half
        // carries seven bits.
        ASSERT_EQ(b14[0], '0');
        ASSERT_EQ(b14[12], '0');
        ASSERT_EQ(b14.substr(4, 1) + b14.substr(9, 3), ": - ");
    }
}

TEST(Notation, HighlightColours) {
    EXPECT_EQ(HighlightColour(false), kPanelColour);
    EXPECT_EQ(HighlightColour(true), kHighlightRed);
    // The panel colour as the 24-bit blue-green-red value the original layout names.
    EXPECT_EQ(kPanelColour.b << 16 | kPanelColour.g << 8 | kPanelColour.r, 16765606);
}

} // namespace
