#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The byte folds behind every checksum: sums, XOR, nibble-pair sums and the unpacking of 7-bit
// groups. They take a pointer and a length, allocate nothing and never read past p + n.
//
// A 32-bit sum is enough for every checksum we compute: the 7-bit ones keep the low 7 bits
// and the 14-bit one the low 14, and a sum that wraps modulo 2^32 keeps those bits exactly
// (2^7 and 2^14 divide 2^32), however long the message.
namespace kavrel::sysex {

// p[0] + ... + p[n - 1], modulo 2^32.
std::uint32_t SumBytes(const std::uint8_t* p, std::size_t n) noexcept;

// p[0] ^ ... ^ p[n - 1]; 0 for n == 0.
std::uint8_t XorBytes(const std::uint8_t* p, std::size_t n) noexcept;

// The sum of the bytes made from `pairs` nibble pairs, low nibble first: (p[0] & 0F) |
// (p[1] & 0F) << 4, then p[2], p[3] ... Reads 2 * pairs bytes.
std::uint32_t SumNibblePairs(const std::uint8_t* p, std::size_t pairs) noexcept;

// The checksums made from a sum.
constexpr std::uint8_t Sum7(std::uint32_t sum) noexcept {
    return static_cast<std::uint8_t>(sum & 0x7F);
}
// Roland and Yamaha style: the value that brings the sum to a multiple of 128; never 0x80.
constexpr std::uint8_t Complement7(std::uint32_t sum) noexcept {
    return static_cast<std::uint8_t>((128 - (sum & 0x7F)) & 0x7F);
}
constexpr std::uint8_t Kawai7(std::uint32_t sum) noexcept {
    return static_cast<std::uint8_t>((0xA5 + sum) & 0x7F);
}
constexpr std::uint16_t Sum14(std::uint32_t sum) noexcept {
    return static_cast<std::uint16_t>(sum & 0x3FFF);
}

// The number of 8-bit bytes that n 7-bit groups unpack to: floor(7n / 8).
constexpr std::size_t UnpackedSize(std::size_t n) noexcept {
    return n / 8 * 7 + n % 8 * 7 / 8;
}

// Reads the low 7 bits of each of in[0..n) as one bit stream, most significant bit first,
// and writes it out again as UnpackedSize(n) 8-bit bytes; trailing bits that do not fill a
// byte are dropped. Returns the number of bytes written.
std::size_t UnpackSevenBitGroups(const std::uint8_t* in, std::size_t n, std::uint8_t* out) noexcept;

// The first of the two 7-bit groups that unpacked byte `index` spans.
constexpr std::size_t PackedGroupOf(std::size_t index) noexcept {
    return index * 8 / 7;
}

// The two groups g0 and g1 that unpacked byte `index` spans, with that byte's bits set to
// `value` and their other bits kept: what to write back when the byte changes.
std::array<std::uint8_t, 2> WithUnpackedByte(std::uint8_t g0, std::uint8_t g1, std::size_t index,
                                             std::uint8_t value) noexcept;

// Index of the first byte at or after `i` with its top bit set (a status byte), or `size`.
std::size_t NextStatus(const std::uint8_t* p, std::size_t i, std::size_t size) noexcept;

namespace detail {
// Byte-at-a-time references for the tests of the folds above.
std::uint32_t SumBytesScalar(const std::uint8_t* p, std::size_t n) noexcept;
std::uint8_t XorBytesScalar(const std::uint8_t* p, std::size_t n) noexcept;
} // namespace detail

} // namespace kavrel::sysex
