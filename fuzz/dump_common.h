/*
 * Runs the dump reader over a buffer and keeps an owned copy of each message, so that results of
 * two runs can be compared by value. Read collects the messages and final stats, CheckShape tests
 * one message on its own, and ChunkFrom picks a small chunk size for a second Read.
 */
#pragma once

// Shared by the dump fuzz targets: collecting messages and checking what every reader owes.
#include "check.h"
#include "dump/Dump.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dumpfuzz {

using Bytes = std::vector<std::uint8_t>;

struct Msg {
    Bytes bytes;
    std::uint64_t offset;
    bool terminated;
    std::vector<std::uint64_t> sources;
    bool operator==(const Msg& o) const {
        return bytes == o.bytes && offset == o.offset && terminated == o.terminated &&
               sources == o.sources;
    }
};

struct Run {
    std::vector<Msg> messages;
    kavrel::dump::ReadStats stats;
};

inline Run Read(const std::uint8_t* data, std::size_t size, kavrel::dump::Format format,
                std::size_t chunk) {
    Run r;
    kavrel::dump::ReadOptions o;
    o.format = format;
    o.chunkSize = chunk;
    // Must be on, since the callback dereferences sourceOffsets for each message.
    o.sourceOffsets = true;
    r.stats = kavrel::dump::ReadDump(
        data, size,
        [&](const kavrel::dump::Message& m) {
            // Numbers start at 1 and have no gaps; the message is not stored yet, hence the + 1.
            FUZZ_CHECK(m.number == r.messages.size() + 1);
            r.messages.push_back(
                {Bytes(m.data, m.data + m.size), m.offset, m.terminated, m.sourceOffsets->All()});
        },
        o);
    FUZZ_CHECK(r.stats.messages == r.messages.size());
    return r;
}

// F0 first, 7-bit bytes inside, F7 last exactly when terminated.
inline void CheckShape(const Msg& m) {
    FUZZ_CHECK(!m.bytes.empty() && m.bytes[0] == 0xF0);
    for (std::size_t i = 1; i < m.bytes.size(); ++i) {
        const bool last = i + 1 == m.bytes.size();
        if (last && m.terminated)
            FUZZ_CHECK(m.bytes[i] == 0xF7);
        else
            FUZZ_CHECK(m.bytes[i] < 0x80);
    }
    for (std::size_t i = 1; i < m.sources.size(); ++i)
        FUZZ_CHECK(m.sources[i] > m.sources[i - 1]);
}

// Gives 1 to 13, never 0: byte 255 gives 1 + 8 = 9.
inline std::size_t ChunkFrom(std::uint8_t b) {
    return 1 + (b % 13);
}

} // namespace dumpfuzz
