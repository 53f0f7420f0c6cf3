#pragma once

// Small dump fixtures built from the documented formats: hex strings, MIDI files, hex text
// and messages whose checksums are worked out here.
#include "dump/Dump.h"

#include <cstdint>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace dumptest {

using Bytes = std::vector<std::uint8_t>;

// "F0 41 10" -> bytes.
inline Bytes Hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        out.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    return out;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline std::string Text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

inline Bytes Vlq(std::uint32_t v) {
    Bytes out{static_cast<std::uint8_t>(v & 0x7F)};
    while (v >>= 7)
        out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    return out;
}

inline Bytes Be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

inline Bytes Chunk(const char* type, const Bytes& body) {
    Bytes out(type, type + 4);
    const Bytes len = Be32(static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), len.begin(), len.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A format-1 MIDI file with the given track bodies (events without End of Track).
inline Bytes Smf(const std::vector<Bytes>& tracks) {
    Bytes file = Chunk(
        "MThd", Bytes{0x00, 0x01, 0x00, static_cast<std::uint8_t>(tracks.size()), 0x01, 0xE0});
    for (const Bytes& t : tracks)
        file = Join({file, Chunk("MTrk", Join({t, Hex("00 FF 2F 00")}))});
    return file;
}

// A SysEx event at delta 0: F0 then the length then the bytes after F0.
inline Bytes SysexEvent(const Bytes& message) {
    Bytes after(message.begin() + 1, message.end());
    return Join({Bytes{0x00, 0xF0}, Vlq(static_cast<std::uint32_t>(after.size())), after});
}

// F7 <len> <bytes> at delta 0.
inline Bytes F7Event(const Bytes& bytes) {
    return Join({Bytes{0x00, 0xF7}, Vlq(static_cast<std::uint32_t>(bytes.size())), bytes});
}

// Hex text: two capital digits per byte, spaces between, 16 to a line.
inline std::string HexText(const Bytes& b) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < b.size(); ++i) {
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
        s += (i % 16 == 15) ? '\n' : ' ';
    }
    return s;
}

inline unsigned Sum(const Bytes& b, std::size_t first, std::size_t last) {
    unsigned s = 0;
    for (std::size_t i = first; i <= last; ++i)
        s += b[i];
    return s;
}

// Sets the byte before F7 to (128 - sum of [first, size - 3]) & 0x7F.
inline Bytes WithRolandSum(Bytes m, std::size_t first) {
    m[m.size() - 2] = static_cast<std::uint8_t>((128 - Sum(m, first, m.size() - 3) % 128) % 128);
    return m;
}

// A pseudo-random 7-bit byte sequence.
inline Bytes Data(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>((seed >> 16) & 0x7F);
    }
    return out;
}

// 8-bit bytes written as a stream of 7-bit groups, most significant bit first, the last
// group padded with zero bits.
inline Bytes PackSevenBit(const Bytes& bytes) {
    Bytes out;
    unsigned bits = 0;
    int count = 0;
    for (std::uint8_t b : bytes) {
        bits = bits << 8 | b;
        count += 8;
        while (count >= 7) {
            count -= 7;
            out.push_back(static_cast<std::uint8_t>(bits >> count & 0x7F));
        }
    }
    if (count > 0)
        out.push_back(static_cast<std::uint8_t>(bits << (7 - count) & 0x7F));
    return out;
}

// A Nord Lead 3 program: 41 header bytes, then 8-bit data ending in its 8-bit sum, packed.
inline Bytes NordLead3(std::size_t dataBytes) {
    Bytes data;
    std::uint32_t x = 77;
    for (std::size_t i = 0; i < dataBytes; ++i) {
        x = x * 1103515245u + 12345u;
        data.push_back(static_cast<std::uint8_t>(x >> 16)); // full 8-bit values
    }
    data.push_back(static_cast<std::uint8_t>(Sum(data, 0, data.size() - 1) & 0xFF));
    return Join({Hex("F0 33 00 09 20 00 05"), Data(34, 31), PackSevenBit(data), Hex("F7")});
}

struct Read {
    struct Msg {
        Bytes bytes;
        std::uint64_t number, offset;
        bool terminated;
        std::vector<std::uint64_t> sources;
    };
    std::vector<Msg> messages;
    kavrel::dump::ReadStats stats;
};

inline Read ReadAll(const Bytes& input, kavrel::dump::ReadOptions options = {}) {
    Read r;
    options.sourceOffsets = true;
    r.stats = kavrel::dump::ReadDump(
        input.data(), input.size(),
        [&](const kavrel::dump::Message& m) {
            r.messages.push_back({Bytes(m.data, m.data + m.size), m.number, m.offset, m.terminated,
                                  m.sourceOffsets->All()});
        },
        options);
    return r;
}

inline Read ReadAll(const std::string& input, kavrel::dump::ReadOptions options = {}) {
    return ReadAll(Bytes(input.begin(), input.end()), std::move(options));
}

// An output that takes no byte: every write fails, as on a full disk.
class RefusingBuf : public std::streambuf {
protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

// A bank that learn has to work out: 36 patches of a maker ID no rule knows (61), header
// 05 10 02 00, a patch number, 40 to 119 random data bytes and a checksum of 128 minus the
// sum from byte 6; message 10 has a wrong one.
inline Bytes UnknownMakerBank() {
    std::mt19937 rng(7);
    Bytes bank;
    for (int i = 0; i < 36; ++i) {
        Bytes m{0xF0, 0x61, 0x05, 0x10, 0x02, 0x00, static_cast<std::uint8_t>(i)};
        const std::size_t n = 40 + rng() % 80;
        for (std::size_t k = 0; k < n; ++k)
            m.push_back(static_cast<std::uint8_t>(rng() & 0x7F));
        unsigned sum = 0;
        for (std::size_t k = 6; k < m.size(); ++k)
            sum += m[k];
        m.push_back(static_cast<std::uint8_t>((128 - sum % 128) % 128 ^ (i == 9 ? 3 : 0)));
        m.push_back(0xF7);
        bank.insert(bank.end(), m.begin(), m.end());
    }
    return bank;
}

} // namespace dumptest
