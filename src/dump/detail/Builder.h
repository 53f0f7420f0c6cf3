#pragma once

#include "dump/Reader.h"
#include "dump/detail/Buffers.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kavrel::dump {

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
    // The time of the open message, or of the next one when none is open (MIDI files).
    void SetTime(std::optional<std::uint64_t> micros) { time_ = micros; }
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
    std::optional<std::uint64_t> time_;
    ByteBuffer bytes_;
    OffsetMap offsets_;
};

} // namespace kavrel::dump
