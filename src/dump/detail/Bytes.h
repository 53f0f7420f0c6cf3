/*
 * Stateless helpers that classify status bytes, print a byte as hex, match a leading tag and
 * assemble 32-bit numbers independently of the host's byte order.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Small byte helpers shared by the format detection and the scanners.
namespace kavrel::dump::detail {

constexpr std::uint8_t kSox = 0xF0;
constexpr std::uint8_t kEox = 0xF7;

inline bool IsRealtime(std::uint8_t b) {
    return b >= 0xF8;
}

// Only the low eight bits count: 0x1F7 gives "F7".
inline std::string Hex2(unsigned v) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[(v >> 4) & 15], digits[v & 15]};
}

// The size test comes first, so memcmp never reads past a short buffer.
inline bool Starts(const std::uint8_t* p, std::size_t size, const char* tag) {
    const std::size_t n = std::strlen(tag);
    return size >= n && std::memcmp(p, tag, n) == 0;
}

// Needs four readable bytes; widening before the shift keeps a top byte of 80 or more out of int's
// sign bit.
inline std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

inline std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

} // namespace kavrel::dump::detail
