#pragma once

#include <cstddef>
#include <cstdint>

// Vector fast paths for the common shape of a SysEx line: capital hex pairs with one space
// after each. Both functions only answer for input they can vouch for; anything else is left
// to the character-by-character code, which stays the reference.
namespace kavrel::sysex::detail {

// True when s is already tidy and plain: no character of code 32 or less at either end,
// nothing outside 0x20..0x7F, no small letter a-z and no two spaces in a row.
bool IsPlainTidy(const char* s, std::size_t n) noexcept;

// Decodes whole 48-character runs "HH HH ... HH " (16 capital hex pairs, each followed by
// one space) from the start of s, at most maxRuns of them, 16 bytes per run into out.
// Returns the number of runs decoded; 0 where the processor has no AVX2.
std::size_t DecodeRuns(const char* s, std::size_t n, std::uint8_t* out,
                       std::size_t maxRuns) noexcept;

} // namespace kavrel::sysex::detail
