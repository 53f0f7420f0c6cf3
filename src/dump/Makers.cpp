// Maker and model names from the MIDI ID tables (MidiNames.cpp).
#include "dump/Recognise.h"

#include "dump/Rules.h"
#include "dump/detail/MidiNames.h"

#include <algorithm>
#include <array>

namespace kavrel::dump {

namespace {

using rules::Ext;

// A model ID as the tables hold it: its maker, then its bytes.
struct ModelKey {
    std::uint32_t maker = 0;
    std::uint8_t size = 0;
    std::array<std::uint8_t, 5> id{};
};

// Orders rows by maker, then ID length, then bytes, so within a maker a one-byte 7F comes before a
// two-byte 00 01. Find's binary search works only while kModels is sorted in exactly this order.
bool Before(const names::ModelName& row, const ModelKey& key) {
    if (row.maker != key.maker)
        return row.maker < key.maker;
    if (row.size != key.size)
        return row.size < key.size;
    return std::lexicographical_compare(row.id.begin(), row.id.begin() + row.size, key.id.begin(),
                                        key.id.begin() + key.size);
}

// The binary search gives the first row that is not before the key, which may be the end or a
// neighbouring ID. The end is therefore ruled out first, then maker, size and bytes are compared;
// without a match the name is empty.
std::string_view Find(const ModelKey& key) {
    const names::ModelName* end = names::kModels + names::kModelCount;
    const names::ModelName* it = std::lower_bound(names::kModels, end, key, Before);
    if (it == end || it->maker != key.maker || it->size != key.size ||
        !std::equal(key.id.begin(), key.id.begin() + key.size, it->id.begin()))
        return {};
    return it->name;
}

// The first table row of a convention: what it says about its model element.
const rules::Row* RowOf(std::string_view convention) {
    if (convention.empty())
        return nullptr;
    for (const rules::Row& row : rules::BuiltInRows()) {
        if (row.name == convention)
            return &row;
    }
    return nullptr;
}

} // namespace

// One-byte IDs index their table directly, so a byte of 0x80 or more is turned away first.
// Three-byte IDs must start with 00; their other two bytes form the key of a binary search, which
// needs that table sorted by key.
std::string_view MakerName(const std::uint8_t* id, std::size_t size) {
    if (size == 1)
        return id[0] < 0x80 ? names::kOneByteMakers[id[0]] : std::string_view{};
    if (size != 3 || id[0] != 0)
        return {};
    const std::uint32_t key = Ext(id[1], id[2]);
    const names::MakerName* end = names::kThreeByteMakers + names::kThreeByteMakerCount;
    const names::MakerName* it =
        std::lower_bound(names::kThreeByteMakers, end, key,
                         [](const names::MakerName& e, std::uint32_t k) { return e.key < k; });
    return it != end && it->key == key ? it->name : std::string_view{};
}

std::string_view ModelName(const std::uint8_t* maker, std::size_t makerSize,
                           const std::uint8_t* model, std::size_t modelSize) {
    // The upper limit of 5 keeps the copy below inside ModelKey's array, and the maker must have
    // one of the two forms the key can be built from.
    if (modelSize == 0 || modelSize > 5 || (makerSize != 1 && makerSize != 3) ||
        (makerSize == 3 && maker[0] != 0))
        return {};
    ModelKey key;
    key.maker = makerSize == 1 ? maker[0] : Ext(maker[1], maker[2]);
    key.size = static_cast<std::uint8_t>(modelSize);
    std::copy(model, model + modelSize, key.id.begin());
    return Find(key);
}

std::string_view ModelName(const Recognition& r) {
    if (r.modelSize == 0)
        return {};
    // Builds the full ID as the tables hold it: the bytes the convention lists first, then the
    // recognised model bytes.
    std::array<std::uint8_t, 5> id{};
    std::size_t size = 0;
    if (const rules::Row* row = RowOf(r.convention)) {
        if (row->modelIsFormat)
            return {};
        // The bytes listed before the model element, in the header grammar's hex.
        for (std::string_view h = row->modelListedAfter; h.size() >= 2 && size < id.size();) {
            id[size++] =
                static_cast<std::uint8_t>(rules::HexDigit(h[0]) << 4 | rules::HexDigit(h[1]));
            // Steps over two digits and a separator: "00 2B" gives 00, then 2B. The minimum covers
            // the last pair, which has no separator after it.
            h.remove_prefix(std::min<std::size_t>(3, h.size()));
        }
    }
    // Three listed bytes and a three-byte model would make 6, more than the array holds, so such
    // an ID gets no name.
    if (size + r.modelSize > id.size())
        return {};
    std::copy(r.model.begin(), r.model.begin() + static_cast<std::ptrdiff_t>(r.modelSize),
              id.begin() + static_cast<std::ptrdiff_t>(size));
    return ModelName(r.makerId.data(), r.makerIdSize, id.data(), size + r.modelSize);
}

} // namespace kavrel::dump
