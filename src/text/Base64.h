#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Base64 with the standard alphabet (A-Z a-z 0-9 + /), as some instruments carry binary data
// in SysEx messages.
namespace kavrel::text {

// The value of a Base64 character, -1 for any other byte ('=' included).
constexpr int Base64Value(std::uint8_t c) noexcept {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The character of a 6-bit value (0-63).
constexpr std::uint8_t Base64Char(unsigned value) noexcept {
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    return static_cast<std::uint8_t>(kAlphabet[value & 63]);
}

// The bytes of n Base64 characters. The last group may be padded with '=' or left short; a
// character outside the alphabet, padding anywhere else, a lone character in the last group
// or bits left over after the last byte give nullopt.
std::optional<std::vector<std::uint8_t>> DecodeBase64(const std::uint8_t* p, std::size_t n);

} // namespace kavrel::text
