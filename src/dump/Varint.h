#pragma once
// Varints (unsigned LEB128: seven bits a byte, low ones first, the top bit set on all but
// the last) for compact lists of mostly small offsets and numbers.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavrel::dump {

constexpr std::size_t kMaxVarint = 10;
// Writes v to `out`, which has room for kMaxVarint bytes; returns the bytes written.
std::size_t EncodeVarint(std::uint64_t v, std::uint8_t* out);
// Appends v to `out`.
void PutVarint(std::vector<std::uint8_t>& out, std::uint64_t v);
// Reads one from p and moves p past it.
std::uint64_t GetVarint(const std::uint8_t*& p);

} // namespace kavrel::dump
