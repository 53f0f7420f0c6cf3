#include "dump/Reader.h"

#include "text/Hex.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <memory>

namespace kavrel::dump {

namespace {

constexpr std::uint8_t kSox = 0xF0;
constexpr std::uint8_t kEox = 0xF7;
constexpr std::size_t kDetectBytes = 4096;

bool IsRealtime(std::uint8_t b) {
    return b >= 0xF8;
}

std::string Hex2(unsigned v) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[(v >> 4) & 15], digits[v & 15]};
}

// Index of the first byte at or after `i` with its top bit set, or `size`.
std::size_t NextStatus(const std::uint8_t* p, std::size_t i, std::size_t size) {
    while (i + 8 <= size) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        const std::uint64_t high = w & 0x8080808080808080ull;
        if (high != 0)
            return i + static_cast<std::size_t>(__builtin_ctzll(high) >> 3);
        i += 8;
    }
    while (i < size && p[i] < 0x80)
        ++i;
    return i;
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
    if (size >= 4 && std::memcmp(prefix, "MThd", 4) == 0)
        return Format::Midi;
    if (size >= 1 && prefix[0] == kSox)
        return Format::Raw;
    for (std::size_t i = 0; i < size && i < kDetectBytes; ++i) {
        const std::uint8_t c = prefix[i];
        if (c == kSox || (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r'))
            return Format::Raw;
    }
    return Format::HexText;
}

// ---- MessageBuilder

MessageBuilder::MessageBuilder(const MessageSink& sink, bool sourceOffsets)
    : sink_(sink), wantOffsets_(sourceOffsets) {}

void MessageBuilder::Byte(std::uint8_t b, std::uint64_t sourceOffset) {
    if (b < 0x80) {
        if (!open_) {
            ++skipped_;
            return;
        }
    } else if (IsRealtime(b)) {
        if (open_)
            ++realtime_;
        else
            ++skipped_;
        return;
    } else if (b == kEox) {
        if (!open_) {
            ++skipped_;
            return;
        }
        bytes_.push_back(b);
        if (wantOffsets_)
            offsets_.push_back(sourceOffset);
        Deliver(true);
        return;
    } else {
        if (open_)
            Deliver(false);
        if (b != kSox) {
            ++skipped_;
            return;
        }
        open_ = true;
        start_ = sourceOffset;
    }
    bytes_.push_back(b);
    if (wantOffsets_)
        offsets_.push_back(sourceOffset);
}

void MessageBuilder::Finish() {
    if (open_)
        Deliver(false);
}

void MessageBuilder::Deliver(bool terminated) {
    Message m;
    m.number = ++number_;
    m.offset = start_;
    m.data = bytes_.data();
    m.size = bytes_.size();
    m.terminated = terminated;
    m.sourceOffsets = wantOffsets_ ? offsets_.data() : nullptr;
    open_ = false;
    if (sink_)
        sink_(m);
    bytes_.clear();
    offsets_.clear();
}

// ---- RawScanner

RawScanner::RawScanner(const MessageSink& sink, bool sourceOffsets)
    : sink_(sink), wantOffsets_(sourceOffsets) {}

std::optional<std::uint64_t> RawScanner::PendingStart() const {
    if (open_)
        return start_;
    return std::nullopt;
}

void RawScanner::Deliver(const std::uint8_t* data, std::size_t size, bool terminated) {
    Message m;
    m.number = ++number_;
    m.offset = start_;
    m.data = data;
    m.size = size;
    m.terminated = terminated;
    if (wantOffsets_) {
        if (buffered_) {
            m.sourceOffsets = offsets_.data();
        } else {
            scratchOffsets_.resize(size);
            for (std::size_t k = 0; k < size; ++k)
                scratchOffsets_[k] = start_ + k;
            m.sourceOffsets = scratchOffsets_.data();
        }
    }
    open_ = false;
    if (sink_)
        sink_(m);
    buffered_ = false;
    buffer_.clear();
    offsets_.clear();
}

void RawScanner::Feed(const std::uint8_t* p, std::size_t size) {
    const std::uint64_t base = pos_;
    std::size_t i = 0;
    // Where the open message's bytes begin in this chunk when it is not buffered.
    std::size_t from = 0;
    auto spill = [&](std::size_t end) {
        // Moves the open message's unbuffered bytes [from, end) into the buffer.
        buffer_.insert(buffer_.end(), p + from, p + end);
        if (wantOffsets_) {
            for (std::size_t k = from; k < end; ++k)
                offsets_.push_back(base + k);
        }
    };
    while (i < size) {
        if (!open_) {
            const void* hit = std::memchr(p + i, kSox, size - i);
            const std::size_t at =
                hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p) : size;
            skipped_ += at - i;
            if (at == size)
                break;
            open_ = true;
            start_ = base + at;
            from = at;
            i = at + 1;
            continue;
        }
        const std::size_t at = NextStatus(p, i, size);
        if (at == size) {
            i = size;
            break;
        }
        const std::uint8_t b = p[at];
        if (b == kEox) {
            if (buffered_) {
                spill(at + 1);
                Deliver(buffer_.data(), buffer_.size(), true);
            } else {
                Deliver(p + from, at + 1 - from, true);
            }
            i = at + 1;
        } else if (IsRealtime(b)) {
            // The byte is dropped: the message goes on in the buffer without it.
            spill(at);
            buffered_ = true;
            ++realtime_;
            from = at + 1;
            i = at + 1;
        } else {
            if (buffered_) {
                spill(at);
                Deliver(buffer_.data(), buffer_.size(), false);
            } else {
                Deliver(p + from, at - from, false);
            }
            i = at; // F0 opens the next message; any other status byte is skipped there
            if (b != kSox) {
                ++skipped_;
                i = at + 1;
            }
        }
    }
    if (open_) {
        // The message runs past this chunk: keep what it has so far.
        spill(size);
        buffered_ = true;
    }
    pos_ = base + size;
}

