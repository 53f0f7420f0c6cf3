#include "dump/Recognise.h"

#include "sysex/Bits.h"
#include "sysex/Fold.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace kavrel::dump {

namespace {

// How the bytes of a matched message are checked.
enum class Layout {
    Single,        // one checksum before F7 over [first, size - 3]
    Elektron,      // 14-bit checksum then a 14-bit length field before F7
    Packets,       // from `first`, [count high, count low, data, checksum] packets until F7
    KawaiBlocks,   // patch blocks [data, checksum] of one of the machine's patch sizes
    KawaiAll,      // a K4 all-data dump: singles, multis, drum, effects, each block checked
    K5000,         // checksum first, over common and sources, then wave-kit blocks
    KurzweilWrite, // a header with a name ending in 00 and a form byte, then data and xsum
    NordPacked,    // 7-bit groups from `first` that unpack to bytes ending in their 8-bit sum
    NoChecksum,    // documented to carry none
    Unknown,       // known to carry one whose rule we do not have
};

enum class LengthRule {
    Any,
    Min,   // size >= arg
    Exact, // size == arg
    Known, // size == arg or arg2; another size only counts when its sum confirms the layout
    Count, // size == arg + the 14-bit count at countAt (high septet first)
    Even,  // an even number of bytes between first and the checksum (nibble pairs)
};

constexpr int kAfterHeader = -1;

// One convention. Built with the helpers below: Sum(...).Min(14).Named("DT1").
struct Row {
    std::string_view name;
    std::string_view title;
    // Header from position 1, one word per element, starting with the whole maker ID:
    //   41        that byte            ..       any byte
    //   0n        00-0F (a channel)     [10-3F]  a range        13|15  a choice
    //   M         Roland model ID: up to three 00 then one non-zero byte
    // A prefix m: makes the element the model, c: the command.
    std::string_view header;
    Layout layout = Layout::NoChecksum;
    Formula formula = Formula::Sum;
    int first = 0; // first covered position; kAfterHeader: right after the header
    LengthRule length = LengthRule::Any;
    int lengthArg = 0;
    int lengthArg2 = 0;
    int countAt = 0;
    bool accept7F = false; // a stored 7F is right whatever the sum
    std::string_view commandName = {};
    std::string_view why = {}; // Unknown rows: the reason given

