#pragma once

#include <string>

namespace kavrel::text {

// The program's text is 8-bit Windows-1252. These convert to and from UTF-8 for the
// outside world; a character that Windows-1252 cannot hold becomes "?".
std::string Cp1252ToUtf8(const std::string& s);

// Invalid UTF-8 also becomes "?", one for each maximal ill-formed part (a stray byte, a cut
// sequence): overlong forms, surrogates (U+D800..U+DFFF) and code points above U+10FFFF
// are invalid. The text is converted in place, as the result is never longer: pass an
// rvalue to avoid a copy.
std::string Utf8ToCp1252(std::string s);

// The Unicode code point of one Windows-1252 byte (undefined bytes map to themselves).
char32_t Cp1252ToUnicode(unsigned char c) noexcept;

// The Windows-1252 byte for a code point, or '?' when there is none.
char UnicodeToCp1252(char32_t cp) noexcept;

} // namespace kavrel::text