void RawScanner::Finish() {
    if (open_)
        Deliver(buffer_.data(), buffer_.size(), false);
}

// ---- HexTextScanner

HexTextScanner::HexTextScanner(const MessageSink& sink, bool sourceOffsets)
    : builder_(sink, sourceOffsets) {}

std::optional<std::uint64_t> HexTextScanner::PendingStart() const {
    // A pair being read may start a message; hold from its first digit.
    if (builder_.Open())
        return builder_.OpenStart();
    if (state_ != State::Between && state_ != State::Comment)
        return tokenOffset_;
    return std::nullopt;
}

void HexTextScanner::Fail(std::uint64_t line, std::uint64_t column, std::uint64_t offset,
                          std::string why) {
    ReadError e;
    e.offset = offset;
    e.line = line;
    e.column = column;
    e.text =
        std::move(why) + " at line " + std::to_string(line) + ", column " + std::to_string(column);
    error_ = std::move(e);
}

namespace {
bool IsSeparator(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',';
}
} // namespace

void HexTextScanner::EndToken() {
    switch (state_) {
    case State::Prefix0:
        Fail(tokenLine_, tokenColumn_, tokenOffset_, "odd number of hex digits");
        break;
    case State::Prefix0x:
    case State::AfterDollar:
        Fail(tokenLine_, tokenColumn_, tokenOffset_, "prefix without hex digits");
        break;
    case State::Digits:
        if (digits_ % 2 != 0)
            Fail(tokenLine_, tokenColumn_, tokenOffset_, "odd number of hex digits");
        else if (decorated_ && digits_ != 2)
            Fail(tokenLine_, tokenColumn_, tokenOffset_, "a prefixed byte needs two hex digits");
        break;
    default:
        break;
    }
    state_ = State::Between;
}

void HexTextScanner::Char(std::uint8_t c) {
    ++column_;
    const std::uint64_t offset = pos_;
    if (state_ == State::Comment) {
        if (c == '\n') {
            state_ = State::Between;
            ++line_;
            column_ = 0;
        }
        return;
    }
    const int d = text::HexDigit(static_cast<char>(c));
    const bool inToken = state_ != State::Between;
    if (IsSeparator(c) || c == '#') {
        if (inToken)
            EndToken();
        if (error_)
            return;
        if (c == '#')
            state_ = State::Comment;
        if (c == '\n') {
            ++line_;
            column_ = 0;
        }
        return;
    }
    auto digit = [&](int value) {
        if (digits_ % 2 == 0) {
            high_ = static_cast<std::uint8_t>(value);
            pairOffset_ = offset;
        } else {
            builder_.Byte(static_cast<std::uint8_t>(high_ << 4 | value), pairOffset_);
        }
        ++digits_;
        state_ = State::Digits;
    };
    switch (state_) {
    case State::Between:
        tokenLine_ = line_;
        tokenColumn_ = column_;
        tokenOffset_ = offset;
        decorated_ = false;
        digits_ = 0;
        if (c == '$') {
            decorated_ = true;
            state_ = State::AfterDollar;
        } else if (c == '0') {
            state_ = State::Prefix0;
            high_ = 0;
            pairOffset_ = offset;
        } else if (d >= 0) {
            digit(d);
        } else {
            break;
        }
        return;
    case State::Prefix0:
        if (c == 'x' || c == 'X') {
            decorated_ = true;
            state_ = State::Prefix0x;
            return;
        }
        if (d >= 0) {
            digits_ = 1; // the leading 0 was the high digit of a pair
            digit(d);
            return;
        }
        if (c == 'h' || c == 'H') {
            Fail(tokenLine_, tokenColumn_, tokenOffset_, "odd number of hex digits");
            return;
        }
        break;
    case State::Prefix0x:
    case State::AfterDollar:
        if (d >= 0) {
            digit(d);
            return;
        }
        break;
    case State::Digits:
        if (d >= 0) {
            digit(d);
            return;
        }
        if ((c == 'h' || c == 'H') && !decorated_) {
            if (digits_ != 2) {
                Fail(tokenLine_, tokenColumn_, tokenOffset_,
                     "a byte written with h needs two hex digits");
                return;
            }
            state_ = State::AfterH;
            return;
        }
        break;
    default:
        break;
    }
    std::string shown =
        (c >= 0x21 && c < 0x7F) ? std::string("'") + static_cast<char>(c) + "'" : "byte " + Hex2(c);
    Fail(line_, column_, offset, "unexpected character " + shown);
}