    constexpr Row With(LengthRule rule, int arg, int arg2 = 0, int at = 0) const {
        Row r = *this;
        r.length = rule;
        r.lengthArg = arg;
        r.lengthArg2 = arg2;
        r.countAt = at;
        return r;
    }
    constexpr Row Min(int n) const { return With(LengthRule::Min, n); }
    constexpr Row Exact(int n) const { return With(LengthRule::Exact, n); }
    constexpr Row Known(int a, int b) const { return With(LengthRule::Known, a, b); }
    constexpr Row Count(int base, int at) const { return With(LengthRule::Count, base, 0, at); }
    constexpr Row Even() const { return With(LengthRule::Even, 0); }
    constexpr Row Accept7F() const {
        Row r = *this;
        r.accept7F = true;
        return r;
    }
    constexpr Row Named(std::string_view command) const {
        Row r = *this;
        r.commandName = command;
        return r;
    }
};

constexpr Row Checked(std::string_view name, std::string_view title, std::string_view header,
                      Layout layout, Formula formula, int first) {
    Row r{};
    r.name = name;
    r.title = title;
    r.header = header;
    r.layout = layout;
    r.formula = formula;
    r.first = first;
    return r;
}

// One checksum before F7 over [first, size - 3].
constexpr Row Sum(std::string_view name, std::string_view title, std::string_view header,
                  Formula formula, int first) {
    return Checked(name, title, header, Layout::Single, formula, first);
}

constexpr Row NoSum(std::string_view name, std::string_view title, std::string_view header) {
    return Checked(name, title, header, Layout::NoChecksum, Formula::Sum, 0);
}

constexpr Row NoRule(std::string_view title, std::string_view header, std::string_view why) {
    Row r = Checked({}, title, header, Layout::Unknown, Formula::Sum, 0);
    r.why = why;
    return r;
}

constexpr Formula kMinus = Formula::Complement;

// Each maker's rows are tried in this order and the first that fits wins: narrow rows come
// before the maker-wide ones. Once a row with a checksum has matched a header, rows without
// one no longer apply: the message is known to carry a checksum, so it is Unknown, not None.
constexpr Row kRows[] = {
    // Roland/Boss
    NoSum("roland-early", "Roland (before 1987)", "41 [30-32]"),
    NoSum("roland-early", "Roland (before 1987)", "41 [34-37]"),
    Sum("roland", "Roland", "41 .. M c:12", kMinus, kAfterHeader).Named("DT1"),
    Sum("roland", "Roland", "41 .. M c:11", kMinus, kAfterHeader).Named("RQ1"),
    Sum("roland-handshake", "Roland handshake", "41 .. M c:40", kMinus, kAfterHeader).Named("WSD"),
    Sum("roland-handshake", "Roland handshake", "41 .. M c:41", kMinus, kAfterHeader).Named("RQD"),
    Sum("roland-handshake", "Roland handshake", "41 .. M c:42", kMinus, kAfterHeader).Named("DAT"),
    NoSum("roland-handshake", "Roland handshake", "41 .. M c:43").Named("ACK"),
    NoSum("roland-handshake", "Roland handshake", "41 .. M c:45").Named("EOD"),
    NoSum("roland-handshake", "Roland handshake", "41 .. M c:4E").Named("ERR"),
    NoSum("roland-handshake", "Roland handshake", "41 .. M c:4F").Named("RJC"),
    // Yamaha
    Checked("yamaha-universal-bulk", "Yamaha universal bulk dump", "43 0n c:7E .. .. 4C 4D",
            Layout::Packets, kMinus, 4),
    Checked("yamaha-fb01", "Yamaha FB-01", "43 75 0n 00 00|01 ..", Layout::Packets, kMinus, 7),
    Checked("yamaha-fb01", "Yamaha FB-01", "43 0n c:0C", Layout::Packets, kMinus, 4),
    Sum("yamaha-reface", "Yamaha reface", "43 0n 7F 1C .. .. m:..", kMinus, 7).Count(9, 5),
    Sum("yamaha-xg", "Yamaha XG", "43 0n m:[00-7D]", kMinus, 4).Count(11, 4),
    Sum("yamaha-bulk", "Yamaha bulk dump", "43 0n m:[00-7D]", kMinus, 6).Count(8, 4),
    NoSum("yamaha-parameter", "Yamaha parameter change", "43 [10-3F]"),
    // Kawai
    Checked("kawai-k5000", "Kawai K5000", "40 0n c:20 00 m:0A 00", Layout::K5000, Formula::KawaiSum,
            0),
    Checked("kawai-k1-k4", "Kawai K1/K4", "40 0n c:20 00 m:03|04", Layout::KawaiBlocks,
            Formula::KawaiSum, 8),
    Checked("kawai-k1-k4", "Kawai K1/K4", "40 0n c:21 00 m:03|04", Layout::KawaiBlocks,
            Formula::KawaiSum, 8),
    Checked("kawai-k4-all", "Kawai K4 all-data dump", "40 0n c:22 00 m:04", Layout::KawaiAll,
            Formula::KawaiSum, 8)
        .Exact(15123),
    // Waldorf
    Sum("waldorf", "Waldorf", "3E m:00 .. c:[40-5F]", Formula::Sum, 5).Min(8).Accept7F(),
    Sum("waldorf", "Waldorf", "3E m:13|15 .. c:[10-1F]", Formula::Sum, 7).Min(10).Accept7F(),
    Sum("waldorf", "Waldorf", "3E m:22", Formula::Sum, 8).Min(16).Accept7F(),
    Sum("waldorf", "Waldorf", "3E m:0B", Formula::Sum, 6).Min(16).Accept7F(),
    Sum("waldorf", "Waldorf", "3E m:16", Formula::Sum, 1).Min(16).Accept7F(),
    // Others with a checksum
    Sum("access-virus", "Access Virus", "00 20 33 m:01 .. c:10|11", Formula::Sum, 5)
        .Known(267, 524),
    Checked("elektron", "Elektron", "00 20 3C m:.. 00 c:53", Layout::Elektron, Formula::Sum14, 10),
    Sum("emu-proteus", "E-mu Proteus", "18 m:04 .. c:01", Formula::Sum, 7).Min(10),
    Sum("emu-morpheus", "E-mu Morpheus", "18 m:0C .. .. 01", Formula::Sum, 8).Min(20),
    Sum("oberheim-matrix", "Oberheim Matrix", "10 m:06 c:01|0D", Formula::DenibbledSum, 5).Even(),
    Sum("behringer-wave", "Behringer Wave", "00 20 32 00 01 m:39 .. 74 c:06", Formula::Sum, 13)
        .Min(16),
    Sum("behringer-wave", "Behringer Wave", "00 20 32 00 01 m:39 .. 74 c:08", Formula::Sum, 11)
        .Min(14),
    Sum("fractal", "Fractal Audio", "00 01 74 m:..", Formula::Xor, 0).Min(7),
    Sum("nektar-pacer", "Nektar Pacer", "00 01 77 m:..", kMinus, 5).Min(8),
    Sum("xor", "XOR", "50", Formula::Xor, 1).Min(6),
    Sum("korg-wavestation", "Korg Wavestation", "42 [30-3F] m:28 c:4C|4D|54", Formula::Sum, 6)
        .Even(),
    NoRule("Korg Wavestation", "42 [30-3F] 28", "no rule for this Korg Wavestation command"),
    Checked("kurzweil-write", "Kurzweil WRITE", "07 .. m:78 c:09", Layout::KurzweilWrite,
            Formula::Sum, 0),
    Checked("nord-lead-3", "Nord Lead 3", "33 .. m:09 c:20|21|28|29", Layout::NordPacked,
            Formula::PackedSum8, 41),
    // Universal messages
    Sum("universal-tuning-bulk", "MIDI tuning bulk dump", "7E .. 08 c:01", Formula::Xor, 1)
        .Exact(408),
    NoSum("universal-tuning", "MIDI scale/octave tuning", "7E .. 08 c:08").Exact(21),
    NoSum("universal-tuning", "MIDI scale/octave tuning", "7E .. 08 c:09").Exact(33),
    Sum("universal-sample-packet", "sample dump data packet", "7E .. c:02", Formula::Xor, 1)
        .Exact(127),
    NoRule("MIDI file dump or tuning", "7E .. 07|08",
           "no rule for this universal file dump or tuning message"),
    NoSum("universal", "universal non-real time", "7E"),
    NoSum("universal-tuning", "MIDI scale/octave tuning", "7F .. 08 c:08").Exact(21),
    NoSum("universal-tuning", "MIDI scale/octave tuning", "7F .. 08 c:09").Exact(33),
    NoSum("universal", "universal real time", "7F"),
    // Documented without a checksum.
    NoSum("korg", "Korg", "42"),
    NoSum("sequential", "Sequential", "01"),
    NoSum("novation", "Novation", "00 20 29"),
    NoSum("clavia", "Clavia", "33"),
    NoSum("moog", "Moog", "04"),
    NoSum("akai", "Akai", "47"),
    NoSum("ensoniq", "Ensoniq", "0F"),
    NoSum("alesis-qs", "Alesis QS", "00 00 0E m:0E"),
};

enum class Capture { None, Model, Command };

struct Element {
    // One bit per data byte 00-7F: a header holds no status byte.
    std::array<std::uint64_t, 2> allowed{};
    bool rolandModel = false;
    Capture capture = Capture::None;

