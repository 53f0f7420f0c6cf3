#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// The three 7-bit SysEx checksums over the stored bytes of a message. v[0] is the byte at
// the start byte; a well-formed list ends with the old checksum byte and 0xF7. Each scan
// stops at the first 0xF7 two places after the current byte, so neither the old checksum
// nor the F7 takes part. When the list holds no 0xF7 where the scan needs one (v[2] or
// later for the sums, v[4] or later for XOR) there is no checksum: nullopt.
namespace kavrel::sysex {

enum class Method { SumOfData = 0, ComplementOfSum = 1, XorOfData = 2 };

using Bytes = std::vector<std::uint8_t>;

// (v[0] + ... + v[k]) mod 128, where v[k + 2] is the first qualifying 0xF7.
std::optional<std::uint8_t> SumOfData(const Bytes& v);

// (128 - SumOfData) AND 0x7F: a sum that is a multiple of 128 gives 0.
std::optional<std::uint8_t> ComplementOfSum(const Bytes& v);

// v[1] XOR ... XOR v[k], AND 0x7F; v[0] (the F0 status byte) is skipped.
std::optional<std::uint8_t> XorOfData(const Bytes& v);

std::optional<std::uint8_t> Compute(Method method, const Bytes& v);

} // namespace kavrel::sysex
