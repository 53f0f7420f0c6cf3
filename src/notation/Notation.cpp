/*
 * Formats one 32-bit value as decimal, hex, character, binary and note name text. Apart from the
 * plain decimal and hex forms, each function first picks out the low bits it needs, so larger or
 * negative values wrap instead of failing. Nothing is stored between calls, and their order does
 * not matter.
 */
#include "Notation.h"

#include "text/IntText.h"

namespace kavrel::notation {

namespace {

// Writes bits hi..lo of v as "0"/"1", most significant first.
void AppendBits(std::string& out, std::int32_t v, int hi, int lo) {
    for (int bit = hi; bit >= lo; --bit)
        out.push_back(((v >> bit) & 1) ? '1' : '0');
}

} // namespace

std::string DecimalText(std::int32_t v) {
    return text::IntToStr(v);
}
std::string HexText(std::int32_t v) {
    return text::IntToHex(v, 1);
}
std::string MsbText(std::int32_t v) {
    return text::IntToStr(Msb(v));
}
std::string LsbText(std::int32_t v) {
    return text::IntToStr(Lsb(v));
}
std::string HexMsbText(std::int32_t v) {
    return text::IntToHex(Msb(v), 2);
}
std::string HexLsbText(std::int32_t v) {
    return text::IntToHex(Lsb(v), 2);
}

std::string CharacterText(std::int32_t v) {
    const auto code = CharacterCode(v);
    // Only the low byte counts, so 256 gives an empty text as well.
    if (code == 0)
        return {};
    return std::string(1, static_cast<char>(static_cast<unsigned char>(code)));
}

std::string Binary16Text(std::int32_t v) {
    std::string out;
    out.reserve(21);
    AppendBits(out, v, 15, 12);
    out += ':';
    AppendBits(out, v, 11, 8);
    out += " - ";
    AppendBits(out, v, 7, 4);
    out += ':';
    AppendBits(out, v, 3, 0);
    return out;
}

std::string Binary14Text(std::int32_t v) {
    std::string out;
    out.reserve(21);
    // For 8192 the result is "0100:0000 - 0000:0000", the MSB being 64 and the LSB 0.
    out += '0';
    AppendBits(out, v, 13, 11);
    out += ':';
    AppendBits(out, v, 10, 7);
    out += " - 0";
    AppendBits(out, v, 6, 4);
    out += ':';
    AppendBits(out, v, 3, 0);
    return out;
}

std::string NoteName(std::int32_t v) {
    static const char* const names[12] = {"C",  "C#", "D",  "Eb", "E",  "F",
                                          "F#", "G",  "Ab", "A",  "Bb", "B"};
    // The mask keeps n in 0..127 even for negative values, so the table index stays valid: -1
    // becomes 127, which is "G9", and 0 is "C-1".
    const auto n = NoteNumber(v);
    return std::string(names[n % 12]) + text::IntToStr(n / 12 - 1);
}

} // namespace kavrel::notation
