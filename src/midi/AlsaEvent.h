#pragma once

#include <alsa/asoundlib.h>

#include <array>
#include <cstddef>
#include <cstdint>

// An ALSA sequencer event put back into the MIDI bytes it stands for. A pure function with no
// state from one event to the next (every channel message carries its status byte), so the
// input's reading thread may call it per event without allocating or locking.
namespace kavrel::midi::alsa {

// The longest channel or common message an event decodes to: an NRPN or RPN is four control
// changes of three bytes.
constexpr std::size_t kMaxShortEvent = 12;

struct EventBytes {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0; // 0: the event carries no MIDI bytes (a port notice, a queue event)
};

// The bytes of `event`. A SysEx chunk is handed over as it is, pointing into the event's own
// data (valid while the event is); everything else is written into `scratch`.
EventBytes DecodeEvent(const snd_seq_event_t& event,
                       std::array<std::uint8_t, kMaxShortEvent>& scratch) noexcept;

} // namespace kavrel::midi::alsa
