#pragma once

#include "dump/Reader.h"
#include "dump/detail/Buffers.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kavrel::dump {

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

} // namespace kavrel::dump
