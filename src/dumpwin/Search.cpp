#include "dumpwin/Search.h"

#include <cstring>

namespace kavrel::dumpwin {

namespace {

int Digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool Matches(const std::uint8_t* at, const SearchPattern& p) {
    for (std::size_t k = 0; k < p.size(); ++k) {
        if ((at[k] & p.mask[k]) != p.value[k])
            return false;
    }
    return true;
}

// The last match in the message that starts before `before`.
std::optional<std::size_t> FindLastIn(const std::uint8_t* data, std::size_t size,
                                      const SearchPattern& p, std::size_t before) {
    if (p.size() == 0 || p.size() > size)
        return std::nullopt;
    std::size_t start = std::min(before, size - p.size() + 1);
    while (start-- > 0) {
        if (Matches(data + start, p))
            return start;
    }
    return std::nullopt;
}

} // namespace

std::optional<SearchPattern> HexPattern(std::string_view text, std::string* problem) {
    SearchPattern p;
    std::string digits;
    for (const char c : text) {
        if (c == ' ' || c == ',' || c == '\t' || c == '$')
            continue;
        digits += c;
    }
    // "0x" before a byte is part of its writing.
    std::string clean;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (digits[i] == '0' && i + 1 < digits.size() &&
            (digits[i + 1] == 'x' || digits[i + 1] == 'X')) {
            ++i;
            continue;
        }
        clean += digits[i];
    }
    auto fail = [&](const char* why) -> std::optional<SearchPattern> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    if (clean.empty())
        return fail("no bytes to look for");
    if (clean.size() % 2 != 0)
        return fail("each byte takes two hex digits, or ?? for any byte");
    for (std::size_t i = 0; i < clean.size(); i += 2) {
        if (clean[i] == '?' && clean[i + 1] == '?') {
            p.value.push_back(0);
            p.mask.push_back(0);
            continue;
        }
        const int hi = Digit(clean[i]), lo = Digit(clean[i + 1]);
        if (hi < 0 || lo < 0)
            return fail("each byte takes two hex digits, or ?? for any byte");
        p.value.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        p.mask.push_back(0xFF);
    }
    // A pattern of wildcards alone would find every byte: at least one must be given.
    bool any = false;
    for (const std::uint8_t m : p.mask)
        any = any || m != 0;
    if (!any)
        return fail("give at least one byte besides ??");
    return p;
}

std::optional<SearchPattern> TextPattern(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    SearchPattern p;
    p.text = true;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c > 0x7E)
            return std::nullopt;
        // A letter matches either case: the bit between them is left out.
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        p.mask.push_back(letter ? 0xDF : 0xFF);
        p.value.push_back(static_cast<std::uint8_t>(letter ? (c & 0xDF) : c));
    }
    return p;
}

std::optional<std::size_t> FindIn(const std::uint8_t* data, std::size_t size,
                                  const SearchPattern& p, std::size_t from) {
    const std::size_t n = p.size();
    if (n == 0 || n > size || from > size - n)
        return std::nullopt;
    // The first byte that must match exactly is looked for with memchr; the rest compared
    // where it is found.
    std::size_t lead = n;
    for (std::size_t k = 0; k < n; ++k) {
        if (p.mask[k] == 0xFF) {
            lead = k;
            break;
        }
    }
    const std::size_t last = size - n; // the last start
    if (lead == n) {
        for (std::size_t s = from; s <= last; ++s) {
            if (Matches(data + s, p))
                return s;
        }
        return std::nullopt;
    }
    const auto want = static_cast<int>(p.value[lead]);
    std::size_t s = from;
    while (s <= last) {
        const void* hit = std::memchr(data + s + lead, want, last - s + 1);
        if (!hit)
            return std::nullopt;
        s = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data) - lead;
        if (Matches(data + s, p))
            return s;
        ++s;
    }
    return std::nullopt;
}

std::optional<Match> Find(const Document& d, const SearchPattern& p, std::size_t record,
                          std::size_t at, bool forward) {
    const std::size_t count = d.records.size();
    if (count == 0 || p.size() == 0)
        return std::nullopt;
    record = std::min(record, count - 1);
    // The starting message is looked at again last, for what lies on the other side of `at`.
    for (std::size_t step = 0; step <= count; ++step) {
        const std::size_t i =
            forward ? (record + step) % count : (record + count - step % count) % count;
        const Record& r = d.records[i];
        const std::uint8_t* data = d.Bytes(r);
        std::optional<std::size_t> hit;
        if (forward) {
            const std::size_t from = step == 0 ? at : 0;
            hit = FindIn(data, r.size, p, from);
            if (hit && step == count && *hit >= at)
                hit.reset(); // round once: the start's own later matches were seen first
        } else {
            const std::size_t before = step == 0 ? at : r.size;
            hit = FindLastIn(data, r.size, p, before);
            if (hit && step == count && *hit < at)
                hit.reset();
        }
        if (hit)
            return Match{i, *hit, p.size()};
    }
    return std::nullopt;
}

} // namespace kavrel::dumpwin
