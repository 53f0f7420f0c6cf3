#include "Cp1252.h"

#include "text/Utf8.h"

namespace kavrel::text {

namespace {

// 0x80..0x9F; the five bytes Windows-1252 leaves undefined pass through as C1 controls.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

char32_t Cp1252ToUnicode(unsigned char c) noexcept {
    if (c >= 0x80 && c <= 0x9F)
        return kHigh[c - 0x80];
    return c;
}

char UnicodeToCp1252(char32_t cp) noexcept {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(static_cast<unsigned char>(cp));
    for (unsigned i = 0; i < 32; ++i) {
        if (kHigh[i] == cp)
            return static_cast<char>(static_cast<unsigned char>(0x80 + i));
    }
    return '?';
}

std::string Cp1252ToUtf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        AppendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToCp1252(std::string s) {
    // Each sequence gives one byte, so the output never gets ahead of what is still to read.
    std::size_t out = 0;
    for (std::size_t at = 0; at < s.size();) {
        const auto cp = NextCodePoint(s, at);
        s[out++] = cp ? UnicodeToCp1252(*cp) : '?';
    }
    s.resize(out);
    return s;
}

} // namespace kavrel::text
