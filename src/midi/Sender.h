#pragma once

#include "midi/Midi.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Sending SysEx messages one after the other with a pause after each, as instruments need.
namespace kavrel::midi {

constexpr std::chrono::milliseconds kDefaultDelay{20};

struct SendOptions {
    std::chrono::milliseconds delay = kDefaultDelay; // after each message
    // Checked between events and during pauses; when set, sending stops after the event
    // being sent.
    const std::atomic<bool>* cancel = nullptr;
};

struct SendResult {
    std::size_t messages = 0; // sent whole
    std::uint64_t bytes = 0;  // of the messages sent whole
    bool cancelled = false;
    std::optional<Error> error; // the port went away or the backend failed
};

// One message to send: its bytes stay owned by the caller.
struct OutMessage {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// Sends every message in order, each longer than the output's maxEvent() as several events,
// and pauses `delay` after each. `sent` is told the index of each message once it went out.
SendResult SendMessages(Output& output, const std::vector<OutMessage>& messages,
                        const SendOptions& options,
                        const std::function<void(std::size_t index)>& sent = {});

// Waits `time`, in slices, until then or until `cancel` is set; false when cancelled.
bool Pause(std::chrono::steady_clock::duration time, const std::atomic<bool>* cancel);

} // namespace kavrel::midi
