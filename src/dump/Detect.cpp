#include "dump/Reader.h"
#include "dump/detail/Bytes.h"

#include <algorithm>

namespace kavrel::dump {

using namespace detail;

namespace {

// A MacBinary header: a zero byte, a name of 1 to 63 bytes, and (for a MIDI file) its data
// fork starting with "MThd" right after the 128 bytes.
bool IsMacBinary(const std::uint8_t* p, std::size_t size) {
    return size >= 132 && p[0] == 0 && p[1] >= 1 && p[1] <= 63 && Starts(p + 128, 4, "MThd");
}

bool IsContinuation(std::uint8_t b) {
    return (b & 0xC0) == 0x80;
}

} // namespace

const char* FormatName(Format format) {
    switch (format) {
    case Format::Raw:
        return "raw";
    case Format::Midi:
        return "midi";
    case Format::HexText:
        return "hex";
    }
    return "raw";
}

Format DetectFormat(const std::uint8_t* prefix, std::size_t size) {
    if (Starts(prefix, size, "MThd") || IsMacBinary(prefix, size) ||
        (size >= 12 && Starts(prefix, size, "RIFF") && Starts(prefix + 8, 4, "RMID")))
        return Format::Midi;
    if (size >= 1 && prefix[0] == kSox)
        return Format::Raw;
    if (size >= 2 &&
        ((prefix[0] == 0xFF && prefix[1] == 0xFE) || (prefix[0] == 0xFE && prefix[1] == 0xFF)))
        return Format::HexText; // a UTF-16 byte order mark
    const std::size_t n = std::min(size, kDetectBytes);
    std::size_t i = Starts(prefix, n, "\xEF\xBB\xBF") ? 3 : 0;
    for (; i < n; ++i) {
        const std::uint8_t c = prefix[i];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            return Format::Raw;
        if (IsRealtime(c))
            return Format::Raw;
        if (c == kSox) {
            // Text holds F0 only as the lead byte of a 4-byte UTF-8 character (an emoji); the
            // character may be cut by the end of the block.
            if (i + 1 < n && (prefix[i + 1] < 0x90 || prefix[i + 1] > 0xBF))
                return Format::Raw;
            for (std::size_t k = i + 2; k < i + 4 && k < n; ++k) {
                if (!IsContinuation(prefix[k]))
                    return Format::Raw;
            }
            i += 3;
        }
    }
    return Format::HexText;
}

} // namespace kavrel::dump
