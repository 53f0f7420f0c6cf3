/*
 * Works out checksum rules from example messages: which bytes are covered, where the checksum sits
 * and which formula gives it. It takes two passes over the same messages: Count tallies them by
 * maker ID and header bytes, and the first Add turns the tallies into groups. Each group gathers a
 * few different messages as seeds, StartSearch tests all candidates on them, and Try drops the
 * survivors that miss too often on later messages. Finish folds equivalent survivors into classes,
 * writes the rules and merges those that differ only in the command. LearnFrom runs the whole
 * sequence.
 */
#include "dump/Learn.h"

#include "sysex/Fold.h"
#include "text/Base64.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace kavrel::dump {

namespace {

constexpr std::size_t kSeeds = 8;     // different messages a group's candidates come from
constexpr std::uint32_t kMaxTail = 8; // bytes that may lie between the covered ones and the sum
// Furthest position at which a range before F7 may start. CountFits still adds up bytes beyond it
// but counts no fit there.
constexpr std::uint32_t kMaxStart = 4096;
constexpr std::uint32_t kStartPlaces = 12; // checksum positions tried right after the maker ID
constexpr std::size_t kMaxHeader = 3;      // header bytes after the maker ID a group matches

// The place in this array is part of a candidate's number, so CountFits and CandidateAt must both
// use this order.
constexpr Formula kSingleFormulas[] = {Formula::Sum, Formula::Complement, Formula::Xor,
                                       Formula::KawaiSum, Formula::DenibbledSum};
constexpr std::size_t kSingleCount = sizeof kSingleFormulas / sizeof kSingleFormulas[0];
// Before F7: the single-byte formulas and the 14-bit sum.
constexpr std::size_t kEndFormulas = kSingleCount + 1;

// Candidates are numbered so that a group's seeds can count fits in one flat array.
constexpr std::size_t kEndCandidates = kEndFormulas * (kMaxTail + 1) * kMaxStart;
// Five formulas at 12 places with 9 tails each give 540 candidates.
constexpr std::size_t kStartCandidates = kSingleCount * kStartPlaces * (kMaxTail + 1);
// Base64 text from a place after the maker ID to F7 of [CRC-32 low byte first][covered bytes].
constexpr std::size_t kTextCandidates = kStartPlaces;
// The blocks follow one another: 221184 candidates before F7, 540 near the start and 12 for text,
// 221736 in all.
constexpr std::size_t kCandidates = kEndCandidates + kStartCandidates + kTextCandidates;

// The stored and computed CRC of Base64 text [first, size - 2]; false when it is no such text.
bool TextCrc(const std::uint8_t* m, std::size_t size, std::size_t first, std::uint32_t& stored,
             std::uint32_t& computed) {
    // Keeps the length below from wrapping and leaves at least one character to decode.
    if (first + 2 > size)
        return false;
    const auto bytes = text::DecodeBase64(m + first, size - 1 - first);
    // Four bytes hold the CRC, and at least one more must be covered by it.
    if (!bytes || bytes->size() < 5)
        return false;
    const std::vector<std::uint8_t>& d = *bytes;
    stored = std::uint32_t{d[0]} | std::uint32_t{d[1]} << 8 | std::uint32_t{d[2]} << 16 |
             std::uint32_t{d[3]} << 24;
    // Subtracting from all ones inverts every bit of the returned CRC.
    computed = 0xFFFFFFFFu - sysex::Crc32(d.data() + 4, d.size() - 4);
    return true;
}

// Turns running totals into a checksum, so CountFits can grow or shrink a range by one byte
// without reading it again. A caller may pass 0 for the totals its formula does not use.
std::uint32_t Value(Formula f, std::uint32_t sum, std::uint8_t xr, std::uint32_t nibbles) {
    switch (f) {
    case Formula::Sum:
        return sysex::Sum7(sum);
    case Formula::Complement:
        return sysex::Complement7(sum);
    case Formula::Xor:
        return static_cast<std::uint32_t>(xr & 0x7F);
    case Formula::KawaiSum:
        return sysex::Kawai7(sum);
    case Formula::DenibbledSum:
        return sysex::Sum7(nibbles);
    case Formula::Sum14:
        return sysex::Sum14(sum);
    case Formula::PackedSum8:
    case Formula::Crc32:
        break;
    }
    return 0;
}

// The checksum a range gives over a message, and the one stored; false when the message is
// too short for the range.
bool Evaluate(const LearnedRange& r, const std::uint8_t* m, std::size_t size, std::uint32_t& stored,
              std::uint32_t& computed) {
    std::size_t first = 0, last = 0, cs = 0;
    // Place sets the positions and also refuses an odd number of bytes for the nibble formula, so
    // n / 2 below loses nothing.
    if (!r.Place(size, first, last, cs))
        return false;
    if (r.formula == Formula::Crc32)
        return TextCrc(m, size, first, stored, computed);
    const std::size_t n = last + 1 - first;
    // A two-byte checksum holds seven bits per byte, high part first: 01 02 is 1 * 128 + 2 = 130.
    stored = static_cast<std::uint32_t>(r.Width() == 2 ? m[cs] << 7 | m[cs + 1] : m[cs]);
    switch (r.formula) {
    case Formula::Xor:
        computed = Value(r.formula, 0, sysex::XorBytes(m + first, n), 0);
        break;
    case Formula::DenibbledSum:
        computed = Value(r.formula, 0, 0, sysex::SumNibblePairs(m + first, n / 2));
        break;
    default:
        computed = Value(r.formula, sysex::SumBytes(m + first, n), 0, 0);
        break;
    }
    return true;
}

// Identifies a message for the seen set in Learner::Add, where equal hashes count as the same
// message. The length is mixed in at the end.
std::uint64_t Hash(const std::uint8_t* p, std::size_t n) {
    std::uint64_t h = 1469598103934665603ull; // FNV-1a
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h ^ n;
}

// A group key: the maker ID and `k` header bytes, seven bits each, with k and the ID size on
// top.
std::uint64_t Key(const std::uint8_t* m, std::size_t idSize, std::size_t k) {
    // For ID 43 and one header byte 10 the low bits are 0x43 | 0x10 << 7 = 0x843. Six seven-bit
    // bytes, the most there can be, fill 42 bits and stay clear of the two sizes from bit 56 up.
    std::uint64_t key = std::uint64_t{idSize} << 60 | std::uint64_t{k} << 56;
    for (std::size_t i = 0; i < idSize + k; ++i)
        key |= std::uint64_t{m[1 + i]} << (7 * i);
    return key;
}

// An ID starting with 00 takes three bytes, others one. 0 means no usable ID, and such a message
// joins no group.
std::size_t IdSize(const std::uint8_t* m, std::size_t size) {
    if (size < 2 || m[1] >= 0x80)
        return 0;
    if (m[1] != 0)
        return 1;
    return size >= 4 && m[2] < 0x80 && m[3] < 0x80 ? 3 : 0;
}

// The header bytes a group of this message may match: up to three, leaving a data byte, the
// checksum and F7; -1 when the message is too short to learn from.
int HeaderRoom(std::size_t size, std::size_t idSize) {
    const std::size_t idEnd = 1 + idSize;
    // With a one-byte ID, a message of 4 bytes gives -1, one of 5 gives 0, and 8 or more give the
    // full 3.
    if (size < idEnd + 3)
        return -1;
    return static_cast<int>(std::min(kMaxHeader, size - idEnd - 3));
}

std::string Hex2(unsigned b) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[b >> 4 & 15], digits[b & 15]};
}

