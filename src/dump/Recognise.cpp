#include "dump/Recognise.h"

#include <bitset>
#include <cstdlib>
#include <utility>

namespace kavrel::dump {

namespace {

// ---- The table

// How the bytes of a matched message are checked.
enum class Layout {
    Single,       // one checksum before F7 over [first, size - 3]
    Elektron,     // 14-bit checksum then a 14-bit length field before F7
    YamahaBlocks, // [count high, count low, data, checksum] blocks until F7
    KawaiBlocks,  // patch blocks [data, checksum] of one of the machine's patch sizes
    K5000,        // checksum first, over common and sources, then wave-kit blocks
    NoChecksum,   // documented to carry none
    Unknown,      // known to carry one whose rule we do not have
};

enum class LengthRule {
    Any,
    Min,   // size >= arg
    Exact, // size == arg
    Count, // size == arg + the 14-bit count at countAt (high septet first)
    Even,  // an even number of bytes between first and the checksum (nibble pairs)
};

struct Row {
    std::string_view name;
    // Header from position 1, one word per element:
    //   41        that byte            ..       any byte
    //   0n        00-0F (a channel)     [10-3F]  a range        13|15  a choice
    //   M         Roland model ID: up to three 00 then one non-zero byte
    // A prefix m: makes the element the model, c: the command.
    std::string_view header;
    Layout layout;
    Formula formula = Formula::Sum;
    int first = 0; // first covered position; -1: right after the header
    LengthRule length = LengthRule::Any;
    int lengthArg = 0;
    int countAt = 0;
    bool accept7F = false; // a stored 7F is right whatever the sum
    std::string_view commandName = {};
};

constexpr int kAfterHeader = -1;

// First match wins: narrow rows come before the maker-wide ones.
const Row kRows[] = {
    // Roland/Boss
    {"roland-early", "41 [30-32]", Layout::NoChecksum},
    {"roland-early", "41 [34-37]", Layout::NoChecksum},
    {"roland", "41 .. M c:12", Layout::Single, Formula::Complement, kAfterHeader, LengthRule::Any,
     0, 0, false, "DT1"},
    {"roland", "41 .. M c:11", Layout::Single, Formula::Complement, kAfterHeader, LengthRule::Any,
     0, 0, false, "RQ1"},
    {"roland-handshake", "41 .. M c:40", Layout::Single, Formula::Complement, kAfterHeader,
     LengthRule::Any, 0, 0, false, "WSD"},
    {"roland-handshake", "41 .. M c:41", Layout::Single, Formula::Complement, kAfterHeader,
     LengthRule::Any, 0, 0, false, "RQD"},
    {"roland-handshake", "41 .. M c:42", Layout::Single, Formula::Complement, kAfterHeader,
     LengthRule::Any, 0, 0, false, "DAT"},
    {"roland-handshake", "41 .. M c:43", Layout::NoChecksum, Formula::Sum, 0, LengthRule::Any, 0, 0,
     false, "ACK"},
    {"roland-handshake", "41 .. M c:45", Layout::NoChecksum, Formula::Sum, 0, LengthRule::Any, 0, 0,
     false, "EOD"},
    {"roland-handshake", "41 .. M c:4E", Layout::NoChecksum, Formula::Sum, 0, LengthRule::Any, 0, 0,
     false, "ERR"},
    {"roland-handshake", "41 .. M c:4F", Layout::NoChecksum, Formula::Sum, 0, LengthRule::Any, 0, 0,
     false, "RJC"},
    // Yamaha
    {"yamaha-universal-bulk", "43 0n c:7E .. .. 4C 4D", Layout::YamahaBlocks, Formula::Complement},
    {"yamaha-reface", "43 0n 7F 1C .. .. m:..", Layout::Single, Formula::Complement, 7,
     LengthRule::Count, 9, 5},
    {"yamaha-xg", "43 0n m:[00-7D]", Layout::Single, Formula::Complement, 4, LengthRule::Count, 11,
     4},
    {"yamaha-bulk", "43 0n m:[00-7D]", Layout::Single, Formula::Complement, 6, LengthRule::Count, 8,
     4},
    {"yamaha-parameter", "43 [10-3F]", Layout::NoChecksum},
    // Kawai
    {"kawai-k5000", "40 0n c:20 00 m:0A 00", Layout::K5000, Formula::KawaiSum},
    {"kawai-k1-k4", "40 0n c:20 00 m:03|04", Layout::Single, Formula::KawaiSum, 8, LengthRule::Min,
     11},
    {"kawai-k1-k4", "40 0n c:21 00 m:03|04", Layout::KawaiBlocks, Formula::KawaiSum},
    // Waldorf
    {"waldorf", "3E m:00 .. c:[40-5F]", Layout::Single, Formula::Sum, 5, LengthRule::Min, 8, 0,
     true},
    {"waldorf", "3E m:13|15 .. c:[10-1F]", Layout::Single, Formula::Sum, 7, LengthRule::Min, 10, 0,
     true},
    {"waldorf", "3E m:22", Layout::Single, Formula::Sum, 8, LengthRule::Min, 16, 0, true},
    {"waldorf", "3E m:0B", Layout::Single, Formula::Sum, 6, LengthRule::Min, 16, 0, true},
    {"waldorf", "3E m:16", Layout::Single, Formula::Sum, 1, LengthRule::Min, 16, 0, true},
    // Others with a checksum
    {"access-virus", "00 20 33 m:01 .. c:10|11", Layout::Single, Formula::Sum, 5, LengthRule::Exact,
     267},
    {"elektron", "00 20 3C m:.. 00 c:53", Layout::Elektron, Formula::Sum14, 10},
    {"emu-morpheus", "18 m:0C .. .. 01", Layout::Single, Formula::Sum, 8, LengthRule::Min, 20},
    {"oberheim-matrix", "10 m:06 c:01|0D", Layout::Single, Formula::DenibbledSum, 5,
     LengthRule::Even},
    {"behringer-wave", "00 20 32 00 01 m:39 .. 74 c:06|08", Layout::Single, Formula::Sum, 11,
     LengthRule::Min, 14},
    {"fractal", "00 01 74 m:..", Layout::Single, Formula::Xor, 0, LengthRule::Min, 7},
    {"nektar-pacer", "00 01 77 m:..", Layout::Single, Formula::Complement, 5, LengthRule::Min, 8},
    {"xor", "50", Layout::Single, Formula::Xor, 1, LengthRule::Min, 6},
    {"universal-tuning-bulk", "7E .. 08 c:01", Layout::Single, Formula::Xor, 1, LengthRule::Exact,
     408},
    {"universal-sample-packet", "7E .. c:02", Layout::Single, Formula::Xor, 1, LengthRule::Exact,
     127},
    // Known to carry a checksum whose rule is not in this table.
    {"", "7E .. 07|08", Layout::Unknown},
    {"", "42 [30-3F] 28", Layout::Unknown},
    // Documented without a checksum.
    {"universal", "7E", Layout::NoChecksum},
    {"universal", "7F", Layout::NoChecksum},
    {"korg", "42", Layout::NoChecksum},
    {"sequential", "01", Layout::NoChecksum},
    {"novation", "00 20 29", Layout::NoChecksum},
    {"clavia", "33", Layout::NoChecksum},
    {"moog", "04", Layout::NoChecksum},
    {"akai", "47", Layout::NoChecksum},
    {"ensoniq", "0F", Layout::NoChecksum},
    {"alesis-qs", "00 00 0E m:0E", Layout::NoChecksum},
};

enum class Capture { None, Model, Command };

struct Element {
    std::bitset<256> allowed;
    bool rolandModel = false;
    Capture capture = Capture::None;
};

struct CompiledRow {
    const Row* row;
    std::vector<Element> elements;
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
            e.allowed.set(static_cast<std::size_t>(b));
    } else if (w.size() == 2 && w[1] == 'n') {
        const int high = HexByte(w.substr(0, 1)) << 4;
        for (int b = high; b < high + 16; ++b)
            e.allowed.set(static_cast<std::size_t>(b));
    } else if (w.front() == '[') {
        for (int b = HexByte(w.substr(1, 2)); b <= HexByte(w.substr(4, 2)); ++b)
            e.allowed.set(static_cast<std::size_t>(b));
    } else {
        for (std::size_t i = 0; i < w.size(); i += 3)
            e.allowed.set(static_cast<std::size_t>(HexByte(w.substr(i, 2))));
    }
    return e;
}

const std::vector<CompiledRow>& Table() {
    static const std::vector<CompiledRow> table = [] {
        std::vector<CompiledRow> t;
        for (const Row& row : kRows) {
            CompiledRow c{&row, {}};
            std::string_view h = row.header;
            while (!h.empty()) {
                const std::size_t space = h.find(' ');
                c.elements.push_back(ParseElement(h.substr(0, space)));
                h = space == std::string_view::npos ? std::string_view{} : h.substr(space + 1);
            }
            t.push_back(std::move(c));
        }
        return t;
    }();
    return table;
}

// ---- Maker names

struct MakerEntry {
    std::uint32_t id; // 1-byte IDs as is; 3-byte IDs as 0x00XXYY | 0x1000000
    std::string_view name;
};

constexpr std::uint32_t Ext(std::uint32_t a, std::uint32_t b) {
    return 0x1000000u | a << 8 | b;
}

const MakerEntry kMakers[] = {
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
    std::uint32_t acc = 0;
    switch (f) {
    case Formula::Xor:
        for (std::size_t i = first; i <= last; ++i)
            acc ^= m[i];
        return static_cast<std::uint16_t>(acc & 0x7F);
    case Formula::DenibbledSum:
        for (std::size_t i = first; i + 1 <= last; i += 2)
            acc += (m[i] & 0x0Fu) | (m[i + 1] & 0x0Fu) << 4;
        return static_cast<std::uint16_t>(acc & 0x7F);
    default:
        break;
    }
    for (std::size_t i = first; i <= last; ++i)
        acc += m[i];
    switch (f) {
    case Formula::Complement:
        return static_cast<std::uint16_t>((128 - (acc & 0x7F)) & 0x7F);
    case Formula::KawaiSum:
        return static_cast<std::uint16_t>((0xA5 + acc) & 0x7F);
    case Formula::Sum14:
        return static_cast<std::uint16_t>(acc & 0x3FFF);
    default:
        return static_cast<std::uint16_t>(acc & 0x7F);
    }
}

void AddCheck(Recognition& r, const std::uint8_t* m, std::size_t first, std::size_t last,
              std::size_t position, std::size_t width, bool accept7F) {
    ChecksumCheck c;
    c.first = first;
    c.last = last;
    c.position = position;
    c.width = width;
    c.stored =
        static_cast<std::uint16_t>(width == 2 ? m[position] << 7 | m[position + 1] : m[position]);
    c.computed = Compute(r.formula, m, first, last);
    c.ok = c.stored == c.computed || (accept7F && c.stored == 0x7F);
    r.checks.push_back(c);
}

// Matches the header; on success `end` is the position after it and model/command are set.
bool MatchHeader(const CompiledRow& row, const std::uint8_t* m, std::size_t size, Recognition& r,
                 std::size_t& end) {
    std::size_t p = 1;
    r.modelSize = 0;
    r.command.reset();
    for (const Element& e : row.elements) {
        if (e.rolandModel) {
            std::size_t k = 0;
            while (k < 3 && p + k < size && m[p + k] == 0)
                ++k;
            if (p + k >= size || m[p + k] == 0 || m[p + k] >= 0x80)
                return false;
            r.modelSize = k + 1;
            for (std::size_t i = 0; i <= k; ++i)
                r.model[i] = m[p + i];
            p += k + 1;
            continue;
        }
        if (p >= size || !e.allowed.test(m[p]))
            return false;
        if (e.capture == Capture::Model) {
            r.model[0] = m[p];
            r.modelSize = 1;
        } else if (e.capture == Capture::Command) {
            r.command = m[p];
        }
        ++p;
    }
    end = p;
    return true;
}

// Fills r.checks for a matched row; false when the bytes do not fit its layout.
bool Check(const Row& row, const std::uint8_t* m, std::size_t size, std::size_t headerEnd,
           Recognition& r) {
    // Every layout with a checksum has it before the closing F7.
    const bool checked = row.layout != Layout::NoChecksum && row.layout != Layout::Unknown;
    if (checked && size < headerEnd + 2)
        return false;
    switch (row.length) {
    case LengthRule::Min:
        if (size < static_cast<std::size_t>(row.lengthArg))
            return false;
        break;
    case LengthRule::Exact:
        if (size != static_cast<std::size_t>(row.lengthArg))
            return false;
        break;
    case LengthRule::Count: {
        const std::size_t at = static_cast<std::size_t>(row.countAt);
        if (at + 1 >= size ||
            size != static_cast<std::size_t>(row.lengthArg) + (std::size_t{m[at]} << 7 | m[at + 1]))
            return false;
        break;
    }
    default:
        break;
    }
    const std::size_t first =
        row.first == kAfterHeader ? headerEnd : static_cast<std::size_t>(row.first);
    switch (row.layout) {
    case Layout::Single: {
        if (size < 3 || first > size - 3)
            return false;
        if (row.length == LengthRule::Even && (size - 2 - first) % 2 != 0)
            return false;
        AddCheck(r, m, first, size - 3, size - 2, 1, row.accept7F);
        return true;
    }
    case Layout::Elektron: {
        if (size < first + 6 || (std::size_t{m[size - 3]} << 7 | m[size - 2]) != size - 10)
            return false;
        AddCheck(r, m, first, size - 6, size - 5, 2, false);
        return true;
    }
    case Layout::YamahaBlocks: {
        std::size_t p = 4;
        while (p + 1 < size - 1) {
            const std::size_t count = std::size_t{m[p]} << 7 | m[p + 1];
            if (count == 0 || p + 2 + count >= size - 1)
                return false;
            AddCheck(r, m, p + 2, p + 1 + count, p + 2 + count, 1, false);
            p += 3 + count;
        }
        return p == size - 1;
    }
    case Layout::KawaiBlocks: {
        if (size < 10)
            return false;
        const std::size_t payload = size - 9; // positions 8 .. size - 2
        // A patch and its checksum: K4 single, multi and effect; K1 single and multi.
        static constexpr std::size_t k4[] = {132, 78, 36};
        static constexpr std::size_t k1[] = {88, 77, 0};
        const std::size_t* sizes = m[5] == 0x04 ? k4 : k1;
        std::size_t block = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            const std::size_t s = sizes[i];
            if (s != 0 && payload > 0 && payload % s == 0) {
                if (block != 0)
                    return false; // two sizes fit: do not guess
                block = s;
            }
        }
        if (block == 0)
            return false;
        for (std::size_t b = 8; b < size - 1; b += block)
            AddCheck(r, m, b, b + block - 2, b + block - 1, 1, false);
        return true;
    }
    case Layout::K5000: {
        constexpr std::size_t kCommon = 81, kSource = 86, kWaveKit = 806, kData = 10;
        if (size < 62)
            return false;
        const std::size_t sources = m[60];
        if (sources < 2 || sources > 6)
            return false;
        const std::size_t end = kData + kCommon + kSource * sources;
        if (end > size - 1 || (size - 1 - end) % kWaveKit != 0)
            return false;
        AddCheck(r, m, kData, end - 1, 9, 1, false);
        for (std::size_t b = end; b < size - 1; b += kWaveKit)
            AddCheck(r, m, b + 1, b + kWaveKit - 1, b, 1, false);
        return true;
    }
    case Layout::NoChecksum:
    case Layout::Unknown:
        return true;
    }
    return false;
}