    void Allow(int b) {
        if (b >= 0 && b < 0x80) // no data byte could match another
            allowed[static_cast<std::size_t>(b >> 6)] |= std::uint64_t{1} << (b & 63);
    }
    bool Allows(std::uint8_t b) const { return b < 0x80 && (allowed[b >> 6] >> (b & 63) & 1) != 0; }
};

struct CompiledRow {
    const Row* row;
    std::vector<Element> elements; // after the maker ID
};

int HexByte(std::string_view s) {
    return static_cast<int>(std::strtol(std::string(s).c_str(), nullptr, 16));
}

Element ParseElement(std::string_view w) {
    Element e;
    if (w.substr(0, 2) == "m:") {
        e.capture = Capture::Model;
        w.remove_prefix(2);
    } else if (w.substr(0, 2) == "c:") {
        e.capture = Capture::Command;
        w.remove_prefix(2);
    }
    if (w == "M") {
        e.rolandModel = true;
        e.capture = Capture::Model;
    } else if (w == "..") {
        for (int b = 0; b < 0x80; ++b)
            e.Allow(b);
    } else if (w.size() == 2 && w[1] == 'n') {
        const int high = HexByte(w.substr(0, 1)) << 4;
        for (int b = high; b < high + 16; ++b)
            e.Allow(b);
    } else if (w.front() == '[') {
        for (int b = HexByte(w.substr(1, 2)); b <= HexByte(w.substr(4, 2)); ++b)
            e.Allow(b);
    } else {
        for (std::size_t i = 0; i < w.size(); i += 3)
            e.Allow(HexByte(w.substr(i, 2)));
    }
    return e;
}

// A maker ID as one number: 1-byte IDs as they are, 3-byte IDs (00 xx yy) as 0x1000000 | xx
// << 8 | yy.
constexpr std::uint32_t Ext(std::uint32_t a, std::uint32_t b) {
    return 0x1000000u | a << 8 | b;
}

// The rows of one maker, in table order.
struct MakerRows {
    std::uint32_t key = 0;
    std::vector<CompiledRow> rows;
    // By the byte after the maker ID: the rows whose header can match it, one bit per row, so
    // that a message skips the rows its first header byte rules out.
    std::array<std::uint16_t, 256> byFirst{};
    std::uint16_t all = 0;

    void Add(CompiledRow row) {
        const std::size_t bit = rows.size();
        for (std::size_t b = 0; b < 256; ++b) {
            const bool any = row.elements.empty() || row.elements.front().rolandModel;
            if (any || row.elements.front().Allows(static_cast<std::uint8_t>(b)))
                byFirst[b] = static_cast<std::uint16_t>(byFirst[b] | 1u << bit);
        }
        all = static_cast<std::uint16_t>(all | 1u << bit);
        rows.push_back(std::move(row));
    }
};

constexpr unsigned HexDigit(char c) {
    return c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'A' + 10);
}

// The maker ID a header starts with, as Ext.
constexpr std::uint32_t HeaderMaker(std::string_view h) {
    const unsigned first = HexDigit(h[0]) << 4 | HexDigit(h[1]);
    if (first != 0)
        return first;
    return Ext(HexDigit(h[3]) << 4 | HexDigit(h[4]), HexDigit(h[6]) << 4 | HexDigit(h[7]));
}

constexpr std::size_t MostRowsOfAMaker() {
    std::size_t most = 0;
    for (const Row& row : kRows) {
        std::size_t n = 0;
        for (const Row& other : kRows)
            n += HeaderMaker(other.header) == HeaderMaker(row.header) ? 1 : 0;
        most = n > most ? n : most;
    }
    return most;
}

static_assert(MostRowsOfAMaker() <= 16, "a maker's rows must fit the bits of MakerRows::byFirst");

// Rows by maker: a direct table for 1-byte IDs and a sorted list for 3-byte ones, so that a
// message meets only its own maker's rows.
struct RowIndex {
    std::array<MakerRows, 128> single;
    std::vector<MakerRows> extended; // sorted by key

    const MakerRows* Find(std::uint32_t key) const {
        if (key < 0x80)
            return &single[key];
        const auto it =
            std::lower_bound(extended.begin(), extended.end(), key,
                             [](const MakerRows& m, std::uint32_t k) { return m.key < k; });
        return it != extended.end() && it->key == key ? &*it : nullptr;
    }
};

const RowIndex& Index() {
    static const RowIndex index = [] {
        RowIndex ix;
        for (const Row& row : kRows) {
            std::vector<std::string_view> words;
            std::string_view h = row.header;
            while (!h.empty()) {
                const std::size_t space = h.find(' ');
                words.push_back(h.substr(0, space));
                h = space == std::string_view::npos ? std::string_view{} : h.substr(space + 1);
            }
            // Every header starts with its maker's whole ID, one plain byte per word.
            const std::uint32_t first = static_cast<std::uint32_t>(HexByte(words[0]));
            const std::size_t idSize = first == 0 ? 3 : 1;
            CompiledRow c{&row, {}};
            for (std::size_t i = idSize; i < words.size(); ++i)
                c.elements.push_back(ParseElement(words[i]));
            if (idSize == 1) {
                ix.single[first].Add(std::move(c));
                continue;
            }
            const std::uint32_t key = Ext(static_cast<std::uint32_t>(HexByte(words[1])),
                                          static_cast<std::uint32_t>(HexByte(words[2])));
            auto it = std::find_if(ix.extended.begin(), ix.extended.end(),
                                   [key](const MakerRows& m) { return m.key == key; });
            if (it == ix.extended.end()) {
                it = ix.extended.insert(ix.extended.end(), MakerRows{});
                it->key = key;
            }
            it->Add(std::move(c));
        }
        std::sort(ix.extended.begin(), ix.extended.end(),
                  [](const MakerRows& a, const MakerRows& b) { return a.key < b.key; });
        return ix;
    }();
    return index;
}

// ---- Maker names

struct MakerEntry {
    std::uint32_t id; // as Ext
    std::string_view name;
};

