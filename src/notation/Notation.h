#pragma once

#include <cstdint>
#include <string>

// Every notation the window shows for the current value, as pure functions of that value.
// All functions are defined over the whole signed 32-bit range.
namespace kavrel::notation {

struct Rgb {
    std::uint8_t r, g, b;
    friend constexpr bool operator==(Rgb x, Rgb y) {
        return x.r == y.r && x.g == y.g && x.b == y.b;
    }
    friend constexpr bool operator!=(Rgb x, Rgb y) { return !(x == y); }
};

inline constexpr Rgb kPanelColour{166, 210, 255};
inline constexpr Rgb kHighlightRed{255, 0, 0};
inline constexpr Rgb kErrorYellow{255, 255, 0};
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kBlue{0, 0, 255};

// Bits 7..13 and 0..6 of the value: the two 7-bit bytes of a 14-bit MIDI number.
constexpr std::int32_t Msb(std::int32_t v) {
    return (v & 0x3F80) >> 7;
}
constexpr std::int32_t Lsb(std::int32_t v) {
    return v & 0x7F;
}
constexpr std::int32_t NoteNumber(std::int32_t v) {
    return v & 0x7F;
}
constexpr std::int32_t CharacterCode(std::int32_t v) {
    return v & 0xFF;
}
constexpr std::int32_t SliderPosition(std::int32_t v) {
    return NoteNumber(v);
}

std::string DecimalText(std::int32_t v);
// At least one digit; negatives as eight digits of their two's complement.
std::string HexText(std::int32_t v);
std::string MsbText(std::int32_t v);
std::string LsbText(std::int32_t v);
// Exactly two capital digits.
std::string HexMsbText(std::int32_t v);
std::string HexLsbText(std::int32_t v);
// One 8-bit character of the low byte; empty for code 0.
std::string CharacterText(std::int32_t v);
// "bbbb:bbbb - bbbb:bbbb" of the low 16 bits.
std::string Binary16Text(std::int32_t v);
// "0bbb:bbbb - 0bbb:bbbb": the MSB and LSB each as a byte with a fixed top "0".
std::string Binary14Text(std::int32_t v);
// Pitch name of the note number and its octave, 60 = "C4".
std::string NoteName(std::int32_t v);

// Out-of-range decisions, signed, so a negative value is never flagged.
constexpr bool Midi14Red(std::int32_t v) {
    return v > 0x3FFF;
}
constexpr bool CharacterRed(std::int32_t v) {
    return v > 255;
}
constexpr bool NoteRed(std::int32_t v) {
    return v > 127;
}

constexpr Rgb HighlightColour(bool red) {
    return red ? kHighlightRed : kPanelColour;
}

} // namespace kavrel::notation
