#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kavrel::dump {

// The time of a MIDI file's ticks: the division its header gives (ticks a quarter note, or
// SMPTE frames a second and ticks a frame) and the tempo changes its tracks hold, 120 beats a
// minute until the first. Tempo changes may come in any order of ticks (a later track).
class MidiClock {
public:
    void SetDivision(std::uint16_t division) { division_ = division; }
    void AddTempo(std::uint64_t tick, std::uint32_t microsPerQuarter);
    // Microseconds from the start of the file to `tick`; nothing when the division is 0.
    std::optional<std::uint64_t> Micros(std::uint64_t tick) const;

private:
    struct Change {
        std::uint64_t tick;
        std::uint64_t micros; // at `tick`
        std::uint32_t tempo;  // microseconds a quarter note from `tick` on
    };
    std::uint64_t Span(std::uint64_t ticks, std::uint32_t tempo) const;

    std::uint16_t division_ = 0;
    std::vector<Change> changes_; // sorted by tick
};

} // namespace kavrel::dump
