#include "dump/detail/MidiClock.h"

#include <algorithm>

namespace kavrel::dump {

namespace {

constexpr std::uint32_t kDefaultTempo = 500000; // 120 beats a minute

// a * b / c without overflow for the sizes a MIDI file can reach.
std::uint64_t MulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    return a / c * b + a % c * b / c;
}

} // namespace

std::uint64_t MidiClock::Span(std::uint64_t ticks, std::uint32_t tempo) const {
    if (division_ & 0x8000) {
        // SMPTE: the high byte is minus the frames a second (29 stands for 29.97), the low
        // byte the ticks a frame.
        const int fps = -static_cast<std::int8_t>(division_ >> 8);
        const std::uint64_t perFrame = division_ & 0xFFu;
        if (fps <= 0 || perFrame == 0)
            return 0;
        if (fps == 29)
            return MulDiv(ticks, 1001000000ull, 30000ull * perFrame);
        return MulDiv(ticks, 1000000ull, static_cast<std::uint64_t>(fps) * perFrame);
    }
    if (division_ == 0)
        return 0; // a header without a division gives no times (a tempo change may still come)
    return MulDiv(ticks, tempo, division_);
}

void MidiClock::AddTempo(std::uint64_t tick, std::uint32_t microsPerQuarter) {
    const auto at = std::upper_bound(changes_.begin(), changes_.end(), tick,
                                     [](std::uint64_t t, const Change& c) { return t < c.tick; });
    const std::size_t index = static_cast<std::size_t>(at - changes_.begin());
    changes_.insert(at, Change{tick, 0, microsPerQuarter});
    // The times from the new change on follow from the ones before.
    for (std::size_t i = index; i < changes_.size(); ++i) {
        const std::uint64_t from = i == 0 ? 0 : changes_[i - 1].tick;
        const std::uint64_t base = i == 0 ? 0 : changes_[i - 1].micros;
        const std::uint32_t tempo = i == 0 ? kDefaultTempo : changes_[i - 1].tempo;
        changes_[i].micros = base + Span(changes_[i].tick - from, tempo);
    }
}

std::optional<std::uint64_t> MidiClock::Micros(std::uint64_t tick) const {
    if (division_ == 0)
        return std::nullopt;
    const auto at = std::upper_bound(changes_.begin(), changes_.end(), tick,
                                     [](std::uint64_t t, const Change& c) { return t < c.tick; });
    if (at == changes_.begin())
        return Span(tick, kDefaultTempo);
    const Change& c = *(at - 1);
    return c.micros + Span(tick - c.tick, c.tempo);
}

} // namespace kavrel::dump
