#pragma once

#include "dump/Recognise.h"
#include "dump/Rules.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Rows compiled from their header words and indexed by maker, so that a message meets only
// its own maker's rows, and the matching of a message's header against a row.
namespace kavrel::dump::rules {

enum class Capture { None, Model, Command };

// One header word after the maker ID.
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

// One word of the header grammar (see Row::header); the word must be well formed.
Element ParseElement(std::string_view word);

struct CompiledRow {
    const Row* row;
    std::vector<Element> elements; // after the maker ID
};

// The rows of one maker, in table order.
struct MakerRows {
    std::uint32_t key = 0;
    std::vector<CompiledRow> rows;
    // By the byte after the maker ID: the rows whose header can match it, one bit per row, so
    // that a message skips the rows its first header byte rules out.
    std::array<std::uint16_t, 256> byFirst{};
    std::uint16_t all = 0;

    // At most 16 rows: one bit each.
    void Add(CompiledRow row);
};

// Rows by maker: a direct table for 1-byte IDs and a sorted list for 3-byte ones.
struct RowIndex {
    std::array<MakerRows, 128> single;
    std::vector<MakerRows> extended; // sorted by key

    const MakerRows* Find(std::uint32_t key) const;
};

// Compiles and indexes `rows`, which must outlive the index.
RowIndex MakeIndex(RowList rows);
// The index of the built-in table.
const RowIndex& Index();

// The position after the row's header when the message's bytes after the maker ID fit it,
// else 0 (a header ends after the ID, at 2 or more). With `capture`, sets its model and
// command as found.
std::size_t HeaderEnd(const CompiledRow& row, const std::uint8_t* m, std::size_t size,
                      std::size_t idEnd, Recognition* capture = nullptr);

} // namespace kavrel::dump::rules
