/*
 * Compiles the header patterns of rule rows into sets of allowed bytes, files them by maker ID and
 * matches them against a message. MakeIndex splits each header, passes the words after the ID to
 * ParseElement and adds the result to that maker's rows. Find returns a maker's rows for a key,
 * and HeaderEnd then tests one row against the bytes. Compiled rows point back at their source
 * rows, which must therefore outlive the index.
 */
#include "dump/RuleIndex.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

namespace kavrel::dump::rules {

namespace {

// The copy supplies the closing zero that strtol needs and a view lacks. Text that is not hex
// quietly gives 0, so spellings must be checked beforehand.
int HexByte(std::string_view s) {
    return static_cast<int>(std::strtol(std::string(s).c_str(), nullptr, 16));
}

} // namespace

Element ParseElement(std::string_view w) {
    Element e;
    if (w.substr(0, 2) == "m:") {
        e.capture = Capture::Model;
        w.remove_prefix(2);
    } else if (w.substr(0, 2) == "c:") {
        e.capture = Capture::Command;
        w.remove_prefix(2);
    }
    // No bytes are allowed here because HeaderEnd handles this element in a branch of its own,
    // before it asks Allows.
    if (w == "M") {
        e.rolandModel = true;
        e.capture = Capture::Model;
    } else if (w == "..") {
        for (int b = 0; b < 0x80; ++b)
            e.Allow(b);
    } else if (w.size() == 2 && w[1] == 'n') {
        // "4n" gives 0x40 and allows 40 to 4F.
        const int high = HexByte(w.substr(0, 1)) << 4;
        for (int b = high; b < high + 16; ++b)
            e.Allow(b);
    } else if (w.front() == '[') {
        for (int b = HexByte(w.substr(1, 2)); b <= HexByte(w.substr(4, 2)); ++b)
            e.Allow(b);
    } else {
        // Steps over two digits and a bar: "13|15" is read at offsets 0 and 3.
        for (std::size_t i = 0; i < w.size(); i += 3)
            e.Allow(HexByte(w.substr(i, 2)));
    }
    return e;
}

// A row's bit is its place in rows. If the second row starts with 13|15, bit 1 is set in
// byFirst[0x13] and byFirst[0x15]. A row that has no elements, or starts with M, goes under all
// 256 bytes and is left for HeaderEnd to decide.
void MakerRows::Add(CompiledRow row) {
    const std::size_t bit = rows.size();
    for (std::size_t b = 0; b < 256; ++b) {
        const bool any = row.elements.empty() || row.elements.front().rolandModel;
        if (any || row.elements.front().Allows(static_cast<std::uint8_t>(b)))
            byFirst[b] = static_cast<std::uint16_t>(byFirst[b] | 1u << bit);
    }
    all = static_cast<std::uint16_t>(all | 1u << bit);
    rows.push_back(std::move(row));
}

// A key below 0x80 is a direct index, so the result is non-null even for a maker without rows.
// Other keys need extended sorted by key and give null when absent.
const MakerRows* RowIndex::Find(std::uint32_t key) const {
    if (key < 0x80)
        return &single[key];
    const auto it = std::lower_bound(extended.begin(), extended.end(), key,
                                     [](const MakerRows& m, std::uint32_t k) { return m.key < k; });
    return it != extended.end() && it->key == key ? &*it : nullptr;
}

RowIndex MakeIndex(RowList rows) {
    RowIndex ix;
    for (const Row& row : rows) {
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
        // A linear search, since the list is not yet in order while rows are being added.
        auto it = std::find_if(ix.extended.begin(), ix.extended.end(),
                               [key](const MakerRows& m) { return m.key == key; });
        if (it == ix.extended.end()) {
            it = ix.extended.insert(ix.extended.end(), MakerRows{});
            it->key = key;
        }
        it->Add(std::move(c));
    }
    // Find's binary search depends on this order, so it must follow the last insertion.
    std::sort(ix.extended.begin(), ix.extended.end(),
              [](const MakerRows& a, const MakerRows& b) { return a.key < b.key; });
    return ix;
}

const RowIndex& Index() {
    static const RowIndex index = MakeIndex(BuiltInRows());
    return index;
}

// Returns the position after the header, or 0 for no match. A mismatch part-way leaves in capture
// what earlier elements stored, so it is to be used only after a match.
std::size_t HeaderEnd(const CompiledRow& row, const std::uint8_t* m, std::size_t size,
                      std::size_t idEnd, Recognition* capture) {
    // Clears what a row tried before may have left, since a row without captures would not
    // overwrite it.
    if (capture != nullptr) {
        capture->modelSize = 0;
        capture->command.reset();
    }
    std::size_t p = idEnd;
    for (const Element& e : row.elements) {
        if (e.rolandModel) {
            // The model is up to three 00 bytes and then one from 01 to 7F: 00 00 3A gives k = 2
            // and a modelSize of 3. The size is tested before each read, so a message that ends in
            // the zeros fails instead of being overrun.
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

} // namespace kavrel::dump::rules
