#include "Cp1252.h"

namespace kavrel::text {

namespace {

// 0x80..0x9F; the five bytes Windows-1252 leaves undefined pass through as C1 controls.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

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
    const std::size_t n = s.size();
    std::size_t out = 0; // never ahead of i: each sequence gives one byte
    std::size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            s[out++] = static_cast<char>(b);
            ++i;
            continue;
        }
        // The lead byte fixes the length and the range of the second byte; the narrower
        // ranges after E0, ED, F0 and F4 exclude overlong forms, surrogates and code points
        // above U+10FFFF. C0, C1 and F5..FF never start a sequence.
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
            s[out++] = '?'; // a stray continuation or a byte that never leads
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            const auto c = j < n ? static_cast<unsigned char>(s[j]) : 0;
            const bool inRange = k == 0 ? (c >= low && c <= high) : (c & 0xC0) == 0x80;
            if (j >= n || !inRange) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        s[out++] = ok ? UnicodeToCp1252(cp) : '?';
        i = j; // a cut sequence is replaced as a whole, up to the byte that broke it
    }
    s.resize(out);
    return s;
}

} // namespace kavrel::text
