#pragma once

#include "dump/Recognise.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The rows of the checksum rule table and the words of their header grammar: what the
// built-in table is written in and what a rule file is read into.
namespace kavrel::dump::rules {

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
    Base64Crc32,   // Base64 text from `first` to F7 of [CRC-32 low byte first][covered bytes]
    Placed,        // one checksum before F7 or at `checksumAt`, over [first, last]: user rules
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

// One convention. Built with the helpers below: Sum(...).Min(14).Named("DT1"). The strings
// are views: a row read from a file keeps its text alive as long as the row is used.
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
    int last = 0;  // last covered position of a Single row; 0: the byte before the checksum
    LengthRule length = LengthRule::Any;
    int lengthArg = 0;
    int lengthArg2 = 0;
    int countAt = 0;
    bool accept7F = false; // a stored 7F is right whatever the sum
    // Placed rows: the checksum's position; 0: before F7 (two bytes for Sum14). Their `last`
    // may count from the end: -1 is the F7.
    int checksumAt = 0;
    std::string_view commandName = {};
    std::string_view why = {}; // Unknown rows: the reason given
    // How the model element is found in the makers' model list: the bytes listed before it
    // there ("7F 1C"), or, with `modelIsFormat`, not at all (the byte names a data format).
    std::string_view modelListedAfter = {};
    bool modelIsFormat = false;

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
    constexpr Row Through(int position) const {
        Row r = *this;
        r.last = position;
        return r;
    }
    constexpr Row Accept7F() const {
        Row r = *this;
        r.accept7F = true;
        return r;
    }
    constexpr Row ModelListedAfter(std::string_view hex) const {
        Row r = *this;
        r.modelListedAfter = hex;
        return r;
    }
    constexpr Row ModelIsFormat() const {
        Row r = *this;
        r.modelIsFormat = true;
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

// A maker ID as one number: 1-byte IDs as they are, 3-byte IDs (00 xx yy) as 0x1000000 | xx
// << 8 | yy.
constexpr std::uint32_t Ext(std::uint32_t a, std::uint32_t b) {
    return 0x1000000u | a << 8 | b;
}

constexpr unsigned HexDigit(char c) {
    return c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'A' + 10);
}

// The maker ID a header starts with, as Ext. The header starts with the whole ID in
// upper-case hex, one plain byte per word.
constexpr std::uint32_t HeaderMaker(std::string_view h) {
    const unsigned first = HexDigit(h[0]) << 4 | HexDigit(h[1]);
    if (first != 0)
        return first;
    return Ext(HexDigit(h[3]) << 4 | HexDigit(h[4]), HexDigit(h[6]) << 4 | HexDigit(h[7]));
}

// A run of rows in the order they are tried.
struct RowList {
    const Row* rows = nullptr;
    std::size_t size = 0;
    const Row* begin() const { return rows; }
    const Row* end() const { return rows + size; }
};

// The built-in table.
RowList BuiltInRows();

} // namespace kavrel::dump::rules