// lgamma(n + 1) is the natural logarithm of n!, so large counts cannot overflow. k must not exceed
// n, or the unsigned n - k wraps.
double Log10Binomial(std::uint64_t n, std::uint64_t k) {
    return (std::lgamma(double(n) + 1) - std::lgamma(double(k) + 1) -
            std::lgamma(double(n - k) + 1)) /
           std::log(10.0);
}

// A candidate range that has not yet missed more messages than its group allows, with the evidence
// collected for it.
struct Survivor {
    LearnedRange range;
    std::uint64_t fits = 0;
    std::uint64_t misses = 0;
    std::array<std::uint32_t, 3> stored{};
    std::size_t distinct = 0; // different stored values among the fits, up to 3
    // Holds at most as many entries as the group's allowance, since a survivor with more misses is
    // erased.
    std::vector<MessageRef> missed;
    // Messages that recognition had already judged Ok or Bad, and below it how often this
    // candidate came to the same verdict.
    std::uint64_t tableChecked = 0;
    std::uint64_t tableAgrees = 0;
};

// Owns a copy of the message, because a Message only points at its bytes and the search runs after
// later messages have come.
struct Seed {
    std::vector<std::uint8_t> bytes;
    MessageRef ref;
    Status status = Status::Unknown;
    std::string convention;
};

// The messages that share one key. Resolve sets just the key and the allowance; an empty prefix
// means that no message has reached the group yet, and Learner::Add fills in the rest with the
// first one.
struct Group {
    std::uint64_t key = 0;
    std::size_t idSize = 0;
    std::size_t headerBytes = 0;
    std::vector<std::uint8_t> prefix; // maker ID and header bytes
    std::uint64_t order = 0;          // when the group's first message came
    std::uint64_t allowance = 0;      // misses its size could allow
    std::vector<Seed> seeds;
    bool seeded = false;
    std::vector<Survivor> survivors;
    std::unordered_set<std::uint64_t> seen;
    // Different messages only; repeats are stopped by seen before they are counted here.
    std::uint64_t tried = 0;
    std::size_t minSize = 0, maxSize = 0;
    std::vector<std::string> tableConventions;
    // The bytes after the header that every message of the group has alike, up to 8.
    std::vector<std::uint8_t> common;
};

// How many messages carry a key, and which group, if there is one, was made for it.
struct KeyCount {
    std::uint64_t count = 0;
    std::uint64_t claimed = 0; // by longer keys that form groups
    std::size_t group = 0;     // + 1; 0: no group
};

// One miss is allowed per 32 messages: 31 allow none, 32 allow one and 100 allow three.
std::uint64_t Allowance(std::uint64_t n) {
    return n >= 32 ? n / 32 : 0;
}

