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
    // The offset of byte `index` (below size()); walks the runs.
    std::uint64_t At(std::uint64_t index) const;
    std::uint64_t size() const { return size_; }
    std::vector<std::uint64_t> All() const;
    // The memory the runs take.
    std::size_t Bytes() const { return packed_.capacity() + sizeof *this; }

private:
    void Close();

    // Closed runs, each as three variable-length numbers: the distance from the previous
    // run's last offset (the first run: its offset), the stride and the count.
    std::vector<std::uint8_t> packed_;
    std::uint64_t lastClosed_ = 0;
    std::uint64_t first_ = 0, stride_ = 0, count_ = 0; // the open run
    std::uint64_t size_ = 0;
};

// Varints (unsigned LEB128: seven bits a byte, low ones first, the top bit set on all but
// the last) for compact lists of mostly small offsets and numbers.
constexpr std::size_t kMaxVarint = 10;
// Writes v to `out`, which has room for kMaxVarint bytes; returns the bytes written.
std::size_t EncodeVarint(std::uint64_t v, std::uint8_t* out);
// Reads one from p and moves p past it.
std::uint64_t GetVarint(const std::uint8_t*& p);

// A growable run of bytes that grows with realloc, so that a large message grows in place
// (the system moves its pages) instead of being copied while the old copy is still held.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    // Takes the other's bytes, which stay where they are; the other is left empty.
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;

    void Append(const std::uint8_t* data, std::size_t size);
    void Push(std::uint8_t b);
    // Drops the first n bytes.
    void EraseFront(std::size_t n);
    void Clear() { size_ = 0; }
    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void Reserve(std::size_t size);

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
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

// Collects the bytes of one message at a time from a stream of bytes and hands each message
// to the sink: a realtime byte inside a message is dropped and counted, F7 ends the message,
// any other status byte or Finish() ends it unterminated, and bytes outside messages are
// counted as skipped. Used by the hex text and MIDI scanners; the raw scanner behaves alike.
class MessageBuilder {
public:
    MessageBuilder(MessageSink sink, bool sourceOffsets);

    void Byte(std::uint8_t b, std::uint64_t sourceOffset);
    // Bytes from consecutive offsets, as Byte one after the other; data bytes of an open
    // message are taken in runs.
    void Run(const std::uint8_t* data, std::size_t size, std::uint64_t firstOffset);
    // A message is open: an F0 was seen and no F7 or other status yet.
    bool Open() const { return open_; }
    std::uint64_t OpenStart() const { return start_; }
    // Replaces the reported offset of the open message (MIDI: the event's first data byte).
    void SetOpenOffset(std::uint64_t offset) { start_ = offset; }
    void Skip(std::uint64_t count) { skipped_ += count; }
    // Ends an open message unterminated.
    void Finish();

    ScanCounts counts() const { return {number_, skipped_, realtime_}; }

private:
    void Deliver(bool terminated);

    MessageSink sink_;
    bool wantOffsets_;
    bool open_ = false;
    std::uint64_t start_ = 0;
    std::uint64_t number_ = 0;
    std::uint64_t skipped_ = 0;
    std::uint64_t realtime_ = 0;
    ByteBuffer bytes_;
    OffsetMap offsets_;
};

// Index of the first byte at or after `i` with its top bit set (a status byte), or `size`.
std::size_t NextStatus(const std::uint8_t* p, std::size_t i, std::size_t size);

// Raw .syx.
class RawScanner : public Scanner {
public:
    RawScanner(MessageSink sink, bool sourceOffsets);
    // Starts reading at `offset` of the input instead of 0, outside any message; only before
    // the first Feed.
    void StartAt(std::uint64_t offset) { pos_ = offset; }
    // During a sink call: hands over the message's bytes when the scanner holds them in a
    // buffer of its own (the message spanned chunks or lost a realtime byte), so that a long
    // message can be kept without a copy; Message::data stays valid in the buffer returned.
    // An empty buffer otherwise: the bytes lie in the chunk being fed.
    ByteBuffer TakeMessage();
    void Feed(const std::uint8_t* data, std::size_t size) override;
    void Finish() override;
    // Input offset of the F0 of the open message, if any.
    std::optional<std::uint64_t> PendingStart() const override;
    const std::optional<ReadError>& error() const override { return error_; }
    ScanCounts counts() const override { return {number_, skipped_, realtime_}; }

private:
    void Deliver(const std::uint8_t* data, std::size_t size, bool terminated);

    MessageSink sink_;
    bool wantOffsets_;
    std::uint64_t pos_ = 0; // input offset of the next byte fed
    bool open_ = false;
    std::uint64_t start_ = 0;
    std::uint64_t number_ = 0;
    std::uint64_t skipped_ = 0;
    std::uint64_t realtime_ = 0;
    // The open message when it spans chunks or lost a realtime byte.
    ByteBuffer buffer_;
    OffsetMap offsets_;
    bool buffered_ = false;
    std::optional<ReadError> error_; // never set: raw bytes cannot be wrong
};

// Hex text: pairs of hex digits, optionally written 0x7F, $7F or 7Fh, separated by blanks,
// commas or line ends, with line comments from '#', ';' or "//" to the line's end. UTF-8
// (a BOM is skipped) or UTF-16 with a BOM; lines end with LF, CR LF or CR alone.
class HexTextScanner : public Scanner {
public:
    HexTextScanner(MessageSink sink, bool sourceOffsets);
    void Feed(const std::uint8_t* data, std::size_t size) override;
    void Finish() override;
    std::optional<std::uint64_t> PendingStart() const override;
    const std::optional<ReadError>& error() const override { return error_; }
    ScanCounts counts() const override { return builder_.counts(); }

