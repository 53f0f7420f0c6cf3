#include "dumpwin/Search.h"

#include "text/Hex.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KAVREL_SEARCH_SSE2 1
#endif

namespace kavrel::dumpwin {

namespace {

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

// The first two neighbouring bytes the pattern gives (mask not 0): looked for together, they
// are rare enough that a scan of them runs at memory speed. Nothing when there are none.
std::optional<std::size_t> LeadPair(const SearchPattern& p) {
    for (std::size_t k = 0; k + 1 < p.size(); ++k) {
        if (p.mask[k] != 0 && p.mask[k + 1] != 0)
            return k;
    }
    return std::nullopt;
}

// Calls `hit(start)` for every start in [from, last] where the lead pair matches, in order,
// until it returns true; true then.
template <typename Hit>
bool ScanPairs(const std::uint8_t* data, std::size_t from, std::size_t last, const SearchPattern& p,
               std::size_t k, Hit&& hit) {
    std::size_t s = from;
#if defined(KAVREL_SEARCH_SSE2)
    const __m128i m0 = _mm_set1_epi8(static_cast<char>(p.mask[k]));
    const __m128i v0 = _mm_set1_epi8(static_cast<char>(p.value[k]));
    const __m128i m1 = _mm_set1_epi8(static_cast<char>(p.mask[k + 1]));
    const __m128i v1 = _mm_set1_epi8(static_cast<char>(p.value[k + 1]));
    // Sixteen starts at a time; the loads stay inside [data, data + last + k + 2).
    while (s + 15 <= last) {
        const auto* a = reinterpret_cast<const __m128i*>(data + s + k);
        const __m128i x = _mm_and_si128(_mm_loadu_si128(a), m0);
        const __m128i y =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + s + k + 1)), m1);
        const int bits =
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, v0), _mm_cmpeq_epi8(y, v1)));
        if (bits != 0) {
            for (int b = 0; b < 16; ++b) {
                if ((bits >> b & 1) && hit(s + static_cast<std::size_t>(b)))
                    return true;
            }
        }
        s += 16;
    }
#endif
    for (; s <= last; ++s) {
        if ((data[s + k] & p.mask[k]) == p.value[k] &&
            (data[s + k + 1] & p.mask[k + 1]) == p.value[k + 1] && hit(s))
            return true;
    }
    return false;
}

// The first match in the records [begin, end), from byte `at` of record `begin`. Records
// whose bytes follow each other in one block are scanned as one stretch; a candidate is
// then placed in its message, and one that reaches past the message's end is none.
std::optional<Match> ScanForward(const Document& d, const SearchPattern& p, std::size_t begin,
                                 std::size_t end, std::size_t at) {
    const std::optional<std::size_t> pair = LeadPair(p);
    if (!pair) {
        for (std::size_t i = begin; i < end; ++i) {
            const Record& r = d.records[i];
            if (const auto hit = FindIn(d.Bytes(r), r.size, p, i == begin ? at : 0))
                return Match{i, *hit, p.size()};
        }
        return std::nullopt;
    }
    const std::size_t n = p.size();
    std::vector<std::size_t> starts; // of the stretch's records, from its first byte
    std::size_t i = begin;
    while (i < end) {
        // One stretch: records back to back in the same block.
        const Record& first = d.records[i];
        const std::uint8_t* base = d.Bytes(first);
        starts.clear();
        std::size_t length = 0, j = i;
        while (j < end) {
            const Record& r = d.records[j];
            if (j > i && (r.block != first.block || d.Bytes(r) != base + length))
                break;
            starts.push_back(length);
            length += r.size;
            ++j;
        }
        const std::size_t from = i == begin ? std::min<std::size_t>(at, length) : 0;
        std::optional<Match> found;
        if (length >= n && from <= length - n) {
            ScanPairs(base, from, length - n, p, *pair, [&](std::size_t s) {
                if (!Matches(base + s, p))
                    return false;
                const std::size_t k =
                    static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), s) -
                                             starts.begin()) -
                    1;
                const std::size_t recordEnd = k + 1 < starts.size() ? starts[k + 1] : length;
                if (s + n > recordEnd)
                    return false; // across the end of a message
                found = Match{i + k, s - starts[k], n};
                return true;
            });
        }
        if (found)
            return found;
        i = j;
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
        const int hi = text::HexDigit(clean[i]), lo = text::HexDigit(clean[i + 1]);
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
    if (forward) {
        // To the end, then round from the first message to the start point.
        if (auto m = ScanForward(d, p, record, count, at))
            return m;
        auto m = ScanForward(d, p, 0, record + 1, 0);
        if (m && m->record == record && m->at >= at)
            m.reset();
        return m;
    }
    // The starting message is looked at again last, for what lies on the other side of `at`.
    for (std::size_t step = 0; step <= count; ++step) {
        const std::size_t i = (record + count - step % count) % count;
        const Record& r = d.records[i];
        const std::size_t before = step == 0 ? at : r.size;
        auto hit = FindLastIn(d.Bytes(r), r.size, p, before);
        if (hit && step == count && *hit < at)
            hit.reset();
        if (hit)
            return Match{i, *hit, p.size()};
    }
    return std::nullopt;
}

} // namespace kavrel::dumpwin