constexpr MakerEntry kMakers[] = {
    {0x01, "Sequential Circuits"},
    {0x02, "IDP"},
    {0x03, "Voyetra Turtle Beach"},
    {0x04, "Moog"},
    {0x05, "Passport Designs"},
    {0x06, "Lexicon"},
    {0x07, "Kurzweil"},
    {0x08, "Fender"},
    {0x09, "Gulbransen"},
    {0x0A, "AKG Acoustics"},
    {0x0B, "Voyce Music"},
    {0x0C, "Waveframe"},
    {0x0D, "ADA"},
    {0x0E, "Garfield Electronics"},
    {0x0F, "Ensoniq"},
    {0x10, "Oberheim"},
    {0x11, "Apple"},
    {0x12, "Grey Matter Response"},
    {0x13, "Digidesign"},
    {0x14, "Palmtree Instruments"},
    {0x15, "JLCooper Electronics"},
    {0x16, "Lowrey"},
    {0x17, "Adams-Smith"},
    {0x18, "E-mu"},
    {0x19, "Harmony Systems"},
    {0x1A, "ART"},
    {0x1B, "Baldwin"},
    {0x1C, "Eventide"},
    {0x1D, "Inventronics"},
    {0x1F, "Clarity"},
    {0x24, "Hohner"},
    {0x26, "Ketron"},
    {0x29, "PPG"},
    {0x2B, "Solid State Logic"},
    {0x2F, "Elka"},
    {0x30, "Dynacord"},
    {0x31, "Viscount"},
    {0x33, "Clavia"},
    {0x36, "Cheetah"},
    {0x38, "Simmons"},
    {0x39, "Soundcraft"},
    {0x3A, "Steinberg"},
    {0x3B, "Wersi"},
    {0x3E, "Waldorf"},
    {0x3F, "Quasimidi"},
    {0x40, "Kawai"},
    {0x41, "Roland"},
    {0x42, "Korg"},
    {0x43, "Yamaha"},
    {0x44, "Casio"},
    {0x46, "Kamiya Studio"},
    {0x47, "Akai"},
    {0x48, "Victor"},
    {0x4B, "Fujitsu"},
    {0x4C, "Sony"},
    {0x4E, "Teac"},
    {0x50, "Matsushita Electric"},
    {0x51, "Fostex"},
    {0x52, "Zoom"},
    {0x54, "Matsushita Communication"},
    {0x55, "Suzuki"},
    {0x56, "Fuji Sound"},
    {0x57, "Acoustic Technical Laboratory"},
    {0x7D, "Non-commercial"},
    {0x7E, "Universal Non-Real Time"},
    {0x7F, "Universal Real Time"},
    {Ext(0x00, 0x0E), "Alesis"},
    {Ext(0x01, 0x74), "Fractal Audio"},
    {Ext(0x01, 0x77), "Nektar"},
    {Ext(0x20, 0x1F), "TC Electronic"},
    {Ext(0x20, 0x29), "Novation"},
    {Ext(0x20, 0x32), "Behringer"},
    {Ext(0x20, 0x33), "Access Music"},
    {Ext(0x20, 0x3C), "Elektron"},
    {Ext(0x20, 0x6B), "Arturia"},
};

// Names of 1-byte IDs, by ID.
constexpr std::array<std::string_view, 128> SingleMakers() {
    std::array<std::string_view, 128> names{};
    for (const MakerEntry& e : kMakers) {
        if (e.id < 0x80)
            names[e.id] = e.name;
    }
    return names;
}

constexpr std::array<std::string_view, 128> kSingleMakers = SingleMakers();

// Entries of 3-byte IDs, sorted by ID.
const std::vector<MakerEntry>& ExtendedMakers() {
    static const std::vector<MakerEntry> makers = [] {
        std::vector<MakerEntry> list;
        for (const MakerEntry& e : kMakers) {
            if (e.id >= 0x80)
                list.push_back(e);
        }
        std::sort(list.begin(), list.end(),
                  [](const MakerEntry& x, const MakerEntry& y) { return x.id < y.id; });
        return list;
    }();
    return makers;
}

std::string HexBytes(const std::uint8_t* p, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0)
            s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// ---- Checking

std::uint16_t Compute(Formula f, const std::uint8_t* m, std::size_t first, std::size_t last) {
    const std::size_t n = last + 1 - first;
    switch (f) {
    case Formula::Xor:
        return static_cast<std::uint16_t>(sysex::XorBytes(m + first, n) & 0x7F);
    case Formula::DenibbledSum:
        return sysex::Sum7(sysex::SumNibblePairs(m + first, n / 2));
    case Formula::Complement:
        return sysex::Complement7(sysex::SumBytes(m + first, n));
    case Formula::KawaiSum:
        return sysex::Kawai7(sysex::SumBytes(m + first, n));
    case Formula::Sum14:
        return sysex::Sum14(sysex::SumBytes(m + first, n));
    case Formula::PackedSum8: // checked by its own layout
    case Formula::Sum:
        break;
    }
    return sysex::Sum7(sysex::SumBytes(m + first, n));
}

ChecksumCheck& AddCheck(Recognition& r, const std::uint8_t* m, std::size_t first, std::size_t last,
                        std::size_t position, std::size_t width, bool accept7F) {
    ChecksumCheck& c = r.checks.emplace_back();
    c.first = first;
    c.last = last;
    c.position = position;
    c.width = width;
    c.stored =
        static_cast<std::uint16_t>(width == 2 ? m[position] << 7 | m[position + 1] : m[position]);
    c.computed = Compute(r.formula, m, first, last);
    c.ok = c.stored == c.computed || (accept7F && c.stored == 0x7F);
    if (width == 2) {
        c.fixed = {static_cast<std::uint8_t>(c.computed >> 7 & 0x7F),
                   static_cast<std::uint8_t>(c.computed & 0x7F)};
    } else {
        c.fixed = {static_cast<std::uint8_t>(c.computed), 0};
    }
    return c;
}

// The position after the row's header when the message's bytes after the maker ID fit it,
// else 0 (a header ends after the ID, at 2 or more). With `capture`, sets its model and
// command as found.
std::size_t HeaderEnd(const CompiledRow& row, const std::uint8_t* m, std::size_t size,
                      std::size_t idEnd, Recognition* capture = nullptr) {
    if (capture != nullptr) {
        capture->modelSize = 0;
        capture->command.reset();
    }
    std::size_t p = idEnd;
    for (const Element& e : row.elements) {
        if (e.rolandModel) {
            std::size_t k = 0;
            while (k < 3 && p + k < size && m[p + k] == 0)
                ++k;
            if (p + k >= size || m[p + k] == 0 || m[p + k] >= 0x80)
                return 0;
            if (capture != nullptr) {
                capture->modelSize = k + 1;
                std::copy(m + p, m + p + k + 1, capture->model.begin());
            }
            p += k + 1;
            continue;
        }
        if (p >= size || !e.Allows(m[p]))
            return 0;
        if (capture != nullptr && e.capture == Capture::Model) {
            capture->model[0] = m[p];
            capture->modelSize = 1;
        } else if (capture != nullptr && e.capture == Capture::Command) {
            capture->command = m[p];
        }
        ++p;
    }
    return p;
}