// Counts on one seed the fits of every candidate, numbered as described at kEndCandidates.
void CountFits(const std::uint8_t* m, std::size_t size, std::size_t idEnd,
               std::vector<std::uint8_t>& fits) {
    // Checksum before F7: one byte, or two for the 14-bit sum.
    for (std::size_t width = 1; width <= 2; ++width) {
        // The least that fits is F0, one covered byte, the checksum and F7.
        if (size < width + 3)
            continue;
        const std::size_t cs = size - 1 - width;
        const std::uint32_t stored =
            static_cast<std::uint32_t>(width == 2 ? m[cs] << 7 | m[cs + 1] : m[cs]);
        // The second condition keeps last at 1 or more, so the range never reaches back to F0.
        for (std::uint32_t tail = 0; tail <= kMaxTail && cs >= tail + 2; ++tail) {
            const std::size_t last = cs - 1 - tail;
            std::uint32_t sum = 0, even = 0, odd = 0;
            std::uint8_t xr = 0;
            // Walking the start downwards adds one byte per step, so all starts for one tail cost
            // a single pass over the message.
            for (std::size_t s = last; s >= 1; --s) {
                sum += m[s];
                xr = static_cast<std::uint8_t>(xr ^ m[s]);
                (s % 2 == 0 ? even : odd) += m[s] & 0x0Fu;
                // The byte has been added to the totals already, which the lower starts need.
                if (s > kMaxStart)
                    continue;
                // Numbered by tail, then start, then formula. Tail 1, start 7 and Complement give
                // (4096 + 6) * 6 + 1 = 24613, which CandidateAt turns back into the same three
                // values.
                const std::size_t base = (tail * kMaxStart + (s - 1)) * kEndFormulas;
                if (width == 2) {
                    if (sysex::Sum14(sum) == stored)
                        ++fits[base + kSingleCount];
                    continue;
                }
                const bool pairs = (last - s + 1) % 2 == 0;
                // even and odd go by position in the message, so the parity of the start decides
                // which of them holds the low nibbles, the first of each pair.
                const std::uint32_t nibbles = s % 2 == 0 ? even + 16 * odd : odd + 16 * even;
                for (std::size_t f = 0; f < kSingleCount; ++f) {
                    const Formula formula = kSingleFormulas[f];
                    if (formula == Formula::DenibbledSum && !pairs)
                        continue;
                    if (Value(formula, sum, xr, nibbles) == stored)
                        ++fits[base + f];
                }
            }
        }
    }
    // Checksum near the start, over the bytes after it.
    for (std::uint32_t a = 0; a < kStartPlaces; ++a) {
        const std::size_t at = idEnd + a;
        // At least two bytes must lie between the checksum and F7 for a place to be tried.
        if (at + 2 >= size - 1)
            break;
        const std::size_t first = at + 1;
        std::uint32_t sum = 0, even = 0, odd = 0;
        std::uint8_t xr = 0;
        // Totals the longest range first; the tail loop then takes bytes off its end.
        for (std::size_t j = first; j <= size - 2; ++j) {
            sum += m[j];
            xr = static_cast<std::uint8_t>(xr ^ m[j]);
            ((j - first) % 2 == 0 ? even : odd) += m[j] & 0x0Fu;
        }
        for (std::uint32_t tail = 0; tail <= kMaxTail; ++tail) {
            const std::size_t last = size - 2 - tail;
            // Larger tails would leave still less, and stopping here also keeps last from wrapping
            // below zero.
            if (last < first)
                break;
            if (tail > 0) { // drop the byte after the new last
                const std::size_t j = last + 1;
                // Must undo exactly what the first loop added for this byte, with the same parity
                // and nibble mask.
                sum -= m[j];
                xr = static_cast<std::uint8_t>(xr ^ m[j]);
                ((j - first) % 2 == 0 ? even : odd) -= m[j] & 0x0Fu;
            }
            const bool pairs = (last - first + 1) % 2 == 0;
            // The second block is numbered by place, then tail, then formula: place 2, tail 3 and
            // Xor lie (2 * 9 + 3) * 5 + 2 = 107 past its start.
            const std::size_t base = kEndCandidates + (a * (kMaxTail + 1) + tail) * kSingleCount;
            for (std::size_t f = 0; f < kSingleCount; ++f) {
                const Formula formula = kSingleFormulas[f];
                if (formula == Formula::DenibbledSum && !pairs)
                    continue;
                if (Value(formula, sum, xr, even + 16 * odd) == m[at])
                    ++fits[base + f];
            }
        }
    }
    // Each place is decoded as the start of the text, which has to run up to F7.
    for (std::size_t a = 0; a < kTextCandidates; ++a) {
        std::uint32_t stored = 0, computed = 0;
        if (TextCrc(m, size, idEnd + a, stored, computed) && stored == computed)
            ++fits[kEndCandidates + kStartCandidates + a];
    }
}

// Undoes the numbering of CountFits, so a change to either needs the same change in the other.
// idEnd must be the one used for counting, since places near the start are relative to it.
LearnedRange CandidateAt(std::size_t index, std::size_t idEnd) {
    LearnedRange r;
    if (index < kEndCandidates) {
        const std::size_t f = index % kEndFormulas;
        const std::size_t rest = index / kEndFormulas;
        r.formula = f == kSingleCount ? Formula::Sum14 : kSingleFormulas[f];
        r.first = static_cast<std::uint32_t>(rest % kMaxStart + 1);
        r.tail = static_cast<std::uint32_t>(rest / kMaxStart);
        return r;
    }
    index -= kEndCandidates;
    if (index >= kStartCandidates) {
        r.formula = Formula::Crc32;
        r.first = static_cast<std::uint32_t>(idEnd + index - kStartCandidates);
        return r;
    }
    // What is left is the block near the start: taking off formula and tail leaves the distance
    // from the end of the ID.
    r.formula = kSingleFormulas[index % kSingleCount];
    index /= kSingleCount;
    r.tail = static_cast<std::uint32_t>(index % (kMaxTail + 1));
    r.at = static_cast<std::uint32_t>(idEnd + index / (kMaxTail + 1));
    r.first = r.at + 1;
    return r;
}

// Order of preference among candidates that make one rule: the plainer formula, a
// checksum before F7, the fewest bytes left out before it, and the covered bytes starting
// right after the header (bytes of the header are the same in every message it matches).
int FormulaRank(Formula f) {
    switch (f) {
    case Formula::Sum14: // checks more than the 7-bit sum it implies
        return 0;
    case Formula::Sum:
        return 1;
    case Formula::Complement:
        return 2;
    case Formula::Xor:
        return 3;
    case Formula::KawaiSum:
        return 4;
    case Formula::DenibbledSum:
        return 5;
    case Formula::Crc32:
        return 6;
    case Formula::PackedSum8:
        break;
    }
    return 7;
}

