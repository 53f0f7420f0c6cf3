// The layouts of the rule table: where a matched message's checksums are and what each one
// covers. One checker per layout, found through a table by the row's layout.
#include "dump/detail/Checking.h"

#include "sysex/Fold.h"
#include "text/Base64.h"

#include <vector>

namespace kavrel::dump::detail {

using rules::kAfterHeader;
using rules::Layout;
using rules::LengthRule;
using rules::Row;

std::uint32_t Compute(Formula f, const std::uint8_t* m, std::size_t first, std::size_t last) {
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
    case Formula::PackedSum8: // checked by their own layouts
    case Formula::Crc32:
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

namespace {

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
    const auto written =
        sysex::WithUnpackedByte(m[at], m[at + 1], last, static_cast<std::uint8_t>(c.computed));
    c.fixed = {written[0], written[1]};
    r.checks.push_back(c);
    return true;
}

// Base64 text from `first` to the F7 that decodes to a CRC-32 (low byte first) and the bytes it
// covers. Its field is the first six characters: the sixth also carries the first covered
// byte's high bits, which a fix keeps.
bool Base64Crc32(const Row& row, const std::uint8_t* m, std::size_t size, std::size_t first,
                 Recognition& r, Reason& why) {
    const auto bytes = text::DecodeBase64(m + first, first < size ? size - 1 - first : 0);
    if (!bytes) {
        why = LayoutReason(row, "the data is not Base64 text");
        return false;
    }
    const std::vector<std::uint8_t>& d = *bytes;
    if (d.size() < 5) {
        why = LayoutReason(row, "too few bytes for a checksum and a command");
        return false;
    }
    ChecksumCheck c;
    c.first = first + 5;
    c.last = size - 2;
    c.position = first;
    c.width = 6;
    c.stored = std::uint32_t{d[0]} | std::uint32_t{d[1]} << 8 | std::uint32_t{d[2]} << 16 |
               std::uint32_t{d[3]} << 24;
    c.computed = 0xFFFFFFFFu - sysex::Crc32(d.data() + 4, d.size() - 4);
    c.ok = c.stored == c.computed;
    const std::uint32_t v = c.computed;
    const std::uint32_t group = (v & 0xFF) << 16 | (v >> 8 & 0xFF) << 8 | (v >> 16 & 0xFF);
    const std::uint32_t top = v >> 24;
    c.fixed = {text::Base64Char(group >> 18), text::Base64Char(group >> 12),
               text::Base64Char(group >> 6),  text::Base64Char(group),
               text::Base64Char(top >> 2),    text::Base64Char((top & 3) << 4 | d[4] >> 4)};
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

// The last byte a one-checksum row covers: its own, else the one before the checksum.
std::size_t LastCovered(const Row& row, std::size_t size) {
    return row.last > 0 ? static_cast<std::size_t>(row.last) : size - 3;
}

// Whether a one-checksum row's bytes [first, LastCovered] and checksum fit the message.
bool SingleFits(const Row& row, std::size_t size, std::size_t first, Reason& why) {
    const std::size_t last = LastCovered(row, size);
    if (first > size - 3 || last > size - 3 || first > last) {
        why = {ReasonCode::Length, row.title, {}, 0, size};
        return false;
    }
    if (row.length == LengthRule::Even && (last + 1 - first) % 2 != 0) {
        why = LayoutReason(row, "an odd number of nibbles");
        return false;
    }
    return true;
}

// The checkers: each fills r.checks for a row whose header and length fit, or returns false,
// saying in `why` what does not fit where it can tell.
struct Matched {
    const Row& row;
    const std::uint8_t* m;
    std::size_t size;
    std::size_t headerEnd;
    std::size_t first; // the row's first covered position in this message
};

using Checker = bool (*)(const Matched& x, Recognition& r, Reason& why);

bool CheckSingle(const Matched& x, Recognition& r, Reason& why) {
    if (!SingleFits(x.row, x.size, x.first, why))
        return false;
    AddCheck(r, x.m, x.first, LastCovered(x.row, x.size), x.size - 2, 1, x.row.accept7F);
    return true;
}

bool CheckElektron(const Matched& x, Recognition& r, Reason& why) {
    const std::size_t size = x.size;
    const std::size_t field =
        size < x.first + 6 ? 0 : std::size_t{x.m[size - 3]} << 7 | x.m[size - 2];
    if (size < x.first + 6 || field != size - 10) {
        why = LayoutReason(x.row, "the length field disagrees with the length");
        return false;
    }
    AddCheck(r, x.m, x.first, size - 6, size - 5, 2, false);
    return true;
}

bool CheckPackets(const Matched& x, Recognition& r, Reason& why) {
    return Packets(x.row, x.m, x.size, r, why);
}

bool CheckKawaiBlocks(const Matched& x, Recognition& r, Reason& why) {
    return x.size >= 10 && KawaiBlocks(x.row, x.m, x.size, r, why);
}

bool CheckKawaiAll(const Matched& x, Recognition& r, Reason&) {
    return KawaiAll(x.m, x.size, r);
}

bool CheckK5000(const Matched& x, Recognition& r, Reason& why) {
    return K5000(x.row, x.m, x.size, r, why);
}

bool CheckKurzweilWrite(const Matched& x, Recognition& r, Reason& why) {
    return KurzweilWrite(x.row, x.m, x.size, x.headerEnd, r, why);
}

bool CheckNordPacked(const Matched& x, Recognition& r, Reason& why) {
    return NordPacked(x.row, x.m, x.size, r, why);
}

bool CheckBase64Crc32(const Matched& x, Recognition& r, Reason& why) {
    return Base64Crc32(x.row, x.m, x.size, x.first, r, why);
}

bool CheckNothing(const Matched&, Recognition&, Reason&) {
    return true;
}

struct LayoutEntry {
    Layout layout;
    Checker check;
};

// In the order of Layout.
constexpr LayoutEntry kLayouts[] = {
    {Layout::Single, CheckSingle},
    {Layout::Elektron, CheckElektron},
    {Layout::Packets, CheckPackets},
    {Layout::KawaiBlocks, CheckKawaiBlocks},
    {Layout::KawaiAll, CheckKawaiAll},
    {Layout::K5000, CheckK5000},
    {Layout::KurzweilWrite, CheckKurzweilWrite},
    {Layout::NordPacked, CheckNordPacked},
    {Layout::Base64Crc32, CheckBase64Crc32},
    {Layout::Placed, [](const Matched& x, Recognition& r,
                        Reason& why) { return CheckPlaced(x.row, x.m, x.size, x.first, r, why); }},
    {Layout::NoChecksum, CheckNothing},
    {Layout::Unknown, CheckNothing},
};

constexpr bool InLayoutOrder() {
    for (std::size_t i = 0; i < sizeof kLayouts / sizeof kLayouts[0]; ++i) {
        if (static_cast<std::size_t>(kLayouts[i].layout) != i)
            return false;
    }
    return true;
}

static_assert(InLayoutOrder(), "kLayouts must list every layout in the order of Layout");

} // namespace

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
    const Matched x{row, m, size, headerEnd, FirstCovered(row, headerEnd)};
    if (!kLayouts[static_cast<std::size_t>(row.layout)].check(x, r, why)) {
        if (why.code == ReasonCode::None)
            why = LayoutReason(row, "the bytes do not fit the layout");
        return Fit::No;
    }
    return length;
}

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
    const std::uint32_t computed = Compute(row.formula, m, first, LastCovered(row, size));
    if (stored != computed && !(row.accept7F && stored == 0x7F))
        return std::nullopt;
    return QuickOk{row.name, row.title};
}

} // namespace kavrel::dump::detail
