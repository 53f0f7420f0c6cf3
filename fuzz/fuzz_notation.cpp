// The display functions over any 32-bit value: fixed layouts and names from the twelve.
#include "check.h"
#include "notation/Notation.h"
#include "text/IntText.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace kavrel;
using namespace kavrel::notation;

namespace {

// The caller must first make sure that s reaches from + count characters.
bool IsBits(const std::string& s, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
        if (s[i] != '0' && s[i] != '1')
            return false;
    }
    return true;
}

bool IsCapitalHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// "bbbb:bbbb - bbbb:bbbb" with the given fixed characters.
void CheckBinaryLayout(const std::string& s, std::int32_t low16) {
    FUZZ_CHECK(s.size() == 21);
    FUZZ_CHECK(IsBits(s, 0, 4) && s[4] == ':' && IsBits(s, 5, 4));
    FUZZ_CHECK(s.compare(9, 3, " - ") == 0);
    FUZZ_CHECK(IsBits(s, 12, 4) && s[16] == ':' && IsBits(s, 17, 4));
    // Gathers the digits and skips the separators: 0000:0001 - 0010:0011 gives 0x0123, or 291.
    std::int32_t bits = 0;
    for (char c : s) {
        if (c == '0' || c == '1')
            bits = bits * 2 + (c - '0');
    }
    FUZZ_CHECK(bits == low16);
}

void CheckValue(std::int32_t v) {
    FUZZ_CHECK(text::StrToInt(DecimalText(v)) == v);
    FUZZ_CHECK(text::StrToInt("$" + HexText(v)) == v);

    // The mask makes the expected value non-negative: -1 becomes 65535.
    CheckBinaryLayout(Binary16Text(v), v & 0xFFFF);
    const std::string b14 = Binary14Text(v);
    // Each 7-bit half sits in its own byte: Msb 2 and Lsb 44 give 2 * 256 + 44 = 556. Characters 0
    // and 12 are the top bits of those bytes, so both must be 0.
    CheckBinaryLayout(b14, (Msb(v) << 8) | Lsb(v));
    FUZZ_CHECK(b14[0] == '0' && b14[12] == '0');

    for (const std::string& hex : {HexMsbText(v), HexLsbText(v)})
        FUZZ_CHECK(hex.size() == 2 && IsCapitalHex(hex[0]) && IsCapitalHex(hex[1]));
    FUZZ_CHECK(text::StrToInt("$" + HexMsbText(v)) == Msb(v));
    FUZZ_CHECK(text::StrToInt("$" + HexLsbText(v)) == Lsb(v));
    FUZZ_CHECK(text::StrToInt(MsbText(v)) == Msb(v) && Msb(v) >= 0 && Msb(v) < 128);
    FUZZ_CHECK(text::StrToInt(LsbText(v)) == Lsb(v) && Lsb(v) >= 0 && Lsb(v) < 128);

    static const char* const names[12] = {"C",  "C#", "D",  "Eb", "E",  "F",
                                          "F#", "G",  "Ab", "A",  "Bb", "B"};
    const std::string note = NoteName(v);
    const std::int32_t n = NoteNumber(v);
    const std::string name = names[n % 12];
    // C is also a prefix of C#, so the next check needs all the text after the name to parse as
    // the octave. For n = 61 the note is C#4, as 61 / 12 - 1 = 4.
    FUZZ_CHECK(note.compare(0, name.size(), name) == 0);
    FUZZ_CHECK(text::StrToInt(note.substr(name.size())) == n / 12 - 1);

    const std::string ch = CharacterText(v);
    // Without the cast, code 200 would compare as -56 where char is signed.
    FUZZ_CHECK(CharacterCode(v) == 0
                   ? ch.empty()
                   : ch.size() == 1 && static_cast<unsigned char>(ch[0]) == CharacterCode(v));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One to three bytes left at the end are ignored; memcpy is used because data may not be
    // aligned for a 32-bit read.
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        std::uint32_t u = 0;
        std::memcpy(&u, data + i, 4);
        CheckValue(static_cast<std::int32_t>(u));
    }
    return 0;
}