void FillMaker(const std::uint8_t* m, std::size_t size, Recognition& r) {
    r.makerIdSize = 0;
    r.makerName = {};
    if (size < 2 || m[1] >= 0x80)
        return;
    if (m[1] == 0x00) {
        if (size < 4)
            return;
        r.makerIdSize = 3;
    } else {
        r.makerIdSize = 1;
    }
    for (std::size_t i = 0; i < r.makerIdSize; ++i)
        r.makerId[i] = m[1 + i];
    r.makerName = MakerName(r.makerId.data(), r.makerIdSize);
}

void Reset(Recognition& r) {
    r.status = Status::Unknown;
    r.convention = {};
    r.modelSize = 0;
    r.command.reset();
    r.commandName = {};
    r.formula = Formula::Sum;
    r.checks.clear();
}

Status FromChecks(const Recognition& r) {
    for (const ChecksumCheck& c : r.checks) {
        if (!c.ok)
            return Status::Bad;
    }
    return Status::Ok;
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
    std::uint32_t key = 0;
    if (size == 1)
        key = id[0];
    else if (size == 3 && id[0] == 0)
        key = Ext(id[1], id[2]);
    else
        return {};
    for (const MakerEntry& e : kMakers) {
        if (e.id == key)
            return e.name;
    }
    return {};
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
    if (r.makerIdSize == 0)
        return;
    for (const CompiledRow& row : Table()) {
        std::size_t end = 0;
        if (!MatchHeader(row, m, size, r, end))
            continue;
        r.formula = row.row->formula;
        r.checks.clear();
        if (!Check(*row.row, m, size, end, r))
            continue;
        r.convention = row.row->name;
        r.commandName = row.row->commandName;
        switch (row.row->layout) {
        case Layout::NoChecksum:
            r.status = Status::None;
            break;
        case Layout::Unknown:
            r.status = Status::Unknown;
            break;
        default:
            r.status = FromChecks(r);
            break;
        }
        return;
    }
    Reset(r);
}

Recognition Recognise(const std::uint8_t* message, std::size_t size, bool terminated) {
    Recognition r;
    Recognise(message, size, terminated, r);
    return r;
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
    if (size < 1 || start >= size || size - 1 - start < (isXor ? 4u : 2u))
        return;
    switch (fixed.method) {
    case sysex::Method::SumOfData:
        r.formula = Formula::Sum;
        r.convention = "sum";
        break;
    case sysex::Method::ComplementOfSum:
        r.formula = Formula::Complement;
        r.convention = "roland";
        break;
    case sysex::Method::XorOfData:
        r.formula = Formula::Xor;
        r.convention = "xor";
        break;
    }
    // XOR leaves out the byte at the start (the window's F0).
    AddCheck(r, m, isXor ? start + 1 : start, size - 3, size - 2, 1, false);
    r.status = FromChecks(r);
}

std::vector<std::string_view> ConventionNames() {
    std::vector<std::string_view> names;
    for (const Row& row : kRows) {
        if (!row.name.empty() && (names.empty() || names.back() != row.name))
            names.push_back(row.name);
    }
    return names;
}

} // namespace kavrel::dump