    // Bytes per character: 2 for UTF-16. A digit's offset is that of its byte holding the
    // ASCII code, so the next digit of a pair lies CharWidth() bytes on.
    unsigned CharWidth() const { return width_; }
    // Hex letters a-f and A-F written so far, to follow the text's case.
    std::uint64_t LowerLetters() const { return lower_; }
    std::uint64_t UpperLetters() const { return upper_; }

private:
    enum class State { Between, Comment, Slash, Prefix0, Prefix0x, AfterDollar, Digits, AfterH };
    void Unit(std::uint8_t byte);
    void Char(std::uint32_t c, std::uint64_t offset);
    void EndToken();
    void NewLine();
    void Fail(std::uint64_t line, std::uint64_t column, std::uint64_t offset, std::string why);

    MessageBuilder builder_;
    std::uint64_t pos_ = 0; // input offset of the next byte fed
    // The encoding, found from the first bytes: a BOM, or UTF-8 without one.
    enum class Encoding { Unknown, Utf8, Utf16Le, Utf16Be } encoding_ = Encoding::Unknown;
    std::uint8_t head_[3] = {};
    std::size_t headSize_ = 0;
    unsigned width_ = 1;
    std::uint16_t unit_ = 0; // UTF-16: the first byte of a code unit
    bool unitHalf_ = false;
    std::uint64_t line_ = 1;
    std::uint64_t column_ = 0; // of the character being read
    bool afterCr_ = false;     // the last character was a CR: a LF after it ends no new line
    int pendingUnits_ = 0;     // continuation units the last lead unit announced
    State state_ = State::Between;
    std::uint64_t slashLine_ = 0, slashColumn_ = 0, slashOffset_ = 0;
    // The token being read.
    std::uint64_t tokenLine_ = 0, tokenColumn_ = 0, tokenOffset_ = 0;
    bool decorated_ = false;
    std::uint32_t digits_ = 0;
    std::uint8_t high_ = 0;
    std::uint64_t pairOffset_ = 0;
    std::uint64_t lower_ = 0, upper_ = 0;
    std::optional<ReadError> error_;
};

// A Standard MIDI File, also inside a RIFF RMID file or behind a MacBinary header: chunk
// headers, MTrk tracks event by event (a track's events never need the next track), other
// chunks skipped. A SysEx event opens a message and F7 packets continue it; an F7 packet
// with nothing to continue is an escape, skipped unless it carries a whole message from F0.
// Bytes after the last chunk that cannot start another are ignored with a note.
class MidiScanner : public Scanner {
public:
    MidiScanner(MessageSink sink, bool sourceOffsets);
    void Feed(const std::uint8_t* data, std::size_t size) override;
    void Finish() override;
    std::optional<std::uint64_t> PendingStart() const override;
    const std::optional<ReadError>& error() const override { return error_; }
    ScanCounts counts() const override {
        ScanCounts c = builder_.counts();
        c.otherEvents = otherEvents_;
        return c;
    }
    std::vector<std::string> notes() const override;

private:
    enum class State {
        Start,       // the first bytes: MThd, RIFF or a MacBinary header
        MacBinary,   // the rest of a 128-byte MacBinary header
        RiffHeader,  // "RIFF" <size> "RMID"
        RiffChunk,   // a RIFF chunk header
        RiffSkip,    // the body of a RIFF chunk other than "data"
        ChunkHeader, // a MIDI chunk header
        ChunkSkip,   // the body of a chunk other than MTrk
        Delta,       // a track event's delta time
        Status,
        Data,     // the data bytes of a channel message
        MetaType, // the type byte of a meta event
        Length,   // the length of a SysEx, escape or meta event
        Payload,
        Ignore, // the rest of a wrapper after the MIDI file, or trailing bytes
    };
    enum class Payload { Message, Escape, Undecided, Meta };

    std::size_t Step(const std::uint8_t* p, std::size_t size);
    void Header(std::uint8_t b);
    void Settle();
    bool Vlq(std::uint8_t b, std::uint32_t& value);
    void EndOfEvent();
    void Fail(std::uint64_t offset, const std::string& what);

    MessageBuilder builder_;
    std::uint64_t pos_ = 0;
    State state_ = State::Start;
    std::uint8_t head_[128] = {};
    std::size_t headSize_ = 0;
    bool first_ = true;                      // no MThd read yet
    std::optional<std::uint64_t> regionEnd_; // where the MIDI file inside a wrapper ends
    bool riff_ = false;
    std::uint64_t skip_ = 0;       // bytes left of a skipped body or payload
    std::uint64_t chunkStart_ = 0; // offset of the chunk's header
    std::uint64_t chunkEnd_ = 0;
    std::uint8_t running_ = 0;
    std::uint8_t status_ = 0;
    std::uint64_t eventStart_ = 0;
    std::uint32_t vlqValue_ = 0;
    int vlqBytes_ = 0;
    std::uint64_t vlqStart_ = 0;
    Payload payload_ = Payload::Message;
    std::uint64_t ignored_ = 0; // trailing bytes after the last chunk
    bool noteIgnored_ = false;  // false while the ignored bytes belong to a wrapper
    std::uint64_t otherEvents_ = 0;
    std::optional<ReadError> error_;
};

} // namespace kavrel::dump
