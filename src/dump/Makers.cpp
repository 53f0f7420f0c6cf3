// Maker names from the MIDI manufacturer list.
#include "dump/Recognise.h"
#include "dump/Rules.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kavrel::dump {

namespace {

using rules::Ext;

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

} // namespace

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

} // namespace kavrel::dump
