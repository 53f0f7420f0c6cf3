#pragma once

#include "dump/Reader.h"
#include "dump/Recognise.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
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
    // Adds the counts of another part of the same input.
    void Add(const Summary& other);
    // True when a message is bad or unterminated.
    bool HasFaults() const { return bad > 0 || unterminated > 0; }
    // "230 messages, 228 ok, 1 bad, 0 none, 1 unknown, 0 unterminated, 128 bytes skipped,
    // 0 realtime bytes dropped": every count, the same words in the CLI and the window.
    std::string Text() const;
};

// A set of statuses, e.g. the ones a caller wants to see.
class StatusSet {
public:
    StatusSet(std::initializer_list<Status> statuses) {
        for (Status s : statuses)
            bits_ = static_cast<std::uint8_t>(bits_ | Bit(s));
    }
    static StatusSet All() {
        return {Status::Ok, Status::Bad, Status::None, Status::Unknown, Status::Unterminated};
    }
    bool Has(Status s) const { return (bits_ & Bit(s)) != 0; }

private:
    static std::uint8_t Bit(Status s) {
        return static_cast<std::uint8_t>(1u << static_cast<unsigned>(s));
    }
    std::uint8_t bits_ = 0;
};

struct InspectOptions {
    ReadOptions read;
    // Apply the window's method and start byte to every message instead of the table.
    std::optional<FixedMethod> method;
    // The messages the sink sees; the summary counts all of them.
    StatusSet report = StatusSet::All();
};

struct InspectResult {
    ReadStats read; // format, error, cancelled, bytes read
    Summary summary;
    // With a fixed method: the messages long enough to hold a checksum after its start byte.
    std::uint64_t reached = 0;
    // Words for the user after the input's name, e.g. "holds no SysEx message": what was
    // tolerated while reading, an input without messages, a start byte beyond every message.
    // The CLI and the window show the same notes.
    std::vector<std::string> notes;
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

// Fills buffer with up to capacity bytes of the input from `offset`, fewer only at its end
// (0 past it). Called from several threads at once. May throw.
using OffsetSource =
    std::function<std::size_t(std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity)>;

// The processors this process may run on: on Linux its CPU affinity (taskset, a container's
// CPU set), elsewhere the machine's count; at least 1.
unsigned UsableProcessors();

struct ParallelOptions {
    unsigned threads = 0;                            // 0: one per usable processor
    std::uint64_t unitSize = std::uint64_t{1} << 20; // the bytes one thread takes at a time
};

// As Inspect, over an input that can be read at any offset (a regular file). A raw dump is
// cut into units that several threads read and recognise at once; the sink still sees the
// messages in input order, numbered from 1, on the calling thread, and the result is the same
// as Inspect's. Memory stays flat: a few units are in flight, each holding only what reaches
// the sink. Hex text and MIDI files, a single thread, source offsets, and a report of every
// message are read in one pass as by Inspect. options.read.chunkSize is each thread's read
// size.
InspectResult Inspect(const OffsetSource& source, const InspectSink& sink,
                      const InspectOptions& options = {}, const ParallelOptions& parallel = {});

// One checksum field that Fix replaced.
struct FixedField {
    std::size_t position = 0;       // in the message, F0 = 0
    std::uint64_t sourceOffset = 0; // input offset of the byte (hex text: its first digit)
    // Bytes the field takes: 2 for a 14-bit checksum, and for one packed into 7-bit groups; 6
    // for a CRC-32 in Base64.
    std::size_t width = 1;
    // A two-byte field's second byte (not always next to the first: realtime bytes and MIDI
    // packets may come between).
    std::uint64_t lowSourceOffset = 0;
    std::uint32_t before = 0;
    std::uint32_t after = 0;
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
    // Writing `out` failed: reading stopped there and the output is incomplete.
    bool writeFailed = false;
};

// Copies `in` to `out` in its own format, replacing only the checksum fields of bad messages
// with the computed value; every other byte is kept. In hex text only the field's two digits
// change, in the case they were written in (digits without letters follow the text's case).
// Every format streams in chunks, holding back at most the message being read; `out` is
// checked after every chunk and reading stops at its first failure. `onFix` is told each
// change as it is found (before it is written), `sink` (optional) sees every message as
// Inspect would. On a read error, a write failure or cancel the output is incomplete: the
// caller must discard it.
FixResult Fix(std::istream& in, std::ostream& out, const InspectOptions& options = {},
              const std::function<void(const FixedMessage&)>& onFix = {},
              const InspectSink& sink = {});

} // namespace kavrel::dump
