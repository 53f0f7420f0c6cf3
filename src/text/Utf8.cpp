#include "text/Utf8.h"

namespace kavrel::text {

std::optional<char32_t> NextCodePoint(std::string_view s, std::size_t& at) noexcept {
    const auto b = static_cast<unsigned char>(s[at]);
    if (b < 0x80) {
        ++at;
        return b;
    }
    // The lead byte fixes the length and the range of the second byte; the narrower ranges
    // after E0, ED, F0 and F4 exclude overlong forms, surrogates and code points above
    // U+10FFFF. C0, C1 and F5..FF never start a sequence.
    int extra = 0;
    char32_t cp = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        extra = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2;
        cp = b & 0x0F;
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        extra = 3;
        cp = b & 0x07;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        ++at; // a stray continuation or a byte that never leads
        return std::nullopt;
    }
    std::size_t j = at + 1;
    for (int k = 0; k < extra; ++k, ++j) {
        const auto c = j < s.size() ? static_cast<unsigned char>(s[j]) : 0;
        const bool inRange = k == 0 ? (c >= low && c <= high) : (c & 0xC0) == 0x80;
        if (j >= s.size() || !inRange) {
            at = j; // a cut sequence is one part, up to the byte that broke it
            return std::nullopt;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    at = j;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace kavrel::text