void HexTextScanner::Feed(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size && !error_; ++i) {
        Char(data[i]);
        ++pos_;
    }
}

void HexTextScanner::Finish() {
    if (error_)
        return;
    if (state_ != State::Between && state_ != State::Comment)
        EndToken();
    if (!error_)
        builder_.Finish();
}

// ---- MIDI file

namespace {

struct MidiReader {
    const std::uint8_t* p;
    std::size_t size;
    MessageBuilder& b;

    ReadError Error(std::uint64_t offset, const std::string& what) const {
        ReadError e;
        e.offset = offset;
        e.text = what + " at offset " + std::to_string(offset);
        return e;
    }

    // A variable-length quantity of at most four bytes, inside [i, end).
    std::optional<ReadError> Vlq(std::size_t& i, std::size_t end, std::uint32_t& value) const {
        const std::size_t start = i;
        value = 0;
        for (int n = 0; n < 4; ++n) {
            if (i >= end)
                return Error(start, "variable-length number runs past the end of its chunk");
            const std::uint8_t c = p[i++];
            value = value << 7 | (c & 0x7Fu);
            if (c < 0x80)
                return std::nullopt;
        }
        return Error(start, "variable-length number longer than 4 bytes");
    }

    std::optional<ReadError> Track(std::size_t i, std::size_t end) const {
        std::uint8_t running = 0;
        while (i < end) {
            std::uint32_t delta = 0;
            if (auto e = Vlq(i, end, delta))
                return e;
            if (i >= end)
                return Error(i, "event runs past the end of its chunk");
            const std::size_t at = i;
            std::uint8_t status = p[i];
            if (status >= 0x80) {
                ++i;
            } else {
                if (running == 0)
                    return Error(at, "running status before any status byte");
                status = running;
            }
            if (status < 0xF0) {
                running = status;
                const std::size_t n = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
                if (end - i < n)
                    return Error(at, "event runs past the end of its chunk");
                i += n;
                continue;
            }
            if (status == 0xFF) {
                if (i >= end)
                    return Error(at, "event runs past the end of its chunk");
                ++i; // meta type
            } else if (status != 0xF0 && status != 0xF7) {
                return Error(at, "status byte " + Hex2(status) + " is not allowed in a track");
            }
            std::uint32_t length = 0;
            if (auto e = Vlq(i, end, length))
                return e;
            if (end - i < length)
                return Error(at, "event length runs past the end of its chunk");
            if (status == 0xF0) {
                b.Byte(0xF0, at);
                b.SetOpenOffset(i);
                for (std::size_t k = i; k < i + length; ++k)
                    b.Byte(p[k], k);
            } else if (status == 0xF7) {
                if (b.Open()) {
                    for (std::size_t k = i; k < i + length; ++k)
                        b.Byte(p[k], k);
                } else {
                    b.Skip(length); // an escape: any bytes, sent as they are
                }
            }
            i += length;
        }
        b.Finish(); // a packet left open at the end of its track
        return std::nullopt;
    }

