#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Readers that turn a dump (raw .syx, Standard MIDI File or hex text) into SysEx messages.
// Every format is read in chunks by a push scanner, so memory stays flat however long the
// input is (a message being read is held whole); every message is handed to a sink as soon
// as it is complete.
namespace kavrel::dump {

enum class Format { Raw, Midi, HexText };

// "raw", "midi" or "hex".
const char* FormatName(Format format);

// How many bytes DetectFormat looks at; the readers gather that much before they choose.
constexpr std::size_t kDetectBytes = 4096;

// The format from the first bytes of the input, decided on the whole block:
// - "MThd", a RIFF RMID file or a MacBinary header followed by "MThd" is a MIDI file;
// - a first byte of F0 is raw;
// - text (UTF-8, with or without its BOM, or UTF-16 with a BOM) is hex text. Text never holds
//   control bytes other than tab, line feed, vertical tab, form feed and carriage return,
//   never a realtime byte (F8-FF) and never an F0 that does not start a 4-byte UTF-8
//   character, so a block holding one is raw (a 128-byte header, a program change or a run
//   of clock bytes before the first F0). An empty input is hex text.
Format DetectFormat(const std::uint8_t* prefix, std::size_t size);

// Where each byte of a message came from in the input, kept as runs of equally spaced
// offsets, so that a long message costs a few bytes per run instead of 8 per byte.
class OffsetMap {
public:
    void Clear();
    // The next byte came from `offset` (greater than every offset added before).
    void Add(std::uint64_t offset);
    // The next `count` bytes came from first, first + 1, ...
    void AddRun(std::uint64_t first, std::uint64_t count);
    // The offset of byte `index` (below size()); walks the runs from the first. A Cursor
    // looks up many in one walk.
    std::uint64_t At(std::uint64_t index) const;
    std::uint64_t size() const { return size_; }
    std::vector<std::uint64_t> All() const;
    // The memory the runs take.
    std::size_t Bytes() const { return packed_.capacity() + sizeof *this; }

    // Looks up offsets going on from the run of the index before, so that ascending indexes
    // (every checksum field of a message, in order) cost one walk over the runs however many
    // they are. A lower index walks again from the first run. The map must not change while
    // the cursor is used.
    class Cursor {
    public:
        explicit Cursor(const OffsetMap& map);
        std::uint64_t At(std::uint64_t index);
        // Runs decoded so far, counted again after a walk starts over.
        std::uint64_t runsRead() const { return runsRead_; }

    private:
        void Restart();

        const OffsetMap* map_;
        const std::uint8_t* next_ = nullptr; // the closed run after the current one
        bool open_ = false;                  // the current run is the open one
        std::uint64_t base_ = 0;             // the index of the current run's first byte
        std::uint64_t first_ = 0, stride_ = 0, count_ = 0; // the current run (count 0: none)
        std::uint64_t runsRead_ = 0;
    };

private:
    void Close();