enum class Fit {
    No,      // the bytes do not fit the row: `why` says how
    Checked, // r.checks holds the row's checks
    Confirm, // the length is not one known for the row: only a matching sum counts
};

Reason LayoutReason(const Row& row, std::string_view detail, std::uint64_t a = 0,
                    std::uint64_t b = 0) {
    return {ReasonCode::Layout, row.title, detail, a, b};
}

bool Packets(const Row& row, const std::uint8_t* m, std::size_t size, Recognition& r, Reason& why) {
    std::size_t p = static_cast<std::size_t>(row.first);
    if (p >= size - 1) {
        why = LayoutReason(row, "no data packets");
        return false;
    }
    while (p + 1 < size - 1) {
        const std::size_t count = std::size_t{m[p]} << 7 | m[p + 1];
        if (count == 0 || p + 2 + count >= size - 1) {
            why = {ReasonCode::ByteCount, row.title, {}, count, size};
            return false;
        }
        AddCheck(r, m, p + 2, p + 1 + count, p + 2 + count, 1, false);
        p += 3 + count;
    }
    if (p != size - 1) {
        why = LayoutReason(row, "the packets do not fill the message");
        return false;
    }
    return true;
}

// A one-patch dump (command 20) holds one patch, or the K4 drum: its common block and 61 keys
// of 11 bytes each; a block dump (21) holds patches of one size. Every block ends in its
// checksum. Data that fit no size, or two, are not guessed at.
bool KawaiBlocks(const Row& row, const std::uint8_t* m, std::size_t size, Recognition& r,
                 Reason& why) {
    const std::size_t payload = size - 9; // positions 8 .. size - 2
    // A patch with its checksum: K4 single, multi and effect; K1 single and multi.
    static constexpr std::size_t k4[] = {131, 77, 35};
    static constexpr std::size_t k1[] = {88, 77, 0};
    constexpr std::size_t kK4Drum = 62 * 11;
    const bool k4Model = m[5] == 0x04;
    const std::size_t* sizes = k4Model ? k4 : k1;
    const bool onePatch = m[3] == 0x20;
    std::size_t block = onePatch && k4Model && payload == kK4Drum ? 11 : 0;
    for (std::size_t i = 0; i < 3 && block != 11; ++i) {
        const std::size_t s = sizes[i];
        if (s == 0)
            continue;
        const bool fits = onePatch ? payload == s : payload > 0 && payload % s == 0;
        if (!fits)
            continue;
        if (block != 0) {
            why = LayoutReason(row, "the data fit two patch sizes");
            return false;
        }
        block = s;
    }
    if (block == 0) {
        why = LayoutReason(row, "the data fit no patch size");
        return false;
    }
    for (std::size_t b = 8; b < size - 1; b += block)
        AddCheck(r, m, b, b + block - 2, b + block - 1, 1, false);
    return true;
}

// 64 singles of 131 bytes, 64 multis of 77, the drum's common block of 11 and its 61 keys of
// 11, 32 effects of 35: 222 blocks, each ending in its checksum.
bool KawaiAll(const std::uint8_t* m, std::size_t size, Recognition& r) {
    struct Run {
        std::size_t count, bytes;
    };
    static constexpr Run runs[] = {{64, 131}, {64, 77}, {1, 11}, {61, 11}, {32, 35}};
    std::size_t p = 8;
    for (const Run& run : runs) {
        for (std::size_t i = 0; i < run.count; ++i, p += run.bytes)
            AddCheck(r, m, p, p + run.bytes - 2, p + run.bytes - 1, 1, false);
    }
    return p == size - 1;
}

bool K5000(const Row& row, const std::uint8_t* m, std::size_t size, Recognition& r, Reason& why) {
    constexpr std::size_t kCommon = 81, kSource = 86, kWaveKit = 806, kData = 10;
    if (size < 62) {
        why = {ReasonCode::Length, row.title, {}, 0, size};
        return false;
    }
    const std::size_t sources = m[60];
    const std::size_t end = kData + kCommon + kSource * sources;
    if (sources < 2 || sources > 6 || end > size - 1 || (size - 1 - end) % kWaveKit != 0) {
        why = LayoutReason(row, "the sources and wave kits do not fill the message");
        return false;
    }
    AddCheck(r, m, kData, end - 1, 9, 1, false);
    for (std::size_t b = end; b < size - 1; b += kWaveKit)
        AddCheck(r, m, b + 1, b + kWaveKit - 1, b, 1, false);
    return true;
}

// 09 type(2) id(2) size(3) mode(1) name... 00 form(1) data xsum F7.
bool KurzweilWrite(const Row& row, const std::uint8_t* m, std::size_t size, std::size_t headerEnd,
                   Recognition& r, Reason& why) {
    const std::size_t nameStart = headerEnd + 8;
    std::size_t p = nameStart;
    while (p < size - 2 && m[p] != 0)
        ++p;
    // p: the name's 00; then the form byte, at least one data byte and the xsum.
    if (p + 3 >= size - 1) {
        why = LayoutReason(row, "no data after the name");
        return false;
    }
    AddCheck(r, m, p + 2, size - 3, size - 2, 1, false);
    return true;
}

