#pragma once

#include "midi/Midi.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

// Sending SysEx messages one after the other at a steady pace, with a pause after each, as
// instruments need.
namespace kavrel::midi {

constexpr std::chrono::milliseconds kDefaultDelay{20};
// The bytes a second a MIDI cable carries (31,250 baud, 10 bits a byte).
constexpr std::size_t kCableRate = 3125;

struct SendOptions {
    // The pause after each message but the last. Where the system cannot space events closer
    // than its period (JACK), a shorter pause but 0 becomes one period.
    std::chrono::milliseconds delay = kDefaultDelay;
    // Bytes a second at most; 0: as fast as the system takes them.
    std::size_t rate = 0;
    // Looked at before every piece and every 10 ms while waiting: once set, sending stops
    // within about 10 ms plus one piece, also inside a message.
    const std::atomic<bool>* cancel = nullptr;
};

struct SendResult {
    std::size_t messages = 0;  // sent whole
    std::uint64_t bytes = 0;   // of the messages sent whole
    std::uint64_t partial = 0; // bytes of the message cut short by a cancel or an error
    bool cancelled = false;
    std::optional<Error> error; // the port went away or the backend failed
};

// How a send goes out on an output with `traits`.
struct SendPlan {
    std::size_t piece = 0; // bytes handed over at once
    std::size_t rate = 0;  // bytes a second; 0: no pacing
    std::chrono::microseconds delay{0};
};
SendPlan PlanSending(const OutputTraits& traits, const SendOptions& options);

// The time `messages` messages of `bytes` bytes in all take under `plan`.
std::chrono::duration<double> SendingTime(std::uint64_t bytes, std::size_t messages,
                                          const SendPlan& plan);

// A rate as a user writes it: bytes a second (1 to 100000000), or "din" for a MIDI cable.
std::optional<std::size_t> ParseRate(std::string_view text);

// One message to send: its bytes stay owned by the caller.
struct OutMessage {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// Sends every message in order, paced by deadlines on a steady clock (never by summed
// sleeps, and never catching up in bursts after a late wake-up). A message goes out in
// pieces where the system takes them, else in one Send. `sent` is told the index of each
// message once it went out. Asks the output whether it is alive at the start and at most
// every 250 ms while sending. Returns once the system has passed the last bytes on (two of
// its periods after the last Send, where it has periods), also after a cancel, so that
// `partial` counts bytes that went.
SendResult SendMessages(Output& output, const std::vector<OutMessage>& messages,
                        const SendOptions& options,
                        const std::function<void(std::size_t index)>& sent = {});

// Waits until `deadline` or until `cancel` is set; false when cancelled.
bool WaitUntil(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* cancel);

} // namespace kavrel::midi