// Compares one property at a time and is also the order std::sort uses for classes, so it must
// stay a strict ordering: equal ranges give false both ways.
bool Preferred(const LearnedRange& a, const LearnedRange& b, std::size_t headerEnd) {
    if (FormulaRank(a.formula) != FormulaRank(b.formula))
        return FormulaRank(a.formula) < FormulaRank(b.formula);
    if ((a.at == 0) != (b.at == 0))
        return a.at == 0;
    if (a.at != b.at)
        return a.at < b.at;
    if (a.tail != b.tail)
        return a.tail < b.tail;
    const bool aAfter = a.first >= headerEnd, bAfter = b.first >= headerEnd;
    if (aAfter != bAfter)
        return aAfter;
    // After the header the earliest start wins, inside it the latest. With headerEnd 5, start 6
    // beats 7, start 4 beats 2, and 5 beats them all.
    return aAfter ? a.first < b.first : a.first > b.first;
}

std::string MakerWords(const std::vector<std::uint8_t>& id) {
    std::string s;
    for (std::uint8_t b : id) {
        if (!s.empty())
            s += ' ';
        s += Hex2(b);
    }
    return s;
}

} // namespace

// Gives the inclusive covered range and the checksum position for a message of this size. False
// means the range does not fit, and the outputs may then be partly set, so they must not be used.
bool LearnedRange::Place(std::size_t size, std::size_t& firstOut, std::size_t& lastOut,
                         std::size_t& cs) const {
    if (formula == Formula::Crc32) { // the field is the text's first characters
        // Asks for at least eight characters of text before F7.
        if (size < std::size_t{first} + 9)
            return false;
        cs = firstOut = first;
        lastOut = size - 2;
        return true;
    }
    if (at == 0) {
        if (size < Width() + 3 + tail)
            return false;
        // With size 10, a one-byte checksum and tail 2, F7 is at 9, the checksum at 8 and the last
        // covered byte at 5.
        cs = size - 1 - Width();
        firstOut = first;
        lastOut = cs - 1 - tail;
    } else {
        if (size < std::size_t{at} + 3 + tail)
            return false;
        cs = at;
        firstOut = at + 1;
        lastOut = size - 2 - tail;
    }
    // The size tests above do not look at first, so a message that ends before the range begins is
    // caught here.
    if (firstOut < 1 || firstOut > lastOut)
        return false;
    return formula != Formula::DenibbledSum || (lastOut - firstOut + 1) % 2 == 0;
}

// Counts back from the end with F7 as -1: with no tail, a one-byte checksum before F7 gives -3, a
// two-byte one -4 and a checksum near the start -2.
int LearnedRange::LastFromEnd() const {
    const int past = at == 0 ? static_cast<int>(Width()) + 2 : 2; // F7 and the checksum
    return -(past + static_cast<int>(tail));
}

const char* FormulaWord(Formula formula) {
    switch (formula) {
    case Formula::Sum:
        return "sum";
    case Formula::Complement:
        return "minus";
    case Formula::Xor:
        return "xor";
    case Formula::KawaiSum:
        return "kawai";
    case Formula::Sum14:
        return "sum14";
    case Formula::DenibbledSum:
        return "nibbles";
    case Formula::PackedSum8:
        return "packed8";
    case Formula::Crc32:
        return "crc32";
    }
    return "sum";
}

std::string ChanceText(double log10) {
    if (log10 >= 0)
        return "1";
    const double exponent = std::floor(log10);
    const double mantissa = std::pow(10.0, log10 - exponent);
    char text[48];
    // Such a mantissa would print as 1.0, so the digits are left out.
    if (mantissa < 1.05) {
        std::snprintf(text, sizeof text, "1e%.0f", exponent);
    } else {
        std::snprintf(text, sizeof text, "%.1fe%.0f", mantissa, exponent);
        // A mantissa of 9.97 prints as 10.0, which must become 1 with the next higher exponent.
        if (text[0] == '1' && text[1] == '0' && text[2] == '.') // rounded up to 10.0
            std::snprintf(text, sizeof text, "1e%.0f", exponent + 1);
    }
    return text;
}