bool NordPacked(const Row& row, const std::uint8_t* m, std::size_t size, Recognition& r,
                Reason& why) {
    const std::size_t first = static_cast<std::size_t>(row.first);
    const std::size_t groups = size - 1 > first ? size - 1 - first : 0;
    const std::size_t count = sysex::UnpackedSize(groups);
    if (count < 2) {
        why = {ReasonCode::Length, row.title, {}, 0, size};
        return false;
    }
    std::vector<std::uint8_t> bytes(count);
    sysex::UnpackSevenBitGroups(m + first, groups, bytes.data());
    const std::size_t last = count - 1;
    const std::size_t at = first + sysex::PackedGroupOf(last);
    ChecksumCheck c;
    c.first = first;
    c.last = first + (last * 8 - 1) / 7; // the group that holds the last bit of the data
    c.position = at;
    c.width = 2;
    c.stored = bytes[last];
    c.computed = static_cast<std::uint16_t>(sysex::SumBytes(bytes.data(), last) & 0xFF);
    c.ok = c.stored == c.computed;
    c.fixed =
        sysex::WithUnpackedByte(m[at], m[at + 1], last, static_cast<std::uint8_t>(c.computed));
    r.checks.push_back(c);
    return true;
}

// Checks the length rule of a matched row.
Fit CheckLength(const Row& row, const std::uint8_t* m, std::size_t size, Reason& why) {
    switch (row.length) {
    case LengthRule::Min:
        if (size < static_cast<std::size_t>(row.lengthArg)) {
            why = {ReasonCode::Length, row.title, {}, 0, size};
            return Fit::No;
        }
        break;
    case LengthRule::Exact:
        if (size != static_cast<std::size_t>(row.lengthArg)) {
            why = {
                ReasonCode::Length, row.title, {}, static_cast<std::uint64_t>(row.lengthArg), size};
            return Fit::No;
        }
        break;
    case LengthRule::Known:
        if (size != static_cast<std::size_t>(row.lengthArg) &&
            size != static_cast<std::size_t>(row.lengthArg2))
            return Fit::Confirm;
        break;
    case LengthRule::Count: {
        const std::size_t at = static_cast<std::size_t>(row.countAt);
        if (at + 1 >= size) {
            why = {ReasonCode::Length, row.title, {}, 0, size};
            return Fit::No;
        }
        const std::size_t count = std::size_t{m[at]} << 7 | m[at + 1];
        if (size != static_cast<std::size_t>(row.lengthArg) + count) {
            why = {ReasonCode::ByteCount, row.title, {}, count, size};
            return Fit::No;
        }
        break;
    }
    case LengthRule::Any:
    case LengthRule::Even:
        break;
    }
    return Fit::Checked;
}

std::size_t FirstCovered(const Row& row, std::size_t headerEnd) {
    return row.first == kAfterHeader ? headerEnd : static_cast<std::size_t>(row.first);
}

// Whether a one-checksum row's bytes [first, size - 3] and checksum fit the message.
bool SingleFits(const Row& row, std::size_t size, std::size_t first, Reason& why) {
    if (first > size - 3) {
        why = {ReasonCode::Length, row.title, {}, 0, size};
        return false;
    }
    if (row.length == LengthRule::Even && (size - 2 - first) % 2 != 0) {
        why = LayoutReason(row, "an odd number of nibbles");
        return false;
    }
    return true;
}

// Fills r.checks for a matched row, or says in `why` why the bytes do not fit its layout.
Fit Check(const Row& row, const std::uint8_t* m, std::size_t size, std::size_t headerEnd,
          Recognition& r, Reason& why) {
    const bool checked = row.layout != Layout::NoChecksum && row.layout != Layout::Unknown;
    // Every layout with a checksum has it before the closing F7.
    if (checked && size < headerEnd + 2) {
        why = {ReasonCode::Length, row.title, {}, 0, size};
        return Fit::No;
    }
    const Fit length = CheckLength(row, m, size, why);
    if (length == Fit::No)
        return Fit::No;
    const std::size_t first = FirstCovered(row, headerEnd);
    bool fits = true;
    switch (row.layout) {
    case Layout::Single:
        if (!SingleFits(row, size, first, why))
            return Fit::No;
        AddCheck(r, m, first, size - 3, size - 2, 1, row.accept7F);
        break;
    case Layout::Elektron: {
        const std::size_t field =
            size < first + 6 ? 0 : std::size_t{m[size - 3]} << 7 | m[size - 2];
        if (size < first + 6 || field != size - 10) {
            why = LayoutReason(row, "the length field disagrees with the length");
            return Fit::No;
        }
        AddCheck(r, m, first, size - 6, size - 5, 2, false);
        break;
    }
    case Layout::Packets:
        fits = Packets(row, m, size, r, why);
        break;
    case Layout::KawaiBlocks:
        fits = size >= 10 && KawaiBlocks(row, m, size, r, why);
        break;
    case Layout::KawaiAll:
        fits = KawaiAll(m, size, r);
        break;
    case Layout::K5000:
        fits = K5000(row, m, size, r, why);
        break;
    case Layout::KurzweilWrite:
        fits = KurzweilWrite(row, m, size, headerEnd, r, why);
        break;
    case Layout::NordPacked:
        fits = NordPacked(row, m, size, r, why);
        break;
    case Layout::NoChecksum:
    case Layout::Unknown:
        break;
    }
    if (!fits) {
        if (why.code == ReasonCode::None)
            why = LayoutReason(row, "the bytes do not fit the layout");
        return Fit::No;
    }
    return length;
}

// QuickOk for a message whose header fits `row`, when the row has one checksum before F7, the
// length fits the row and the checksum is right: what Check and AllOk find then.
std::optional<QuickOk> SingleOk(const Row& row, const std::uint8_t* m, std::size_t size,
                                std::size_t headerEnd) {
    if (row.layout != Layout::Single || size < headerEnd + 2)
        return std::nullopt;
    Reason unused;
    // A length the row does not know still counts when the sum is right.
    if (CheckLength(row, m, size, unused) == Fit::No)
        return std::nullopt;
    const std::size_t first = FirstCovered(row, headerEnd);
    if (!SingleFits(row, size, first, unused))
        return std::nullopt;
    const std::uint8_t stored = m[size - 2];
    const std::uint16_t computed = Compute(row.formula, m, first, size - 3);
    if (stored != computed && !(row.accept7F && stored == 0x7F))
        return std::nullopt;
    return QuickOk{row.name, row.title};
}

// The size of the maker ID a message starts with after its F0: 1, 3 (00 xx yy), or 0 when
// it is too short or starts with a status byte.
std::size_t MakerIdSize(const std::uint8_t* m, std::size_t size) {
    if (size < 2 || m[1] >= 0x80)
        return 0;
    if (m[1] != 0x00)
        return 1;
    return size < 4 ? 0 : 3;
}

