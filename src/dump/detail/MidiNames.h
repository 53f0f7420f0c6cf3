#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The tables that scripts/midi-names.py writes into MidiNames.cpp.
namespace kavrel::dump::names {

struct MakerName {
    std::uint32_t key; // 0x1000000 | second << 8 | third, as rules::Ext
    std::string_view name;
};

struct ModelName {
    std::uint32_t maker; // a 1-byte ID as it is, a 3-byte one as MakerName::key
    std::uint8_t size;   // bytes of the model ID, 1 to 5
    std::array<std::uint8_t, 5> id;
    std::string_view name;
};

// By 1-byte ID; empty where none is assigned.
extern const std::string_view kOneByteMakers[128];
// Sorted by key.
extern const MakerName kThreeByteMakers[];
extern const std::size_t kThreeByteMakerCount;
// Sorted by maker, size, then the ID's bytes.
extern const ModelName kModels[];
extern const std::size_t kModelCount;

} // namespace kavrel::dump::names
