#pragma once

#include "instrument/Identity.h"
#include "midi/Midi.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Who is there: the Identity Request to every output at once and the replies from every
// input, so that the whole search takes one time-out however many ports there are.
namespace kavrel::instrument {

struct IdentifyOptions {
    std::optional<std::string> to;   // ask only this output (see midi::MatchPort)
    std::optional<std::string> from; // listen only on this input
    std::uint8_t device = kAllDevices;
    double timeout = 1.0; // seconds the whole search takes (a tenth at least after sending)
    // When the search began, for the time-out: opening the MIDI system before Identify is
    // part of it. Nothing: when Identify is called.
    std::optional<std::chrono::steady_clock::time_point> began;
};

// What came back on one input: an instrument's reply, or the request itself (an echo).
struct Answer {
    std::string output; // empty when the output it came through is not clear
    std::string input;
    std::vector<std::uint8_t> bytes;
    std::optional<IdentityReply> reply; // nothing for an echo
};

// What the search reports while it runs, on the thread that runs it.
struct IdentifyEvents {
    // A new answer, the moment it came (each input and bytes once).
    std::function<void(const Answer&)> found;
    // A port that could not be opened or asked, in a line ("... ; not asked"); the search
    // goes on without it.
    std::function<void(const std::string&)> problem;
};

struct IdentifyOutcome {
    std::vector<Answer> answers; // in the order they came
    std::size_t asked = 0;       // outputs the request went to
    std::size_t listened = 0;    // inputs listened on
    bool stopped = false;        // `stop` ended the wait early

    // Whether any answer is an instrument's (not an echo).
    bool AnyInstrument() const;
};

// Runs the search over `midi`'s ports, skipping this program's own. An error only when the
// ports cannot be listed or `to` / `from` matches none; a port that fails to open is a
// problem, not an error. `stop` (may be null) ends the wait early.
midi::Result<IdentifyOutcome> Identify(midi::Backend& midi, const IdentifyOptions& options,
                                       const IdentifyEvents& events,
                                       const std::atomic<bool>* stop = nullptr);

} // namespace kavrel::instrument
