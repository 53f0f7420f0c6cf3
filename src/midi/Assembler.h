#pragma once

#include "dump/detail/Builder.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// SysEx messages put back together from the events a MIDI input delivers, with the dump
// readers' rules, however the backend splits or joins the bytes.
namespace kavrel::midi {

struct Received {
    std::uint64_t number = 0;        // 1 for the first message since the input opened
    std::uint64_t offset = 0;        // bytes received before its F0
    double seconds = 0;              // arrival of the event holding its F0
    std::vector<std::uint8_t> bytes; // F0 first; a terminated message ends with F7
    bool terminated = false;
    bool truncated = false; // it grew past the limit: ended there, the rest dropped
    bool lost = false;      // bytes went missing inside it (the input could not keep up)
};

struct ReceiveCounts {
    std::uint64_t messages = 0; // SysEx messages delivered
    std::uint64_t other = 0;    // other MIDI messages (channel, common, realtime), not kept
    std::uint64_t realtime = 0; // realtime bytes dropped from inside SysEx messages
    std::uint64_t skipped = 0;  // bytes outside SysEx messages
    std::uint64_t dropped = 0;  // bytes of messages past the limit
    std::uint64_t bytes = 0;    // every byte received
    std::uint64_t lost = 0; // bytes that arrived but could not be taken in (never counted above)
};

constexpr std::size_t kDefaultLimit = std::size_t{16} << 20;

// Not thread-safe: one thread feeds it (or the caller locks).
class Assembler {
    Assembler(const Assembler&) = delete; // its sink points back at it
    Assembler& operator=(const Assembler&) = delete;

public:
    using Deliver = std::function<void(Received&&)>;
    // limit: the most bytes a message may hold; a longer one is ended unterminated at the
    // limit and its following data bytes are dropped.
    Assembler(Deliver deliver, std::size_t limit = kDefaultLimit);

    void Event(const std::uint8_t* data, std::size_t size, double seconds);
    // Ends an open message unterminated (the input closed or went away).
    void Finish();
    // Bytes went missing before the next event: an open message ends there, marked lost.
    void Gap();
    // The bytes of the message still open; 0 when none is.
    std::size_t OpenSize() const { return builder_.Open() ? openSize_ : 0; }
    ReceiveCounts counts() const;

private:
    void OnMessage(const dump::Message& m);

    Deliver deliver_;
    std::size_t limit_;
    dump::MessageSink sink_; // before builder_, which is made from it
    dump::MessageBuilder builder_;
    std::uint64_t pos_ = 0;
    std::size_t openSize_ = 0;
    double openSeconds_ = 0;
    bool discarding_ = false;
    bool cutting_ = false;
    bool gap_ = false;
    ReceiveCounts counts_;
};

} // namespace kavrel::midi