std::uint32_t MakerKey(const std::uint8_t* m, std::size_t idSize) {
    return idSize == 1 ? m[1] : Ext(m[2], m[3]);
}

void FillMaker(const std::uint8_t* m, std::size_t size, Recognition& r) {
    r.makerIdSize = MakerIdSize(m, size);
    r.makerName = {};
    if (r.makerIdSize == 0)
        return;
    for (std::size_t i = 0; i < r.makerIdSize; ++i)
        r.makerId[i] = m[1 + i];
    r.makerName = r.makerIdSize == 1 ? kSingleMakers[m[1]] : MakerName(r.makerId.data(), 3);
}

void Reset(Recognition& r) {
    r.status = Status::Unknown;
    r.convention = {};
    r.title = {};
    r.modelSize = 0;
    r.command.reset();
    r.commandName = {};
    r.formula = Formula::Sum;
    r.checks.clear();
    r.reason = {};
}

bool AllOk(const Recognition& r) {
    for (const ChecksumCheck& c : r.checks) {
        if (!c.ok)
            return false;
    }
    return true;
}

std::string Number(std::uint64_t n) {
    return std::to_string(n);
}

} // namespace

const char* StatusName(Status status) {
    switch (status) {
    case Status::Ok:
        return "ok";
    case Status::Bad:
        return "bad";
    case Status::None:
        return "none";
    case Status::Unknown:
        return "unknown";
    case Status::Unterminated:
        return "unterminated";
    }
    return "unknown";
}

std::optional<std::pair<std::size_t, std::size_t>> Recognition::Range() const {
    if (checks.empty())
        return std::nullopt;
    std::size_t first = checks.front().first, last = checks.front().last;
    for (const ChecksumCheck& c : checks) {
        first = std::min(first, c.first);
        last = std::max(last, c.last);
    }
    return std::make_pair(first, last);
}

const ChecksumCheck* Recognition::Shown() const {
    for (const ChecksumCheck& c : checks) {
        if (!c.ok)
            return &c;
    }
    return checks.empty() ? nullptr : &checks.front();
}

int Recognition::Digits() const {
    return formula == Formula::Sum14 ? 4 : 2;
}

std::string_view MakerName(const std::uint8_t* id, std::size_t size) {
    if (size == 1)
        return id[0] < 0x80 ? kSingleMakers[id[0]] : std::string_view{};
    if (size != 3 || id[0] != 0)
        return {};
    const std::uint32_t key = Ext(id[1], id[2]);
    const std::vector<MakerEntry>& makers = ExtendedMakers();
    const auto it = std::lower_bound(makers.begin(), makers.end(), key,
                                     [](const MakerEntry& e, std::uint32_t k) { return e.id < k; });
    return it != makers.end() && it->id == key ? it->name : std::string_view{};
}

std::string MakerText(const Recognition& r) {
    if (!r.makerName.empty())
        return std::string(r.makerName);
    return HexBytes(r.makerId.data(), r.makerIdSize);
}

std::string ModelText(const Recognition& r) {
    return HexBytes(r.model.data(), r.modelSize);
}

std::string CommandText(const Recognition& r) {
    if (!r.commandName.empty())
        return std::string(r.commandName);
    if (r.command)
        return HexBytes(&*r.command, 1);
    return {};
}

std::string ReasonText(const Recognition& r) {
    if (r.status != Status::Unknown)
        return {};
    const Reason& why = r.reason;
    const std::string title(why.title);
    switch (why.code) {
    case ReasonCode::None:
        return {};
    case ReasonCode::TooShortForId:
        return "too short to hold a maker ID";
    case ReasonCode::NoMakerRule:
        if (r.makerName.empty())
            return "no rule for maker ID " + MakerText(r);
        return "no rule for " + MakerText(r) + " messages";
    case ReasonCode::NoCommandRule:
        return "no rule for this " + MakerText(r) + " command";
    case ReasonCode::Stated:
        return std::string(why.detail);
    case ReasonCode::ByteCount:
        return MakerText(r) + " byte count " + Number(why.a) + " disagrees with the length " +
               Number(why.b);
    case ReasonCode::Length:
        if (why.a != 0)
            return title + ": " + Number(why.b) + " bytes where its layout has " + Number(why.a);
        return title + ": " + Number(why.b) + " bytes, too short for its checksum";
    case ReasonCode::UnknownLength:
        return title + ": " + Number(why.b) + " bytes, a length whose layout is not known";
    case ReasonCode::Layout:
        return title + ": " + std::string(why.detail);
    case ReasonCode::TooShortForMethod:
        return "too short for the chosen method";
    }
    return {};
}

std::string ChecksumText(std::uint16_t value, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        s += hex[(value >> shift) & 15];
    return s;
}