    std::optional<ReadError> File() const {
        std::size_t i = 0;
        bool first = true;
        while (i < size) {
            if (size - i < 8)
                return Error(i, "chunk header cut short");
            const std::uint32_t length = std::uint32_t{p[i + 4]} << 24 |
                                         std::uint32_t{p[i + 5]} << 16 |
                                         std::uint32_t{p[i + 6]} << 8 | p[i + 7];
            const std::size_t body = i + 8;
            if (size - body < length)
                return Error(i, "chunk length runs past the end of the file");
            if (first) {
                if (std::memcmp(p + i, "MThd", 4) != 0 || length < 6)
                    return Error(i, "no MIDI file header");
                first = false;
            } else if (std::memcmp(p + i, "MTrk", 4) == 0) {
                if (auto e = Track(body, body + length))
                    return e;
            }
            i = body + length;
        }
        if (first)
            return Error(0, "no MIDI file header");
        return std::nullopt;
    }
};

} // namespace

std::optional<ReadError> ReadMidiFile(const std::uint8_t* data, std::size_t size,
                                      MessageBuilder& builder) {
    MidiReader r{data, size, builder};
    auto e = r.File();
    builder.Finish();
    return e;
}

// ---- Whole inputs

namespace {

// Feeds chunks from a source to the scanner of the format; MIDI is gathered and read whole.
template <typename Source>
ReadStats ReadWith(Source&& next, const MessageSink& sink, const ReadOptions& options) {
    ReadStats stats;
    const std::size_t chunk = options.chunkSize == 0 ? 1 : options.chunkSize;
    // The first read gathers enough for the format to be seen whatever the chunk size.
    std::unique_ptr<std::uint8_t[]> owned(new std::uint8_t[std::max(chunk, kDetectBytes)]);
    std::size_t got = 0;
    while (got < kDetectBytes) {
        const std::size_t n = next(owned.get() + got, kDetectBytes - got);
        if (n == 0)
            break;
        got += n;
    }
    stats.format = options.format ? *options.format : DetectFormat(owned.get(), got);
    auto cancelled = [&] {
        return options.cancel && options.cancel->load(std::memory_order_relaxed);
    };
    auto report = [&] {
        if (options.progress)
            options.progress(stats.bytesRead);
    };

    if (stats.format == Format::Midi) {
        std::vector<std::uint8_t> all;
        while (got > 0) {
            all.insert(all.end(), owned.get(), owned.get() + got);
            stats.bytesRead += got;
            report();
            if (cancelled()) {
                stats.cancelled = true;
                return stats;
            }
            got = next(owned.get(), chunk);
        }
        MessageBuilder builder(sink, options.sourceOffsets);
        stats.error = ReadMidiFile(all.data(), all.size(), builder);
        stats.messages = builder.messages();
        stats.skipped = builder.skipped();
        stats.realtime = builder.realtime();
        return stats;
    }

    auto run = [&](auto& scanner) {
        while (got > 0) {
            scanner.Feed(owned.get(), got);
            stats.bytesRead += got;
            report();
            if constexpr (std::is_same_v<std::decay_t<decltype(scanner)>, HexTextScanner>) {
                if (scanner.error())
                    return;
            }
            if (cancelled()) {
                stats.cancelled = true;
                return;
            }
            got = next(owned.get(), chunk);
        }
        scanner.Finish();
    };
    if (stats.format == Format::Raw) {
        RawScanner scanner(sink, options.sourceOffsets);
        run(scanner);
        stats.messages = scanner.messages();
        stats.skipped = scanner.skipped();
        stats.realtime = scanner.realtime();
    } else {
        HexTextScanner scanner(sink, options.sourceOffsets);
        run(scanner);
        stats.error = scanner.error();
        stats.messages = scanner.builder().messages();
        stats.skipped = scanner.builder().skipped();
        stats.realtime = scanner.builder().realtime();
    }
    return stats;
}

} // namespace

ReadStats ReadDump(std::istream& in, const MessageSink& sink, const ReadOptions& options) {
    auto next = [&in](std::uint8_t* buffer, std::size_t capacity) -> std::size_t {
        if (!in)
            return 0;
        in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(capacity));
        return static_cast<std::size_t>(in.gcount());
    };
    return ReadWith(next, sink, options);
}

ReadStats ReadDump(const std::uint8_t* data, std::size_t size, const MessageSink& sink,
                   const ReadOptions& options) {
    std::size_t at = 0;
    auto next = [&](std::uint8_t* buffer, std::size_t capacity) -> std::size_t {
        const std::size_t n = std::min(capacity, size - at);
        if (n > 0)
            std::memcpy(buffer, data + at, n);
        at += n;
        return n;
    };
    return ReadWith(next, sink, options);
}

} // namespace kavrel::dump
