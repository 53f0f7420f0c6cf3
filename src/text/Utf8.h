#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel::text {

// The code point that starts at `at` in UTF-8 text, with `at` moved past it. For an ill-formed
// part (a stray byte, a cut sequence up to the byte that broke it, an overlong form, a
// surrogate, a code point above U+10FFFF) nothing, with `at` moved past that part: each such
// part stands for one replacement character. `at` must be before the end.
std::optional<char32_t> NextCodePoint(std::string_view utf8, std::size_t& at) noexcept;

// Appends `cp` (at most U+10FFFF, no surrogate) as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

} // namespace kavrel::text
