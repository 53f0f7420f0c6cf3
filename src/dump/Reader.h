#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// Readers that turn a dump (raw .syx, Standard MIDI File or hex text) into SysEx messages.
// Raw and hex text are read in chunks, so memory stays flat however long the input is; a
// MIDI file is read whole. Every message is handed to a sink as soon as it is complete.
namespace kavrel::dump {

enum class Format { Raw, Midi, HexText };

// "raw", "midi" or "hex".
const char* FormatName(Format format);

// The format from the first bytes of the input (only the first 4 KiB are looked at; the
// readers gather that much before they choose): "MThd" is a
// MIDI file; a first byte of F0 is raw. Text never holds the byte F0 nor control bytes other
// than tab, line feed, form feed and carriage return, so a prefix holding one is raw too
// (a file with a 128-byte header or a program change before its first F0). Anything else,
// including an empty input, is hex text.
Format DetectFormat(const std::uint8_t* prefix, std::size_t size);

// One SysEx message as read. The views stay valid only during the sink call.
struct Message {
    std::uint64_t number = 0; // 1 for the first message of the input
    // Input offset of the F0 (raw), of the first digit of F0 (hex text) or of the SysEx
    // event's first data byte (MIDI file).
    std::uint64_t offset = 0;
    const std::uint8_t* data = nullptr; // F0 first; a terminated message ends with F7
    std::size_t size = 0;
    bool terminated = false; // false: another status byte or the end of the input cut it off
    // With ReadOptions::sourceOffsets, the input offset of every byte of data (the first
    // digit in hex text); otherwise null.
    const std::uint64_t* sourceOffsets = nullptr;
};

using MessageSink = std::function<void(const Message&)>;

// A fault that stops reading the input. Messages before it were delivered.
struct ReadError {
    std::uint64_t offset = 0;
    std::uint64_t line = 0;   // hex text only: 1-based line and column (in bytes)
    std::uint64_t column = 0; // 0 for the other formats
    std::string text;         // e.g. "unexpected character 'x' at line 3, column 7"
};

struct ReadStats {
    Format format = Format::Raw;
    std::uint64_t messages = 0;
    std::uint64_t skipped = 0;  // input bytes outside every message (MIDI: escape packets)
    std::uint64_t realtime = 0; // realtime bytes F8-FF dropped from inside messages
    std::uint64_t bytesRead = 0;
    bool cancelled = false;
    std::optional<ReadError> error;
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

// Reads the whole stream, detecting its format unless options.format says it.
ReadStats ReadDump(std::istream& in, const MessageSink& sink, const ReadOptions& options = {});

// The same over bytes in memory.
ReadStats ReadDump(const std::uint8_t* data, std::size_t size, const MessageSink& sink,
                   const ReadOptions& options = {});

// Collects the bytes of one message at a time from a stream of bytes and hands each message
// to the sink: a realtime byte inside a message is dropped and counted, F7 ends the message,
// any other status byte or Finish() ends it unterminated, and bytes outside messages are
// counted as skipped. Used by the hex text and MIDI readers; the raw scanner behaves alike.
class MessageBuilder {
public:
    MessageBuilder(const MessageSink& sink, bool sourceOffsets);

    void Byte(std::uint8_t b, std::uint64_t sourceOffset);
    // A message is open: an F0 was seen and no F7 or other status yet.
    bool Open() const { return open_; }
    std::uint64_t OpenStart() const { return start_; }
    // Replaces the reported offset of the open message (MIDI: the event's first data byte).
    void SetOpenOffset(std::uint64_t offset) { start_ = offset; }
    void Skip(std::uint64_t count) { skipped_ += count; }
    // Ends an open message unterminated.
    void Finish();

    std::uint64_t messages() const { return number_; }
    std::uint64_t skipped() const { return skipped_; }
    std::uint64_t realtime() const { return realtime_; }

private:
    void Deliver(bool terminated);

    const MessageSink& sink_;
    bool wantOffsets_;
    bool open_ = false;
    std::uint64_t start_ = 0;
    std::uint64_t number_ = 0;
    std::uint64_t skipped_ = 0;
    std::uint64_t realtime_ = 0;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint64_t> offsets_;
};

// Raw .syx fed in chunks of any size; the result does not depend on where chunks split.
class RawScanner {
public:
    RawScanner(const MessageSink& sink, bool sourceOffsets);
    void Feed(const std::uint8_t* data, std::size_t size);
    void Finish();
    // Input offset of the F0 of the open message, if any: bytes from there on may still
    // belong to a message that is not yet delivered.
    std::optional<std::uint64_t> PendingStart() const;

    std::uint64_t messages() const { return number_; }
    std::uint64_t skipped() const { return skipped_; }
    std::uint64_t realtime() const { return realtime_; }

private:
    void Deliver(const std::uint8_t* data, std::size_t size, bool terminated);

    const MessageSink& sink_;
    bool wantOffsets_;
    std::uint64_t pos_ = 0; // input offset of the next byte fed
    bool open_ = false;
    std::uint64_t start_ = 0;
    std::uint64_t number_ = 0;
    std::uint64_t skipped_ = 0;
    std::uint64_t realtime_ = 0;
    // The open message when it spans chunks or lost a realtime byte.
    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint64_t> offsets_;
    bool buffered_ = false;
    std::vector<std::uint64_t> scratchOffsets_;
};

// Hex text fed in chunks of any size. After an error every later Feed is ignored.
class HexTextScanner {
public:
    HexTextScanner(const MessageSink& sink, bool sourceOffsets);
    void Feed(const std::uint8_t* data, std::size_t size);
    void Finish();
    std::optional<std::uint64_t> PendingStart() const;
    const std::optional<ReadError>& error() const { return error_; }
    const MessageBuilder& builder() const { return builder_; }

private:
    enum class State { Between, Comment, Prefix0, Prefix0x, AfterDollar, Digits, AfterH };
    void Char(std::uint8_t c);
    void EndToken();
    void Fail(std::uint64_t line, std::uint64_t column, std::uint64_t offset, std::string why);

    MessageBuilder builder_;
    std::uint64_t pos_ = 0;
    std::uint64_t line_ = 1;
    std::uint64_t column_ = 0; // of the character being read
    State state_ = State::Between;
    // The token being read.
    std::uint64_t tokenLine_ = 0, tokenColumn_ = 0, tokenOffset_ = 0;
    bool decorated_ = false;
    std::uint32_t digits_ = 0;
    std::uint8_t high_ = 0;
    std::uint64_t pairOffset_ = 0;
    std::optional<ReadError> error_;
};

// A Standard MIDI File in memory: every chunk, every MTrk track. Returns the error that
// stopped reading, if any.
std::optional<ReadError> ReadMidiFile(const std::uint8_t* data, std::size_t size,
                                      MessageBuilder& builder);

} // namespace kavrel::dump
