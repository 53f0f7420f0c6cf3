#pragma once

#include <string>

namespace kavrel::text {

// The program's text is 8-bit Windows-1252. These convert to and from UTF-8 for the
// outside world; a character that Windows-1252 cannot hold becomes "?".
std::string Cp1252ToUtf8(const std::string& s);
std::string Utf8ToCp1252(const std::string& s);

// The Unicode code point of one Windows-1252 byte (undefined bytes map to themselves).
char32_t Cp1252ToUnicode(unsigned char c) noexcept;

// The Windows-1252 byte for a code point, or '?' when there is none.
char UnicodeToCp1252(char32_t cp) noexcept;

} // namespace kavrel::text
