/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, substituting for malformed
 * input instead of failing.
 */
#include "text/Utf16.h"

#include "text/Utf8.h"

namespace kavrel::text {

namespace {
constexpr char32_t kReplacement = 0xFFFD;
} // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough without regrowth: no code point takes more UTF-16 units than UTF-8 bytes.
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const char32_t cp = NextCodePoint(utf8, at).value_or(kReplacement);
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // U+1F600 leaves 0xF600, whose upper bits give D83D and low ten bits DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t u = utf16[i];
        char32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // Only this unit is consumed, so D83D D83D DE00 still yields U+1F600 after the
            // replacement.
            cp = kReplacement; // half a pair
        }
        AppendUtf8(out, cp);
    }
    return out;
}

} // namespace kavrel::text