// Builds a lower-case name from the maker and the header. Header 10 4C c:00|01 adds -10-4c-00-01,
// so rules with different headers get different endings.
std::string LearnedRule::Name() const {
    std::string name;
    if (MakerName(makerId.data(), makerId.size()).empty()) {
        name = "maker";
        for (std::uint8_t b : makerId)
            name += '-' + Hex2(b);
    } else {
        for (char c : makerText) {
            const unsigned char u = static_cast<unsigned char>(c);
            // A run of other characters becomes one dash, and none is put at the front.
            if (std::isalnum(u))
                name += c;
            else if (!name.empty() && name.back() != '-')
                name += '-';
        }
        while (!name.empty() && name.back() == '-')
            name.pop_back();
    }
    std::string word;
    // The added space makes the loop flush the last word too.
    for (char c : header + ' ') {
        if (c == ' ' || c == '|') {
            if (!word.empty())
                name += '-' + word;
            word.clear();
        } else if (std::isxdigit(static_cast<unsigned char>(c))) {
            word += c;
        } else {
            // The c of c: is itself a hex digit and has been collected by now, so it is dropped at
            // the colon.
            word.clear(); // a prefix such as c:
        }
    }
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Writes range i as one line of rule text: maker ID, header, formula, first position, size, name,
// then the options that differ from the usual. ranges.at throws if i is out of range.
std::string LearnedRule::Line(std::size_t i) const {
    const LearnedRange& r = ranges.at(i);
    std::string line = MakerWords(makerId);
    if (!header.empty())
        line += ' ' + header;
    line += ' ';
    line += FormulaWord(r.formula);
    line += ' ' + std::to_string(r.first);
    if (minSize == maxSize)
        line += " exact " + std::to_string(minSize);
    else
        line += " min " + std::to_string(minSize);
    line += ' ' + Name();
    if (r.at != 0)
        line += " checksum " + std::to_string(r.at);
    // Written only when a tail leaves bytes uncovered; otherwise the last position follows from
    // where the checksum is.
    if (r.LastFromEnd() != (r.at == 0 ? -static_cast<int>(r.Width()) - 2 : -2))
        line += " last " + std::to_string(r.LastFromEnd());
    if (r.accept7F)
        line += " accept 7F";
    return line;
}

struct Learner::State {
    bool all = false;
    // Once set, the groups are fixed, and later calls of Count have no effect on them.
    bool resolved = false;
    std::unordered_map<std::uint64_t, KeyCount> keys;
    // Refers to groups by index from KeyCount, since growing this vector can move its elements.
    std::vector<Group> groups;
    std::uint64_t considered = 0;
    std::uint64_t grouped = 0;
    std::vector<std::uint8_t> fits; // per candidate, reused by every group's seeds

    // Count and Add must accept the same messages, or group sizes would not match what arrives.
    // Without all, just the messages that recognition could not place are used.
    bool Eligible(const Message& m, const Recognition& r) const {
        if (!m.terminated || m.size < 2 || m.data[0] != 0xF0 || m.data[m.size - 1] != 0xF7)
            return false;
        return all ? r.status != Status::Unterminated : r.status == Status::Unknown;
    }

    // Which key lengths form groups: the longest key with enough messages takes them, and
    // what it leaves falls to the shorter keys.
    void Resolve() {
        resolved = true;
        // Runs from three header bytes down to none, because a key's claimed count must be filled
        // in by the longer keys before it is read.
        for (std::size_t k = kMaxHeader + 1; k-- > 0;) {
            for (auto& [key, c] : keys) {
                if ((key >> 56 & 0xF) != k)
                    continue;
                const std::uint64_t left = c.count - c.claimed;
                if (left < kMinGroup)
                    continue;
                Group g;
                g.key = key;
                g.allowance = Allowance(left);
                groups.push_back(std::move(g));
                // Stored after the push, so it is the index plus one and 0 can mean no group.
                c.group = groups.size();
                if (k == 0)
                    continue;
                // The parent key: the same bytes without the last header byte.
                const std::size_t idSize = key >> 60 & 0xF;
                // For a one-byte ID and two header bytes the mask keeps 14 bits: the ID and the
                // first header byte.
                const std::uint64_t mask = (std::uint64_t{1} << (7 * (idSize + k - 1))) - 1;
                const std::uint64_t parent =
                    (key & mask) | std::uint64_t{idSize} << 60 | std::uint64_t{k - 1} << 56;
                const auto it = keys.find(parent);
                if (it != keys.end())
                    it->second.claimed += left;
            }
        }
    }

    // Counts on the group's first different messages the fits of every candidate, keeps the
    // ones that may still make the rule, and tries those on the same messages in turn.
    void StartSearch(Group& g) {
        g.seeded = true;
        // Too few different messages prove nothing; with no survivors the group yields no rule.
        if (g.seeds.size() < kMinGroup) {
            g.seeds.clear();
            return;
        }
        const std::size_t idEnd = 1 + g.idSize;
        // Also clears the counts that the previous group left in the shared array.
        fits.assign(kCandidates, 0);
        for (const Seed& s : g.seeds)
            CountFits(s.bytes.data(), s.bytes.size(), idEnd, fits);
        // With 8 seeds, an allowance of 1 asks for 7 fits, and one of 10 is capped at n / 2 and
        // asks for 4.
        const std::size_t n = g.seeds.size();
        // A group that may hold bad messages must not lose its rule to the few among the seeds.
        const std::size_t need =
            n - static_cast<std::size_t>(std::min<std::uint64_t>(g.allowance, n / 2));
        for (std::size_t i = 0; i < fits.size(); ++i) {
            if (fits[i] >= need) {
                Survivor s;
                s.range = CandidateAt(i, idEnd);
                g.survivors.push_back(std::move(s));
            }
        }
        // CountFits kept nothing but totals, so the seeds are run again through Try to record
        // misses, stored values and table verdicts for each survivor.
        std::vector<Seed> seeds = std::move(g.seeds);
        g.seeds.clear();
        for (const Seed& s : seeds)
            Try(g, s.bytes.data(), s.bytes.size(), s.ref, s.status, s.convention);
    }

    // Tests one message against the survivors and erases those past the allowance. Erased
    // candidates do not come back.
    void Try(Group& g, const std::uint8_t* m, std::size_t size, MessageRef ref, Status status,
             std::string_view convention) {
        const bool table = status == Status::Ok || status == Status::Bad;
        if (table && std::find(g.tableConventions.begin(), g.tableConventions.end(), convention) ==
                         g.tableConventions.end())
            g.tableConventions.emplace_back(convention);
        for (Survivor& s : g.survivors) {
            std::uint32_t stored = 0, computed = 0xFFFF;
            // A message too short for the range counts as a miss.
            const bool placed = Evaluate(s.range, m, size, stored, computed);
            const bool ok = placed && stored == computed;
            if (ok) {
                ++s.fits;
                // Collects up to three different stored values. Learner::State::Finish asks for
                // three, since a checksum that hardly changes could fit by accident.
                if (s.distinct < s.stored.size() &&
                    std::find(s.stored.begin(), s.stored.begin() + s.distinct, stored) ==
                        s.stored.begin() + s.distinct)
                    s.stored[s.distinct++] = stored;
            } else {
                ++s.misses;
                if (s.misses <= g.allowance)
                    s.missed.push_back(ref);
            }
            if (table) {
                ++s.tableChecked;
                // Agreement means the same verdict, so a miss on a message the table calls Bad
                // counts in the candidate's favour.
                s.tableAgrees += ok == (status == Status::Ok) ? 1 : 0;
            }
        }
        g.survivors.erase(
            std::remove_if(g.survivors.begin(), g.survivors.end(),
                           [&g](const Survivor& s) { return s.misses > g.allowance; }),
            g.survivors.end());
    }

    void Finish(Group& g, std::vector<LearnedRule>& out) const;
};

Learner::Learner(bool all) : state_(std::make_unique<State>()) {
    state_->all = all;
}

// Defined here, where State is complete, because std::unique_ptr needs the full type to delete it.
Learner::~Learner() = default;

// First pass. A message counts once under each key length it has room for, so one with room for
// three header bytes raises four counts. All messages must be counted before the first Add.
void Learner::Count(const Message& m, const Recognition& r) {
    State& st = *state_;
    if (!st.Eligible(m, r))
        return;
    const std::size_t idSize = IdSize(m.data, m.size);
    const int room = idSize == 0 ? -1 : HeaderRoom(m.size, idSize);
    for (int k = 0; k <= room; ++k)
        ++st.keys[Key(m.data, idSize, static_cast<std::size_t>(k))].count;
}

void Learner::Add(const Message& m, const Recognition& r, std::uint32_t source) {
    State& st = *state_;
    if (!st.resolved)
        st.Resolve();
    if (!st.Eligible(m, r))
        return;
    ++st.considered;
    const std::size_t idSize = IdSize(m.data, m.size);
    const int room = idSize == 0 ? -1 : HeaderRoom(m.size, idSize);
    Group* group = nullptr;
    // Tries the longest key first, as Resolve did, so a message goes to the most specific group
    // that matches it.
    for (int k = room; k >= 0 && group == nullptr; --k) {
        const auto it = st.keys.find(Key(m.data, idSize, static_cast<std::size_t>(k)));
        if (it != st.keys.end() && it->second.group != 0) {
            group = &st.groups[it->second.group - 1];
            // The first message to arrive fixes the prefix and the group's place in the output
            // order.
            if (group->prefix.empty()) {
                group->idSize = idSize;
                group->headerBytes = static_cast<std::size_t>(k);
                group->prefix.assign(m.data + 1, m.data + 1 + idSize + static_cast<std::size_t>(k));
                group->order = st.considered;
                group->minSize = group->maxSize = m.size;
            }
        }
    }
    if (group == nullptr)
        return;
    ++st.grouped;
    Group& g = *group;
    if (!g.seen.insert(Hash(m.data, m.size)).second)
        return; // the same message again says nothing new
    ++g.tried;
    const std::size_t headerEnd = 1 + g.idSize + g.headerBytes;
    // Leaves out the last three bytes, where a checksum may sit. With size 12 and headerEnd 5,
    // positions 5 to 8 are compared.
    const std::size_t alike =
        m.size > headerEnd + 3 ? std::min<std::size_t>(8, m.size - 3 - headerEnd) : 0;
    if (g.tried == 1) {
        g.common.assign(m.data + headerEnd, m.data + headerEnd + alike);
    } else {
        // common can only shrink: it is cut at the first byte in which this message differs.
        std::size_t same = 0;
        while (same < g.common.size() && same < alike && g.common[same] == m.data[headerEnd + same])
            ++same;
        g.common.resize(same);
    }
    g.minSize = std::min(g.minSize, m.size);
    g.maxSize = std::max(g.maxSize, m.size);
    const MessageRef ref{source, m.number};
    if (!g.seeded) {
        g.seeds.push_back(Seed{std::vector<std::uint8_t>(m.data, m.data + m.size), ref, r.status,
                               std::string(r.convention)});
        // The search replays the seeds, this message among them, so the function must return
        // without calling Try for it again.
        if (g.seeds.size() == kSeeds)
            st.StartSearch(g);
        return;
    }
    st.Try(g, m.data, m.size, ref, r.status, r.convention);
}

void Learner::State::Finish(Group& g, std::vector<LearnedRule>& out) const {
    // Worked out again from the different messages really tried. g.allowance came from counts that
    // include repeats and may be larger.
    const std::uint64_t allowed = Allowance(g.tried);
    if (g.tried < kMinGroup)
        return;
    // The highest number of fits among the trustworthy survivors; just those that reach it go into
    // classes.
    std::uint64_t best = 0;
    for (const Survivor& s : g.survivors) {
        if (s.misses <= allowed && s.distinct >= 3)
            best = std::max(best, s.fits);
    }
    if (best == 0)
        return;
    // Candidates that fit equally well are one rule when they differ only in bytes of the
    // header, which are the same in every message the rule matches; otherwise they tie.
    struct Class {
        // The member that Preferred ranks first; new candidates are compared with this one.
        const Survivor* chosen;
        bool copy;               // covers one byte only: the "checksum" may just repeat it
        std::uint32_t reach = 0; // the furthest start of a member
    };
    // Sorts the best survivors into classes, taking the bytes before headerEnd as constant. It is
    // a function because it may be run again with a longer header.
    const auto classesUpTo = [&](std::size_t headerEnd) {
        auto sameStart = [headerEnd](std::uint32_t a, std::uint32_t b) {
            // With headerEnd 5, starts 3 and 5 differ only in header bytes and count as one, while
            // 5 and 6 do not.
            return a == b || (a <= headerEnd && b <= headerEnd);
        };
        auto sameRule = [&sameStart](const LearnedRange& a, const LearnedRange& b) {
            const bool additive = (a.formula == Formula::Sum || a.formula == Formula::KawaiSum) &&
                                  (b.formula == Formula::Sum || b.formula == Formula::KawaiSum);
            if ((a.formula == b.formula || additive) && a.at == b.at && a.tail == b.tail &&
                sameStart(a.first, b.first))
                return true;
            // Minus and XOR say that the covered bytes and the checksum add (or XOR) to 0: any
            // of those bytes can be called the checksum.
            const bool symmetric = a.formula == Formula::Complement || a.formula == Formula::Xor;
            // Without a tail both ranges run up to F7, so it is enough that the whole stretch,
            // checksum included, begins at the same place. For a checksum near the start that is
            // its own position.
            if (symmetric && a.formula == b.formula && a.tail == 0 && b.tail == 0)
                return sameStart(a.at != 0 ? a.at : a.first, b.at != 0 ? b.at : b.first);
            // A 14-bit sum that fits implies the 7-bit sum of the same bytes in its low septet.
            const LearnedRange& wide = a.formula == Formula::Sum14 ? a : b;
            const LearnedRange& narrow = a.formula == Formula::Sum14 ? b : a;
            // In a message of 20 bytes the wide checksum is at 17 and 18 and covers up to 16. Read
            // as one byte, the checksum is at 18 and needs a tail of 1 to skip position 17 and end
            // at 16 too.
            return wide.formula == Formula::Sum14 && narrow.formula == Formula::Sum &&
                   wide.at == 0 && narrow.at == 0 && narrow.tail == wide.tail + 1 &&
                   sameStart(wide.first, narrow.first);
        };
        std::vector<Class> classes;
        for (const Survivor& s : g.survivors) {
            if (s.fits != best || s.misses > allowed || s.distinct < 3)
                continue;
            std::size_t first = 0, last = 0, cs = 0;
            // Placed on the smallest message, where the range is shortest.
            const bool copy = s.range.Place(g.minSize, first, last, cs) && first == last;
            const std::uint32_t start = s.range.at != 0 ? s.range.at : s.range.first;
            auto it = std::find_if(classes.begin(), classes.end(), [&](const Class& c) {
                return sameRule(c.chosen->range, s.range);
            });
            if (it == classes.end()) {
                classes.push_back(Class{&s, copy, start});
                continue;
            }
            // One member that covers a single byte marks the whole class, whichever member is
            // chosen.
            it->copy = it->copy || copy;
            it->reach = std::max(it->reach, start);
            if (Preferred(s.range, it->chosen->range, headerEnd))
                it->chosen = &s;
        }
        return classes;
    };
    std::size_t headerEnd = 1 + g.idSize + g.headerBytes;
    std::vector<Class> classes = classesUpTo(headerEnd);
    // Bytes after the header that every message has alike may be what tells the candidates
    // apart: taken into the header they make one rule, for the messages that have them.
    std::size_t extra = 0;
    if (classes.size() > 1 && !g.common.empty()) {
        std::vector<Class> wider = classesUpTo(headerEnd + g.common.size());
        if (wider.size() == 1) {
            // Takes no more bytes than needed: with headerEnd 5, four common bytes and a reach of
            // 7, extra is 2.
            extra = std::min<std::size_t>(g.common.size(), wider.front().reach > headerEnd
                                                               ? wider.front().reach - headerEnd
                                                               : 0);
            // Sorted again with the final header, because the choice within a class depends on
            // where the header ends.
            classes = classesUpTo(headerEnd + extra);
            headerEnd += extra;
        }
    }
    // A single class that may be a mere copy gives no rule. Several classes still give one, with a
    // range for each.
    if (classes.empty() || (classes.size() == 1 && classes.front().copy))
        return;
    LearnedRule rule;
    rule.makerId.assign(g.prefix.begin(), g.prefix.begin() + static_cast<long>(g.idSize));
    const std::string_view name = MakerName(rule.makerId.data(), rule.makerId.size());
    rule.makerText = name.empty() ? MakerWords(rule.makerId) : std::string(name);
    rule.headerBytes = g.headerBytes;
    for (std::size_t i = 0; i < g.headerBytes; ++i) {
        if (i > 0)
            rule.header += ' ';
        if (i == 2)
            rule.header += "c:"; // the third byte after the ID is where makers put the command
        rule.header += Hex2(g.prefix[g.idSize + i]);
    }
    for (std::size_t i = 0; i < extra; ++i)
        rule.header += (rule.header.empty() ? "" : " ") + Hex2(g.common[i]);
    rule.headerBytes += extra;
    // The first class after sorting leads: the chance, the bad messages and the table counts below
    // are taken from it.
    std::sort(classes.begin(), classes.end(), [headerEnd](const Class& a, const Class& b) {
        return Preferred(a.chosen->range, b.chosen->range, headerEnd);
    });
    const Survivor& lead = *classes.front().chosen;
    for (const Class& c : classes)
        rule.ranges.push_back(c.chosen->range);
    rule.minSize = g.minSize;
    rule.maxSize = g.maxSize;
    rule.fits = best;
    rule.tried = g.tried;
    // The chance that a random checksum fits one message: 1 in 2^32 for a CRC, 1 in 16384 for 14
    // bits and 1 in 128 for 7.
    const double perMessage = lead.range.formula == Formula::Crc32 ? -32 * std::log10(2.0)
                              : lead.range.Width() == 2            ? std::log10(1.0 / 16384)
                                                                   : std::log10(1.0 / 128);
    // The chance of this many fits by accident, times the ways to choose them. Twenty fits in
    // twenty tries give 20 * -2.107 = -42.1, about 7.2e-43.
    rule.chanceLog10 = Log10Binomial(g.tried, best) + double(best) * perMessage;
    rule.bad = lead.missed;
    rule.tableChecked = lead.tableChecked;
    rule.tableAgrees = lead.tableAgrees;
    rule.tableConventions = g.tableConventions;
    out.push_back(std::move(rule));
}

namespace {

// Rules of one maker that differ only in the command byte become one rule with a choice.
std::vector<std::string> HeaderWords(const std::string& header) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < header.size()) {
        const std::size_t space = header.find(' ', start);
        // Without a further space the length is huge, and substr cuts it at the end of the string.
        words.push_back(header.substr(start, space - start));
        start = space == std::string::npos ? header.size() : space + 1;
    }
    return words;
}