    // Closed runs, each as three variable-length numbers: the distance from the previous
    // run's last offset (the first run: its offset), the stride and the count.
    std::vector<std::uint8_t> packed_;
    std::uint64_t lastClosed_ = 0;
    std::uint64_t first_ = 0, stride_ = 0, count_ = 0; // the open run
    std::uint64_t size_ = 0;
};

// One SysEx message as read. The views stay valid only during the sink call.
struct Message {
    std::uint64_t number = 0; // 1 for the first message of the input
    // Input offset of the F0 (raw), of the first digit of F0 (hex text) or of the SysEx
    // event's first data byte (MIDI file).
    std::uint64_t offset = 0;
    const std::uint8_t* data = nullptr; // F0 first; a terminated message ends with F7
    std::size_t size = 0;
    bool terminated = false; // false: another status byte or the end of the input cut it off
    // With source offsets asked for, the input offset of every byte of data (hex text: of
    // its first digit); otherwise null.
    const OffsetMap* sourceOffsets = nullptr;
    // MIDI files: when the message's first event comes, in microseconds from the file's start.
    std::optional<std::uint64_t> micros;
};

using MessageSink = std::function<void(const Message&)>;

// A fault that stops reading the input. Messages before it were delivered.
struct ReadError {
    std::uint64_t offset = 0;
    std::uint64_t line = 0;   // hex text only: 1-based line and column (in characters)
    std::uint64_t column = 0; // 0 for the other formats
    std::string text;         // e.g. "unexpected character 'x' at line 3, column 7"
};

// An input refused as no dump at all (see NotDump.h).
struct NotADump {
    std::string looksLike; // "a PNG image"; empty when its first bytes do not say
};

struct ScanCounts {
    std::uint64_t messages = 0;
    std::uint64_t skipped = 0;  // input bytes outside every message (MIDI: escape packets)
    std::uint64_t realtime = 0; // realtime bytes F8-FF dropped from inside messages
    // MIDI files: the events other than SysEx that an instrument would be sent (notes,
    // controllers, escape packets); meta events are the file's own.
    std::uint64_t otherEvents = 0;
};

struct ReadStats {
    Format format = Format::Raw;
    std::uint64_t messages = 0;
    std::uint64_t skipped = 0;
    std::uint64_t realtime = 0;
    std::uint64_t otherEvents = 0; // as ScanCounts
    std::uint64_t bytesRead = 0;
    bool cancelled = false;
    std::optional<ReadError> error;
    // Set with `error` when the input is no dump at all; no message was delivered then.
    std::optional<NotADump> notADump;
    // What was tolerated, worth a word to the user: "12 bytes after the end of the MIDI
    // file were ignored".
    std::vector<std::string> notes;
};

struct ReadOptions {
    std::optional<Format> format; // detected from the content when absent
    bool sourceOffsets = false;   // fill Message::sourceOffsets
    std::size_t chunkSize = std::size_t{1} << 20;
    // Called after every chunk with the bytes consumed so far; runs on the reading thread.
    std::function<void(std::uint64_t bytesRead)> progress;
    // Checked between chunks; when set, reading stops with ReadStats::cancelled.
    const std::atomic<bool>* cancel = nullptr;
};

// A push reader of one format. Chunks may split the input anywhere: the messages, offsets
// and errors never depend on where. After an error every later Feed is ignored.
class Scanner {
public:
    virtual ~Scanner() = default;
    virtual void Feed(const std::uint8_t* data, std::size_t size) = 0;
    // The end of the input: ends an open message unterminated, or reports a cut-off file.
    virtual void Finish() = 0;
    // The input offset from which bytes may still belong to a message not yet delivered.
    virtual std::optional<std::uint64_t> PendingStart() const = 0;
    virtual const std::optional<ReadError>& error() const = 0;
    virtual ScanCounts counts() const = 0;
    virtual std::vector<std::string> notes() const { return {}; }
};

// The scanner of a format; it keeps its own copy of the sink.
std::unique_ptr<Scanner> MakeScanner(Format format, MessageSink sink, bool sourceOffsets);

// Fills buffer with up to capacity bytes of the input; 0 at its end. May throw.
using ByteSource = std::function<std::size_t(std::uint8_t* buffer, std::size_t capacity)>;

// What a caller of Pump sees besides the messages.
struct PumpHooks {
    // The scanner for the format detected (or given); MakeScanner by default.
    std::function<std::unique_ptr<Scanner>(Format)> makeScanner;
    // Each chunk just before it is fed.
    std::function<void(const std::uint8_t* data, std::size_t size)> chunk;
    // After each chunk was fed; returning false stops reading (the caller says why).
    std::function<bool(const Scanner& scanner, std::uint64_t bytesRead)> fed;
};

// The one read loop: gathers the first block, picks the format, then feeds chunks to the
// scanner until the input ends, the scanner fails, a hook stops it or options.cancel is set.
ReadStats Pump(const ByteSource& next, const MessageSink& sink, const ReadOptions& options,
               const PumpHooks& hooks = {});

// Reads the whole stream, detecting its format unless options.format says it.
ReadStats ReadDump(std::istream& in, const MessageSink& sink, const ReadOptions& options = {});

// The same over bytes in memory.
ReadStats ReadDump(const std::uint8_t* data, std::size_t size, const MessageSink& sink,
                   const ReadOptions& options = {});

} // namespace kavrel::dump