void Recognise(const std::uint8_t* m, std::size_t size, bool terminated, Recognition& r) {
    Reset(r);
    FillMaker(m, size, r);
    if (!terminated) {
        r.status = Status::Unterminated;
        return;
    }
    if (r.makerIdSize == 0) {
        r.reason.code = ReasonCode::TooShortForId;
        return;
    }
    const MakerRows* maker = Index().Find(MakerKey(m, r.makerIdSize));
    if (maker == nullptr || maker->rows.empty()) {
        r.reason.code = ReasonCode::NoMakerRule;
        return;
    }
    Reason why;
    bool carriesChecksum = false; // a row with a checksum matched the header
    const std::size_t idEnd = 1 + r.makerIdSize;
    for (unsigned candidates = idEnd < size ? maker->byFirst[m[idEnd]] : maker->all;
         candidates != 0; candidates &= candidates - 1) {
        const CompiledRow& row = maker->rows[static_cast<std::size_t>(
            bits::CountTrailingZeros(std::uint32_t{candidates}))];
        const Row& def = *row.row;
        if (carriesChecksum && def.layout == Layout::NoChecksum)
            continue;
        const std::size_t end = HeaderEnd(row, m, size, idEnd, &r);
        if (end == 0)
            continue;
        r.formula = def.formula;
        r.checks.clear();
        Reason failed;
        const Fit fit = Check(def, m, size, end, r, failed);
        if (fit == Fit::No) {
            if (def.layout != Layout::NoChecksum) {
                carriesChecksum = true;
                if (why.code == ReasonCode::None)
                    why = failed;
            }
            continue;
        }
        r.convention = def.name;
        r.title = def.title;
        r.commandName = def.commandName;
        switch (def.layout) {
        case Layout::NoChecksum:
            r.status = Status::None;
            return;
        case Layout::Unknown: {
            // A row above that matched the header says more than the general statement.
            const Reason stated{ReasonCode::Stated, def.title, def.why, 0, 0};
            const Reason kept = why.code == ReasonCode::None ? stated : why;
            Reset(r);
            r.reason = kept;
            return;
        }
        default:
            break;
        }
        if (AllOk(r)) {
            r.status = Status::Ok;
            return;
        }
        if (fit == Fit::Confirm) {
            // A length we do not know: a sum that does not match says nothing about the data.
            why = {ReasonCode::UnknownLength, def.title, {}, 0, size};
            break;
        }
        r.status = Status::Bad;
        return;
    }
    const Reason kept =
        why.code == ReasonCode::None ? Reason{ReasonCode::NoCommandRule, {}, {}, 0, 0} : why;
    Reset(r);
    r.reason = kept;
}

Recognition Recognise(const std::uint8_t* message, std::size_t size, bool terminated) {
    Recognition r;
    Recognise(message, size, terminated, r);
    return r;
}

std::optional<QuickOk> RecogniseOk(const std::uint8_t* m, std::size_t size, bool terminated) {
    const std::size_t idSize = terminated ? MakerIdSize(m, size) : 0;
    if (idSize == 0)
        return std::nullopt;
    const MakerRows* maker = Index().Find(MakerKey(m, idSize));
    if (maker == nullptr)
        return std::nullopt;
    // Recognise tries the first row whose header fits before any other.
    const std::size_t idEnd = 1 + idSize;
    for (unsigned candidates = idEnd < size ? maker->byFirst[m[idEnd]] : maker->all;
         candidates != 0; candidates &= candidates - 1) {
        const CompiledRow& row = maker->rows[static_cast<std::size_t>(
            bits::CountTrailingZeros(std::uint32_t{candidates}))];
        const std::size_t end = HeaderEnd(row, m, size, idEnd);
        if (end != 0)
            return SingleOk(*row.row, m, size, end);
    }
    return std::nullopt;
}

void RecogniseWith(const FixedMethod& fixed, const std::uint8_t* m, std::size_t size,
                   bool terminated, Recognition& r) {
    Reset(r);
    FillMaker(m, size, r);
    if (!terminated) {
        r.status = Status::Unterminated;
        return;
    }
    // The window's scan: the bytes from the start byte on, up to two before the first F7 that
    // is at least two places (sums) or four places (xor) in; a message's only F7 is its last.
    const std::size_t start = fixed.startByte < 0 ? 0 : static_cast<std::size_t>(fixed.startByte);
    const bool isXor = fixed.method == sysex::Method::XorOfData;
    if (size < 1 || start >= size || size - 1 - start < (isXor ? 4u : 2u)) {
        r.reason.code = ReasonCode::TooShortForMethod;
        return;
    }
    switch (fixed.method) {
    case sysex::Method::SumOfData:
        r.formula = Formula::Sum;
        r.convention = "sum";
        r.title = "sum of data";
        break;
    case sysex::Method::ComplementOfSum:
        r.formula = Formula::Complement;
        r.convention = "roland";
        r.title = "Roland-style";
        break;
    case sysex::Method::XorOfData:
        r.formula = Formula::Xor;
        r.convention = "xor";
        r.title = "XOR";
        break;
    }
    // XOR leaves out the byte at the start (the window's F0).
    AddCheck(r, m, isXor ? start + 1 : start, size - 3, size - 2, 1, false);
    r.status = AllOk(r) ? Status::Ok : Status::Bad;
}

std::vector<std::string_view> ConventionNames() {
    std::vector<std::string_view> names;
    for (const Row& row : kRows) {
        if (!row.name.empty() && std::find(names.begin(), names.end(), row.name) == names.end())
            names.push_back(row.name);
    }
    return names;
}

std::string_view ConventionTitle(std::string_view convention) {
    for (const Row& row : kRows) {
        if (!convention.empty() && row.name == convention)
            return row.title;
    }
    if (convention == "sum")
        return "sum of data";
    if (convention == "roland")
        return "Roland-style";
    if (convention == "xor")
        return "XOR";
    return {};
}

void RuleDoubts::CountAnew(std::string_view convention, std::string_view title, Status status) {
    const auto it = std::find_if(tally_.begin(), tally_.end(), [convention](const RuleDoubt& d) {
        return d.convention == convention;
    });
    last_ = static_cast<std::size_t>(it - tally_.begin());
    if (it == tally_.end())
        tally_.push_back(RuleDoubt{convention, title, 0, 0});
    RuleDoubt& d = tally_[last_];
    ++d.total;
    if (status == Status::Bad)
        ++d.bad;
}

void RuleDoubts::Merge(const RuleDoubts& later) {
    for (const RuleDoubt& d : later.tally_) {
        const auto it = std::find_if(tally_.begin(), tally_.end(), [&d](const RuleDoubt& e) {
            return e.convention == d.convention;
        });
        if (it == tally_.end()) {
            tally_.push_back(d);
            continue;
        }
        it->bad += d.bad;
        it->total += d.total;
    }
}

std::vector<RuleDoubt> RuleDoubts::Doubts() const {
    std::vector<RuleDoubt> doubts;
    for (const RuleDoubt& d : tally_) {
        if (d.bad >= 8 && d.bad * 2 > d.total)
            doubts.push_back(d);
    }
    return doubts;
}

std::string DoubtText(const RuleDoubt& d) {
    return Number(d.bad) + " of " + Number(d.total) + " " + std::string(d.title) +
           " messages look wrong. That usually means the file uses a variant Kavrel does not "
           "know.";
}

} // namespace kavrel::dump