// Joins each rule to the first kept rule it matches, so the order of first appearance is
// preserved.
void MergeCommands(std::vector<LearnedRule>& rules) {
    std::vector<LearnedRule> merged;
    for (LearnedRule& r : rules) {
        const std::vector<std::string> words = HeaderWords(r.header);
        const auto command = std::find_if(
            words.begin(), words.end(), [](const std::string& w) { return w.rfind("c:", 0) == 0; });
        // Equals words.size() when there is no command word; same then returns false before using
        // it as an index.
        const std::size_t at = static_cast<std::size_t>(command - words.begin());
        auto same = [&](const LearnedRule& m) {
            // Rules for one exact size merge only if that size is equal, because the joined rule
            // could not be written as exact otherwise.
            if (command == words.end() || m.Tie() || r.Tie() || m.makerId != r.makerId ||
                !(m.ranges.front() == r.ranges.front()) ||
                (m.minSize == m.maxSize) != (r.minSize == r.maxSize) ||
                (m.minSize == m.maxSize && m.minSize != r.minSize))
                return false;
            const std::vector<std::string> other = HeaderWords(m.header);
            if (other.size() != words.size() || other[at].rfind("c:", 0) != 0)
                return false;
            for (std::size_t i = 0; i < words.size(); ++i) {
                if (i != at && other[i] != words[i])
                    return false;
            }
            return true;
        };
        auto it = std::find_if(merged.begin(), merged.end(), same);
        if (it == merged.end()) {
            merged.push_back(std::move(r));
            continue;
        }
        std::vector<std::string> joined = HeaderWords(it->header);
        // Drops the c: of the second word, so c:10 and c:20 become c:10|20.
        joined[at] += '|' + words[at].substr(2);
        it->header.clear();
        for (const std::string& w : joined)
            it->header += (it->header.empty() ? "" : " ") + w;
        it->minSize = std::min(it->minSize, r.minSize);
        it->maxSize = std::max(it->maxSize, r.maxSize);
        it->fits += r.fits;
        it->tried += r.tried;
        // The chances multiply, so their logarithms add.
        it->chanceLog10 += r.chanceLog10;
        it->bad.insert(it->bad.end(), r.bad.begin(), r.bad.end());
        it->tableChecked += r.tableChecked;
        it->tableAgrees += r.tableAgrees;
        for (std::string& c : r.tableConventions) {
            if (std::find(it->tableConventions.begin(), it->tableConventions.end(), c) ==
                it->tableConventions.end())
                it->tableConventions.push_back(std::move(c));
        }
    }
    rules = std::move(merged);
}

} // namespace

