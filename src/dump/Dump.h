#pragma once

#include "dump/Reader.h"
#include "dump/Recognise.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// Inspecting and fixing whole dumps: reading, recognising and counting in one pass.
namespace kavrel::dump {

struct Summary {
    std::uint64_t messages = 0;
    std::uint64_t ok = 0;
    std::uint64_t bad = 0;
    std::uint64_t none = 0;
    std::uint64_t unknown = 0;
    std::uint64_t unterminated = 0;
    std::uint64_t skipped = 0;  // input bytes outside messages
    std::uint64_t realtime = 0; // realtime bytes dropped from inside messages

    void Count(Status status);
    // True when a message is bad or unterminated.
    bool HasFaults() const { return bad > 0 || unterminated > 0; }
    // "230 messages, 228 ok, 1 bad, 0 none, 1 unknown, 0 unterminated, 128 bytes skipped,
    // 0 realtime bytes dropped": every count, the same words in the CLI and the window.
    std::string Text() const;
};

struct InspectOptions {
    ReadOptions read;
    // Apply the window's method and start byte to every message instead of the table.
    std::optional<FixedMethod> method;
};

struct InspectResult {
    ReadStats read; // format, error, cancelled, bytes read
    Summary summary;
    // Conventions under which most messages came out bad: likely a variant of the rule.
    std::vector<RuleDoubt> doubts;
};

// Called for every message with its recognition; both live only during the call.
using InspectSink = std::function<void(const Message&, const Recognition&)>;

// Reads the stream, recognises every message and counts the statuses.
InspectResult Inspect(std::istream& in, const InspectSink& sink,
                      const InspectOptions& options = {});
InspectResult Inspect(const std::uint8_t* data, std::size_t size, const InspectSink& sink,
                      const InspectOptions& options = {});

// One checksum field that Fix replaced.
struct FixedField {
    std::size_t position = 0;       // in the message, F0 = 0
    std::uint64_t sourceOffset = 0; // input offset of the byte (hex text: its first digit)
    // A 14-bit checksum's low septet (not always next to the high one: realtime bytes and
    // MIDI packets may come between).
    std::uint64_t lowSourceOffset = 0;
    std::uint16_t before = 0;
    std::uint16_t after = 0;
    int digits = 2;
};

struct FixedMessage {
    std::uint64_t number = 0;
    std::uint64_t offset = 0; // as Message::offset
    std::vector<FixedField> fields;
};

struct FixResult {
    InspectResult inspect;   // of the input as it was
    std::uint64_t fixed = 0; // messages changed
};

// Copies `in` to `out` in its own format, replacing only the checksum fields of bad messages
// with the computed value; every other byte is kept. In hex text only the field's two digits
// change, in the case they were written in. Raw and hex text stream in chunks (holding back
// at most the message being read); a MIDI file is read whole. `onFix` is told each change,
// `sink` (optional) sees every message as Inspect would. On a read error or cancel the output
// is incomplete: the caller must discard it.
FixResult Fix(std::istream& in, std::ostream& out, const InspectOptions& options = {},
              const std::function<void(const FixedMessage&)>& onFix = {},
              const InspectSink& sink = {});

} // namespace kavrel::dump
