/*
 * Converts between 8-bit text and signed 32-bit integers, and trims and upper-cases such text.
 * TryStrToInt skips leading spaces, lets the prefix choose the hex or the decimal parser, and
 * reports failure as an empty optional; StrToInt wraps it and throws ConvertError instead. The
 * error keeps the whole parsed text and message, while what() and boxMessage() quote a bounded
 * start of it.
 */
#include "IntText.h"

#include "text/Hex.h"

#include <utility>

namespace kavrel::text {

namespace {

// Built in one piece: the parsed text can be a paste of megabytes.
std::string Quoted(const std::string& parsed, std::size_t length, const char* mark) {
    const char* const tail = "' is not a valid integer value";
    std::string s;
    // The opening quote, a one-byte mark and the 30-character tail add at most 32, so the text
    // never regrows.
    s.reserve(length + 40);
    s.append(1, '\'').append(parsed, 0, length).append(mark).append(tail);
    return s;
}

} // namespace

ConvertError::ConvertError(const std::string& parsed)
    : ConvertError(parsed, Quoted(parsed, parsed.size(), "")) {}

// The base class is initialised first, so it reads message before the last initialiser moves it
// away.
ConvertError::ConvertError(const std::string& parsed, std::string message)
    : std::runtime_error(parsed.size() > kBoxQuoteLength ? Quoted(parsed, kBoxQuoteLength, "\x85")
                                                         : message),
      text_(parsed), message_(std::move(message)) {}

std::string ConvertError::boxMessage() const {
    if (text_.size() <= kBoxQuoteLength)
        return message_;
    return Quoted(text_, kBoxQuoteLength, "\x85");
}

namespace {

std::optional<std::int32_t> ParseHex(const std::string& s, std::size_t i) noexcept {
    // A prefix with nothing after it, such as "$", is no number.
    if (i >= s.size())
        return std::nullopt;
    std::uint32_t v = 0;
    int significant = 0;
    for (; i < s.size(); ++i) {
        const int d = HexDigit(s[i]);
        if (d < 0)
            return std::nullopt;
        if (significant > 0 || d != 0)
            ++significant;
        // Leading zeros do not count: "$00000000FF" gives 255, while "$100000000" is refused at
        // its ninth digit, before the shift could drop the top bit.
        if (significant > 8)
            return std::nullopt;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    // The bit pattern is kept, so "$FFFFFFFF" gives -1.
    return static_cast<std::int32_t>(v);
}

std::optional<std::int32_t> ParseDec(const std::string& s, std::size_t i) noexcept {
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i >= s.size())
        return std::nullopt;
    // Accumulate the magnitude in 64 bits; the limit is one larger for negatives.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        v = v * 10 + (s[i] - '0');
        // Testing after each digit keeps v far from 64-bit overflow, however long the text is.
        if (v > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -v : v);
}

} // namespace

std::optional<std::int32_t> TryStrToInt(const std::string& s) noexcept {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    // Signs are read by ParseDec alone, so "-$10" fails there at the "$".
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X'))
        return ParseHex(s, i + 1);
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X'))
        return ParseHex(s, i + 2);
    return ParseDec(s, i);
}

std::int32_t StrToInt(const std::string& s) {
    if (const auto v = TryStrToInt(s))
        return *v;
    throw ConvertError(s);
}

std::string IntToStr(std::int32_t v) {
    return std::to_string(v);
}

std::string IntToHex(std::int32_t v, int minDigits) {
    static const char digits[] = "0123456789ABCDEF";
    auto u = static_cast<std::uint32_t>(v);
    char buf[8];
    int n = 0;
    // Digits come out lowest first, at least one even for zero; 10 with minDigits 2 stores "A",
    // then gets one "0" in front: "0A".
    do {
        buf[n++] = digits[u & 0xF];
        u >>= 4;
    } while (u != 0);
    std::string out;
    if (minDigits > n)
        out.assign(static_cast<std::size_t>(minDigits - n), '0');
    while (n > 0)
        out.push_back(buf[--n]);
    return out;
}

std::string Trim(const std::string& s) {
    // Without the cast, bytes from 0x80 up would count as blank where char is signed.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

char AsciiUpper(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Works on single bytes, so ß (0xDF), which has no one-byte capital, stays as it is.
std::string UpperCase(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        unsigned char r = u;
        if (u >= 'a' && u <= 'z')
            r = static_cast<unsigned char>(u - 0x20);
        else if (u >= 0xE0 && u <= 0xFE && u != 0xF7) // à..þ, but not ÷
            r = static_cast<unsigned char>(u - 0x20);
        else if (u == 0x9A || u == 0x9C || u == 0x9E) // š œ ž
            r = static_cast<unsigned char>(u - 0x10);
        else if (u == 0xFF) // ÿ
            r = 0x9F;
        c = static_cast<char>(r);
    }
    return out;
}

} // namespace kavrel::text