LearnResult Learner::Finish() {
    State& st = *state_;
    // Needed when no message was added after counting.
    if (!st.resolved)
        st.Resolve();
    LearnResult result;
    result.considered = st.considered;
    result.grouped = st.grouped;
    std::vector<Group*> order;
    for (Group& g : st.groups) {
        // A group that no message reached has no prefix to build a rule from.
        if (!g.prefix.empty())
            order.push_back(&g);
    }
    // The groups were made in the order of a hash map, so sorting by first message is what makes
    // the output order predictable. The pointers hold because st.groups no longer grows.
    std::sort(order.begin(), order.end(),
              [](const Group* a, const Group* b) { return a->order < b->order; });
    for (Group* g : order) {
        // Groups with fewer than kSeeds different messages have not been searched yet.
        if (!g->seeded)
            st.StartSearch(*g);
        ++result.groups;
        st.Finish(*g, result.rules);
    }
    MergeCommands(result.rules);
    return result;
}

// Runs both passes over messages in memory. Their vectors must not change during the call, since
// each Message points into them.
LearnResult LearnFrom(const std::vector<std::vector<std::uint8_t>>& messages, bool all) {
    Learner learner(all);
    std::vector<Recognition> recognitions;
    recognitions.reserve(messages.size());
    auto message = [&messages](std::size_t i) {
        Message m;
        m.number = i + 1;
        m.data = messages[i].data();
        m.size = messages[i].size();
        // Set without looking at the bytes; Eligible still checks that the message starts with F0
        // and ends with F7.
        m.terminated = true;
        return m;
    };
    // A loop of its own, because the first Add closes the counting. The recognitions are kept so
    // that both passes judge a message alike.
    for (std::size_t i = 0; i < messages.size(); ++i) {
        recognitions.push_back(Recognise(messages[i].data(), messages[i].size(), true));
        learner.Count(message(i), recognitions.back());
    }
    for (std::size_t i = 0; i < messages.size(); ++i)
        learner.Add(message(i), recognitions[i], 0);
    return learner.Finish();
}

} // namespace kavrel::dump
