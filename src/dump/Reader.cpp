/*
 * Turns a dump held as raw bytes, a MIDI file or hex text into messages for a sink, a chunk at a
 * time. ReadDump wraps its input as a byte source for Pump, which settles the format, makes the
 * matching scanner and feeds it until the input ends, fails or is stopped. The scanners keep their
 * state between Feed calls, so a chunk may end anywhere, and Finish settles what is still open.
 * The raw scanner cuts messages straight from the chunk where it can; the other two pass decoded
 * bytes to a MessageBuilder, which can record source offsets in an OffsetMap.
 */
#include "dump/Reader.h"

#include "dump/NotDump.h"

#include "sysex/Bits.h"
#include "text/Hex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <new>

#if defined(KAVREL_HAVE_SSE2)
#include <emmintrin.h>
#endif

namespace kavrel::dump {

namespace {

constexpr std::uint8_t kSox = 0xF0;
constexpr std::uint8_t kEox = 0xF7;

// F8 to FF may stand anywhere in a MIDI stream, even between the bytes of a message, and do not
// end it.
bool IsRealtime(std::uint8_t b) {
    return b >= 0xF8;
}

// Shows the low 8 bits only; a 16-bit value takes two calls, one for each half.
std::string Hex2(unsigned v) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[(v >> 4) & 15], digits[v & 15]};
}

// Input shorter than the tag does not match, so callers need no size check of their own for the
// tag's bytes.
bool Starts(const std::uint8_t* p, std::size_t size, const char* tag) {
    const std::size_t n = std::strlen(tag);
    return size >= n && std::memcmp(p, tag, n) == 0;
}

// MIDI chunk lengths and the MacBinary fork length are big-endian; RIFF lengths are read with
// Le32.
std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// A MacBinary header: a zero byte, a name of 1 to 63 bytes, and (for a MIDI file) its data
// fork starting with "MThd" right after the 128 bytes.
bool IsMacBinary(const std::uint8_t* p, std::size_t size) {
    // 132 is the 128-byte header plus the 4 bytes of the tag, so the size test has to come before
    // p + 128 is read.
    return size >= 132 && p[0] == 0 && p[1] >= 1 && p[1] <= 63 && Starts(p + 128, 4, "MThd");
}

bool IsContinuation(std::uint8_t b) {
    return (b & 0xC0) == 0x80;
}

void PutVarint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    std::uint8_t bytes[kMaxVarint];
    out.insert(out.end(), bytes, bytes + EncodeVarint(v, bytes));
}

} // namespace

// Writes the low 7 bits first and sets the top bit on all bytes but the last: 300 becomes AC 02,
// and 0 is the single byte 00. A 64-bit value can take 10 bytes, and out must have room for them.
// Returns the number written.
std::size_t EncodeVarint(std::uint64_t v, std::uint8_t* out) {
    std::size_t n = 0;
    for (; v >= 0x80; v >>= 7)
        out[n++] = static_cast<std::uint8_t>(v | 0x80);
    out[n++] = static_cast<std::uint8_t>(v);
    return n;
}

// Undoes EncodeVarint and leaves p after the last byte read: AC 02 gives 0x2C | 2 << 7 = 300.
// There is no end pointer, so p must stand at the start of a complete varint.
std::uint64_t GetVarint(const std::uint8_t*& p) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t b = *p++;
        v |= std::uint64_t{b & 0x7Fu} << shift;
        if (b < 0x80)
            return v;
    }
}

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

// Goes from the surest sign to the weakest: file tags, a leading F0, a UTF-16 mark, and then a
// search for bytes that text would not hold. Input in which nothing speaks against text, the empty
// input included, is HexText.
Format DetectFormat(const std::uint8_t* prefix, std::size_t size) {
    if (Starts(prefix, size, "MThd") || IsMacBinary(prefix, size) ||
        (size >= 12 && Starts(prefix, size, "RIFF") && Starts(prefix + 8, 4, "RMID")))
        return Format::Midi;
    if (size >= 1 && prefix[0] == kSox)
        return Format::Raw;
    // Has to come before the loop, where FF and FE count as realtime bytes and would make the
    // input Raw.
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
        // For example F0 9F 98 80 passes as one character, while F0 41 makes the input Raw, since
        // 41 is below 90.
        if (c == kSox) {
            // Text holds F0 only as the lead byte of a 4-byte UTF-8 character (an emoji); the
            // character may be cut by the end of the block.
            if (i + 1 < n && (prefix[i + 1] < 0x90 || prefix[i + 1] > 0xBF))
                return Format::Raw;
            for (std::size_t k = i + 2; k < i + 4 && k < n; ++k) {
                if (!IsContinuation(prefix[k]))
                    return Format::Raw;
            }
            // With the loop's own step this moves past all 4 bytes of the character.
            i += 3;
        }
    }
    return Format::HexText;
}

// ---- OffsetMap

void OffsetMap::Clear() {
    // lastClosed_ goes back to 0 because At and All decode the first run's distance from 0.
    packed_.clear();
    lastClosed_ = 0;
    first_ = stride_ = count_ = 0;
    size_ = 0;
}

void OffsetMap::Close() {
    // Packs the open run as three varints: the distance of its first offset from the last one of
    // the run before, its stride and its count. Offsets 10, 11, 12 and then 20 pack 10, 1, 3 when
    // the 20 arrives, and lastClosed_ becomes 12. The run of 20 will pack its distance as 8.
    if (count_ == 0)
        return;
    PutVarint(packed_, first_ - lastClosed_);
    PutVarint(packed_, stride_);
    PutVarint(packed_, count_);
    lastClosed_ = first_ + stride_ * (count_ - 1);
    count_ = 0;
}

// The second offset of a run sets its stride, whatever the distance; later ones join only if they
// keep to it. Hex text such as "F0 41 10" has its bytes at 0, 3 and 6, which is one run of stride
// 3, so evenly spaced text needs a single run.
void OffsetMap::Add(std::uint64_t offset) {
    ++size_;
    if (count_ == 1) {
        stride_ = offset - first_;
        count_ = 2;
        return;
    }
    if (count_ > 1 && offset == first_ + stride_ * count_) {
        ++count_;
        return;
    }
    Close();
    first_ = offset;
    stride_ = 0;
    count_ = 1;
}

void OffsetMap::AddRun(std::uint64_t first, std::uint64_t count) {
    if (count == 0)
        return;
    // A single offset goes through Add, since it may continue a run of any stride, while the code
    // below makes or extends runs of stride 1 only.
    if (count == 1) {
        Add(first);
        return;
    }
    // A lone offset has no stride yet, so a run that starts right after it can take it in: 5
    // followed by the run 6 to 8 becomes first 5, stride 1, count 4.
    const bool extends = (count_ == 1 && first == first_ + 1) ||
                         (count_ > 1 && stride_ == 1 && first == first_ + count_);
    size_ += count;
    if (extends) {
        stride_ = 1;
        count_ += count;
        return;
    }
    Close();
    first_ = first;
    stride_ = 1;
    count_ = count;
}

// Walks the packed runs from the front, with base as the number of offsets passed, so the cost
// grows with the runs and not with the bytes. An index beyond the closed runs falls in the open
// one: for 10, 11, 12, 20, index 3 gives 20 + 0. The index must be below size_; that is not
// checked.
std::uint64_t OffsetMap::At(std::uint64_t index) const {
    const std::uint8_t* p = packed_.data();
    const std::uint8_t* end = p + packed_.size();
    std::uint64_t base = 0;
    std::uint64_t last = 0;
    while (p < end) {
        const std::uint64_t first = last + GetVarint(p);
        const std::uint64_t stride = GetVarint(p);
        const std::uint64_t count = GetVarint(p);
        if (index < base + count)
            return first + stride * (index - base);
        base += count;
        last = first + stride * (count - 1);
    }
    return first_ + stride_ * (index - base);
}

// Decodes like At, but writes out whole runs; the open run is not in packed_ and so comes last.
std::vector<std::uint64_t> OffsetMap::All() const {
    std::vector<std::uint64_t> out;
    out.reserve(static_cast<std::size_t>(size_));
    const std::uint8_t* p = packed_.data();
    const std::uint8_t* end = p + packed_.size();
    std::uint64_t last = 0;
    while (p < end) {
        const std::uint64_t first = last + GetVarint(p);
        const std::uint64_t stride = GetVarint(p);
        const std::uint64_t count = GetVarint(p);
        for (std::uint64_t k = 0; k < count; ++k)
            out.push_back(first + stride * k);
        last = first + stride * (count - 1);
    }
    for (std::uint64_t k = 0; k < count_; ++k)
        out.push_back(first_ + stride_ * k);
    return out;
}

// ---- ByteBuffer

ByteBuffer::~ByteBuffer() {
    // free, not delete[], because Reserve gets the memory from realloc. A moved-from buffer holds
    // null, for which free does nothing.
    std::free(data_);
}

// The heap block itself does not move, so a pointer into the data stays good for as long as the
// new owner keeps it. RawScanner::TakeMessage relies on this when the sink takes a message it is
// just being shown.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    return *this;
}

// Grows by half at least, so that many small appends do not each reallocate: the first growth
// gives 256 bytes, the next 384, unless more is asked for.
void ByteBuffer::Reserve(std::size_t size) {
    if (size <= capacity_)
        return;
    const std::size_t grown = std::max({size, capacity_ + capacity_ / 2, std::size_t{256}});
    // Kept in a separate pointer: when realloc fails the old block is still valid, and data_ must
    // go on owning it through the throw.
    void* moved = std::realloc(data_, grown);
    if (moved == nullptr)
        throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(moved);
    capacity_ = grown;
}

void ByteBuffer::Append(const std::uint8_t* data, std::size_t size) {
    // An empty buffer has a null data_, and memcpy may not be given null even for 0 bytes.
    if (size == 0)
        return;
    Reserve(size_ + size);
    std::memcpy(data_ + size_, data, size);
    size_ += size;
}

void ByteBuffer::Push(std::uint8_t b) {
    if (size_ == capacity_)
        Reserve(size_ + 1);
    data_[size_++] = b;
}

// Drops the first n bytes, or all if there are fewer, and moves the rest down. memmove is needed
// because the two ranges can overlap. The capacity stays.
void ByteBuffer::EraseFront(std::size_t n) {
    n = std::min(n, size_);
    if (n == 0)
        return;
    std::memmove(data_, data_ + n, size_ - n);
    size_ -= n;
}

// ---- MessageBuilder

MessageBuilder::MessageBuilder(MessageSink sink, bool sourceOffsets)
    : sink_(std::move(sink)), wantOffsets_(sourceOffsets) {}

// Takes one decoded byte. A data byte joins the open message, F7 closes it, F0 opens a new one,
// and another status byte below F8 ends it unterminated and is skipped itself. Outside a message,
// all but F0 is skipped. Realtime bytes are left out of the message in both cases, but are counted
// as realtime only inside one.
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
        bytes_.Push(b);
        if (wantOffsets_)
            offsets_.Add(sourceOffset);
        Deliver(true);
        return;
    } else {
        // The message that was cut off goes to the sink before start_ is overwritten with the new
        // one's offset.
        if (open_)
            Deliver(false);
        if (b != kSox) {
            ++skipped_;
            return;
        }
        open_ = true;
        start_ = sourceOffset;
    }
    bytes_.Push(b);
    if (wantOffsets_)
        offsets_.Add(sourceOffset);
}

// Does what Byte would do for each byte, but copies the data bytes of an open message in one go.
// The bytes must be contiguous in the source, since byte i is given the offset firstOffset + i.
void MessageBuilder::Run(const std::uint8_t* p, std::size_t size, std::uint64_t firstOffset) {
    std::size_t i = 0;
    while (i < size) {
        if (!open_) {
            Byte(p[i], firstOffset + i);
            ++i;
            continue;
        }
        const std::size_t at = NextStatus(p, i, size);
        bytes_.Append(p + i, at - i);
        if (wantOffsets_)
            offsets_.AddRun(firstOffset + i, at - i);
        if (at < size)
            Byte(p[at], firstOffset + at);
        // When no status byte was found, at equals size; i then ends one past size, which ends the
        // loop too.
        i = at + 1;
    }
}

void MessageBuilder::Finish() {
    if (open_)
        Deliver(false);
}

// The message points into bytes_ and offsets_, which are cleared right after the sink returns: a
// sink that wants to keep them must copy. open_ is reset first, so during the call the builder
// already counts as having no open message.
void MessageBuilder::Deliver(bool terminated) {
    Message m;
    m.number = ++number_;
    m.offset = start_;
    m.data = bytes_.data();
    m.size = bytes_.size();
    m.terminated = terminated;
    m.sourceOffsets = wantOffsets_ ? &offsets_ : nullptr;
    open_ = false;
    if (sink_)
        sink_(m);
    bytes_.Clear();
    offsets_.Clear();
}

// Returns the index of the first byte with its top bit set at or after i, or size. The wide loops
// run only while a full block fits, so nothing past size is read, and their loads need no
// alignment.
std::size_t NextStatus(const std::uint8_t* p, std::size_t i, std::size_t size) {
#if defined(KAVREL_HAVE_SSE2)
    // The top bits of 32 bytes at once, then of 16.
    while (i + 32 <= size) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        // This loop only learns that one of the 32 bytes is a status byte; the 16-byte loop below
        // then finds which.
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0)
            break;
        i += 32;
    }
    while (i + 16 <= size) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const int high = _mm_movemask_epi8(bytes);
        if (high != 0)
            return i + static_cast<std::size_t>(
                           bits::CountTrailingZeros(static_cast<std::uint32_t>(high)));
        i += 16;
    }
#endif
    // The lowest set top bit belongs to the first status byte on a little-endian machine. If that
    // is p[i + 2], the bit is number 23, and 23 >> 3 = 2.
    while (i + 8 <= size) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        const std::uint64_t high = w & 0x8080808080808080ull;
        if (high != 0)
            return i + static_cast<std::size_t>(bits::CountTrailingZeros(high) >> 3);
        i += 8;
    }
    while (i < size && p[i] < 0x80)
        ++i;
    return i;
}

// ---- RawScanner

RawScanner::RawScanner(MessageSink sink, bool sourceOffsets)
    : sink_(std::move(sink)), wantOffsets_(sourceOffsets) {}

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
    // An unbuffered message is one unbroken stretch of the input, so a single run from start_
    // describes it. For a buffered one the runs were added along with the bytes, leaving out
    // dropped realtime bytes.
    if (wantOffsets_) {
        if (!buffered_) {
            offsets_.Clear();
            offsets_.AddRun(start_, size);
        }
        m.sourceOffsets = &offsets_;
    }
    open_ = false;
    if (sink_)
        sink_(m);
    // An unbuffered message without offsets has put nothing in either store, so the common case
    // skips the cleaning.
    if (buffered_ || wantOffsets_) {
        buffered_ = false;
        buffer_.Clear();
        offsets_.Clear();
    }
}

// A message that lies whole in this chunk, with no realtime byte in it, is delivered as a pointer
// into the chunk without a copy. Otherwise its bytes go to buffer_. For F0 41 F8 10 F7 the buffer
// gets F0 41 and then 10 F7, and the sink sees 4 bytes. An open message from an earlier chunk is
// already buffered and goes on at from = 0.
void RawScanner::Feed(const std::uint8_t* p, std::size_t size) {
    const std::uint64_t base = pos_;
    std::size_t i = 0;
    // Where the open message's bytes begin in this chunk when it is not buffered.
    std::size_t from = 0;
    auto spill = [&](std::size_t end) {
        // Moves the open message's unbuffered bytes [from, end) into the buffer.
        buffer_.Append(p + from, end - from);
        if (wantOffsets_)
            offsets_.AddRun(base + from, end - from);
    };
    while (i < size) {
        if (!open_) {
            // Messages mostly follow each other without a gap.
            const void* hit = p[i] == kSox ? p + i : std::memchr(p + i, kSox, size - i);
            const std::size_t at =
                hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p) : size;
            // Whatever lies between messages counts as skipped, realtime bytes included.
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
        // The rest of the chunk belongs to the open message; the spill after the loop keeps it.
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

// Meant to be called from within the sink: hands over the buffer the message was gathered in, so
// m.data stays valid with its new owner. Returns an empty buffer for a message that lies in the
// caller's chunk, which then has to be copied. Deliver resets the scanner's own buffer afterwards.
ByteBuffer RawScanner::TakeMessage() {
    if (!buffered_)
        return {};
    return std::move(buffer_);
}

void RawScanner::Finish() {
    // Feed leaves an open message wholly in buffer_, so the last chunk is not needed any more
    // here.
    if (open_)
        Deliver(buffer_.data(), buffer_.size(), false);
}

// ---- HexTextScanner

HexTextScanner::HexTextScanner(MessageSink sink, bool sourceOffsets)
    : builder_(std::move(sink), sourceOffsets) {}

std::optional<std::uint64_t> HexTextScanner::PendingStart() const {
    // A pair being read may start a message; hold from its first digit.
    if (builder_.Open())
        return builder_.OpenStart();
    // A token that has not yet completed a pair counts as well: the 0 or $ seen so far may turn
    // out to lead an F0.
    if (state_ != State::Between && state_ != State::Comment && state_ != State::Slash)
        return tokenOffset_;
    return std::nullopt;
}

void HexTextScanner::Fail(std::uint64_t line, std::uint64_t column, std::uint64_t offset,
                          std::string why) {
    // Sets error_, on which Feed stops and Finish returns early. Messages completed before the
    // error have already gone to the sink.
    ReadError e;
    e.offset = offset;
    e.line = line;
    e.column = column;
    e.text =
        std::move(why) + " at line " + std::to_string(line) + ", column " + std::to_string(column);
    error_ = std::move(e);
}

namespace {
bool IsSeparator(std::uint32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '\v' || c == '\f';
}
} // namespace

void HexTextScanner::NewLine() {
    ++line_;
    // Char adds 1 before it uses the column, so the first character of a line is column 1.
    column_ = 0;
}

void HexTextScanner::EndToken() {
    // Judges a token once its end is known. Plain digits may run on in pairs, as in F04110F7, but
    // a byte with $ or 0x must have exactly two digits, so $F041 fails. The pairs have gone to the
    // builder by then; only the error stops what follows.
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

void HexTextScanner::Char(std::uint32_t c, std::uint64_t offset) {
    // Only the first unit of a character moves the column: a UTF-8 continuation byte or a
    // UTF-16 low surrogate that its lead announced does not.
    const bool continuation = pendingUnits_ > 0 && (width_ == 1 ? (c >= 0x80 && c <= 0xBF)
                                                                : (c >= 0xDC00 && c <= 0xDFFF));
    if (continuation) {
        --pendingUnits_;
    } else {
        ++column_;
        if (width_ == 2)
            pendingUnits_ = c >= 0xD800 && c <= 0xDBFF ? 1 : 0;
        else
            pendingUnits_ = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    }
    // CR LF is one line end: the CR has already started the new line, so the LF only sets the
    // column back to 0. A lone CR or a lone LF ends a line as well.
    const bool lfAfterCr = c == '\n' && afterCr_;
    afterCr_ = c == '\r';
    const bool lineEnd = c == '\r' || c == '\n';
    auto endLine = [&] {
        if (lfAfterCr)
            column_ = 0;
        else
            NewLine();
    };
    // Inside a comment only a line end matters, so any character may stand there, non-ASCII ones
    // too.
    if (state_ == State::Comment) {
        if (lineEnd) {
            state_ = State::Between;
            endLine();
        }
        return;
    }
    // One slash means nothing by itself. The error names the slash's saved place and not that of
    // the character after it.
    if (state_ == State::Slash) {
        if (c == '/') {
            state_ = State::Comment;
            return;
        }
        Fail(slashLine_, slashColumn_, slashOffset_, "unexpected character '/'");
        return;
    }
    // The test against 0x80 comes before the cast: the UTF-16 unit 0141 would otherwise be cut to
    // 41 and read as the digit A.
    const int d = c < 0x80 ? text::HexDigit(static_cast<char>(c)) : -1;
    const bool inToken = state_ != State::Between;
    if (IsSeparator(c) || c == '#' || c == ';' || c == '/') {
        if (inToken)
            EndToken();
        // EndToken may have failed; its error must not be replaced by a later one from this
        // character.
        if (error_)
            return;
        if (c == '#' || c == ';')
            state_ = State::Comment;
        if (c == '/') {
            state_ = State::Slash;
            slashLine_ = line_;
            slashColumn_ = column_;
            slashOffset_ = offset;
        }
        if (lineEnd)
            endLine();
        return;
    }
    auto digit = [&](int value) {
        if (c >= 'a')
            ++lower_;
        else if (c >= 'A')
            ++upper_;
        // The byte is given the offset of its high digit: for "F0" at offset 6, the F is held with
        // 6 and the 0 completes the byte F0 at 6.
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
            // A leading 0 may be a digit or the start of 0x, so it is held as a high digit but not
            // yet counted. In "0A" the next digit counts it and completes 0A; in "0x41" it is
            // dropped.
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
        // The h suffix is an alternative to $ and 0x, not an addition, and only a separator or a
        // comment sign may follow it.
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
    // Printable ASCII is shown as itself. Otherwise a UTF-16 unit appears as U+20AC would, and in
    // 8-bit text the single byte is named.
    std::string shown;
    if (c >= 0x21 && c < 0x7F)
        shown = std::string("'") + static_cast<char>(c) + "'";
    else if (width_ == 2)
        shown = "U+" + Hex2(c >> 8) + Hex2(c & 0xFF);
    else
        shown = "byte " + Hex2(c);
    Fail(line_, column_, offset, "unexpected character " + shown);
}

void HexTextScanner::Unit(std::uint8_t b) {
    const std::uint64_t offset = pos_;
    switch (encoding_) {
    case Encoding::Utf8:
        Char(b, offset);
        return;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        // Units are joined from two bytes, which may come in different Feed calls, so the first
        // one waits in unit_.
        if (!unitHalf_) {
            unit_ = b;
            unitHalf_ = true;
            return;
        }
        unitHalf_ = false;
        // The offset of the byte that holds an ASCII character's code.
        if (encoding_ == Encoding::Utf16Le)
            Char(static_cast<std::uint32_t>(b) << 8 | unit_, offset - 1);
        else
            Char(static_cast<std::uint32_t>(unit_) << 8 | b, offset);
        return;
    case Encoding::Unknown:
        break;
    }
    // The first bytes: a byte order mark, or UTF-8 without one.
    head_[headSize_++] = b;
    // Each flag holds while the bytes so far still agree with its mark, so at most 3 bytes are
    // held back. For plain text starting with "F" all three are false at once. EF BB 41 fails at
    // its third byte, and all three are then passed on as text.
    const bool le = head_[0] == 0xFF && (headSize_ < 2 || head_[1] == 0xFE);
    const bool be = head_[0] == 0xFE && (headSize_ < 2 || head_[1] == 0xFF);
    const bool utf8 = head_[0] == 0xEF && (headSize_ < 2 || head_[1] == 0xBB) &&
                      (headSize_ < 3 || head_[2] == 0xBF);
    if ((le || be) && headSize_ == 2) {
        encoding_ = le ? Encoding::Utf16Le : Encoding::Utf16Be;
        width_ = 2;
    } else if (utf8 && headSize_ == 3) {
        encoding_ = Encoding::Utf8;
    } else if (!le && !be && !utf8) {
        encoding_ = Encoding::Utf8;
        // Replays the held bytes with their own offsets; offset is that of the last one. A
        // complete mark is not replayed, so it does not count in the columns.
        const std::uint64_t first = offset + 1 - headSize_;
        for (std::size_t k = 0; k < headSize_ && !error_; ++k)
            Char(head_[k], first + k);
    }
}

void HexTextScanner::Feed(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size && !error_; ++i) {
        Unit(data[i]);
        // Moves on only after Unit, which reads pos_ as the offset of the byte it is given.
        ++pos_;
    }
}

void HexTextScanner::Finish() {
    if (error_)
        return;
    // The input ended while its first bytes could still become a mark. They are read as plain
    // text, so a lone EF is reported as an unexpected byte; for an empty input there is nothing to
    // do.
    if (encoding_ == Encoding::Unknown) {
        encoding_ = Encoding::Utf8;
        for (std::size_t k = 0; k < headSize_ && !error_; ++k)
            Char(head_[k], k);
    }
    if (!error_ && unitHalf_)
        Fail(line_, column_ + 1, pos_ - 1, "UTF-16 text ends in half a character");
    if (!error_ && state_ == State::Slash)
        Fail(slashLine_, slashColumn_, slashOffset_, "unexpected character '/'");
    // No separator followed the last token, so its digits are checked here.
    if (!error_ && state_ != State::Between && state_ != State::Comment)
        EndToken();
    if (!error_)
        builder_.Finish();
}

// ---- MidiScanner

MidiScanner::MidiScanner(MessageSink sink, bool sourceOffsets)
    : builder_(std::move(sink), sourceOffsets) {}

std::optional<std::uint64_t> MidiScanner::PendingStart() const {
    if (builder_.Open())
        return builder_.OpenStart();
    return std::nullopt;
}

std::vector<std::string> MidiScanner::notes() const {
    // Only bytes after the MIDI file proper are counted; the other data of a MacBinary or RIFF
    // wrapper gives no note.
    if (ignored_ == 0)
        return {};
    return {ignored_ == 1
                ? std::string("1 byte after the end of the MIDI file was ignored")
                : std::to_string(ignored_) + " bytes after the end of the MIDI file were ignored"};
}

void MidiScanner::Fail(std::uint64_t offset, const std::string& what) {
    ReadError e;
    e.offset = offset;
    e.text = what + " at offset " + std::to_string(offset);
    error_ = std::move(e);
}

// Takes one byte of a variable-length number, highest 7 bits first, and returns true with the
// value at the byte below 0x80: 81 00 gives 1 << 7 | 0 = 128. The partial value lives in members,
// as a chunk may end inside the number. It advances pos_ itself, so callers must not. With 4 bytes
// at most the value fits in 28 bits.
bool MidiScanner::Vlq(std::uint8_t b, std::uint32_t& value) {
    if (vlqBytes_ == 0) {
        vlqStart_ = pos_;
        vlqValue_ = 0;
    }
    vlqValue_ = vlqValue_ << 7 | (b & 0x7Fu);
    ++vlqBytes_;
    ++pos_;
    if (b < 0x80) {
        vlqBytes_ = 0;
        value = vlqValue_;
        return true;
    }
    if (vlqBytes_ == 4)
        Fail(vlqStart_, "variable-length number longer than 4 bytes");
    return false;
}

void MidiScanner::EndOfEvent() {
    state_ = State::Delta;
    vlqBytes_ = 0;
}

// At the end of a track chunk: the track ends between events, or an event was cut off.
void MidiScanner::Settle() {
    // Called after the steps that advance pos_ in a track, and does nothing until the chunk's end
    // is reached exactly. The chunk length alone ends a track; no end-of-track event is looked
    // for.
    if (error_ || pos_ != chunkEnd_)
        return;
    switch (state_) {
    case State::Delta:
        if (vlqBytes_ == 0) {
            builder_.Finish(); // a packet left open at the end of its track
            state_ = State::ChunkHeader;
            headSize_ = 0;
            return;
        }
        Fail(vlqStart_, "variable-length number runs past the end of its chunk");
        return;
    case State::Length:
        if (vlqBytes_ > 0)
            Fail(vlqStart_, "variable-length number runs past the end of its chunk");
        else
            Fail(eventStart_, "event runs past the end of its chunk");
        return;
    // A delta time was read, but no event follows it in the chunk.
    case State::Status:
        Fail(pos_, "event runs past the end of its chunk");
        return;
    case State::Data:
    case State::MetaType:
        Fail(eventStart_, "event runs past the end of its chunk");
        return;
    default:
        return;
    }
}

// Collects the fixed-size headers: the first bytes, MacBinary, RIFF and MIDI chunk headers.
void MidiScanner::Header(std::uint8_t b) {
    // A header's first byte fixes the offset that later errors about this chunk name.
    if (state_ == State::ChunkHeader && headSize_ == 0)
        chunkStart_ = pos_;
    head_[headSize_++] = b;
    ++pos_;
    switch (state_) {
    case State::Start:
        if (headSize_ < 4)
            return;
        // headSize_ is not reset here: these 4 bytes are also the start of the longer header that
        // is read next, so MThd needs only its 4 length bytes more. chunkStart_ is set by hand
        // because the header's first byte was read in another state.
        if (Starts(head_, 4, "MThd")) {
            state_ = State::ChunkHeader;
            chunkStart_ = 0;
        } else if (Starts(head_, 4, "RIFF")) {
            state_ = State::RiffHeader;
        } else if (head_[0] == 0) {
            state_ = State::MacBinary;
        } else {
            Fail(0, "no MIDI file header");
        }
        return;
    case State::MacBinary:
        if (headSize_ < 128)
            return;
        if (head_[1] < 1 || head_[1] > 63) {
            Fail(0, "no MIDI file header");
            return;
        }
        // The data fork's length stands at byte 83. A length of 1000 makes the region end at
        // offset 1128, and Feed lets no step cross it.
        regionEnd_ = 128 + std::uint64_t{Be32(head_ + 83)};
        state_ = State::ChunkHeader;
        headSize_ = 0;
        return;
    case State::RiffHeader:
        if (headSize_ < 12)
            return;
        if (!Starts(head_ + 8, 4, "RMID")) {
            Fail(0, "a RIFF file that holds no MIDI file");
            return;
        }
        riff_ = true;
        state_ = State::RiffChunk;
        headSize_ = 0;
        return;
    case State::RiffChunk: {
        if (headSize_ < 8)
            return;
        headSize_ = 0;
        const std::uint32_t length = Le32(head_ + 4);
        if (Starts(head_, 4, "data") && first_) {
            regionEnd_ = pos_ + length;
            skip_ = length & 1; // the pad byte after the MIDI file
            state_ = State::ChunkHeader;
        } else {
            // A RIFF chunk of odd length is followed by a pad byte, so length 5 skips 6. The sum
            // is made in 64 bits, as the largest length plus 1 would wrap in 32.
            skip_ = std::uint64_t{length} + (length & 1);
            state_ = skip_ > 0 ? State::RiffSkip : State::RiffChunk;
        }
        return;
    }
    case State::ChunkHeader:
        break;
    default:
        return;
    }
    if (headSize_ < 8)
        return;
    headSize_ = 0;
    const std::uint32_t length = Be32(head_ + 4);
    // The first chunk must be MThd with at least 6 bytes. Its fields are not read: the content is
    // skipped like that of an unknown chunk, so a longer header is accepted.
    if (first_) {
        if (!Starts(head_, 4, "MThd")) {
            Fail(chunkStart_, "no MIDI file header");
            return;
        }
        if (length < 6) {
            Fail(chunkStart_, "MIDI file header of " + std::to_string(length) +
                                  (length == 1 ? " byte" : " bytes") + ", shorter than 6");
            return;
        }
        first_ = false;
    } else if (Starts(head_, 4, "MTrk")) {
        // pos_ is already after the 8 header bytes, so this is the offset just past the track's
        // data. Running status does not carry over from the track before. Settle is called at once
        // because a track of length 0 has no byte that would lead to it.
        chunkEnd_ = pos_ + length;
        running_ = 0;
        EndOfEvent();
        Settle();
        return;
    }
    skip_ = length;
    state_ = skip_ > 0 ? State::ChunkSkip : State::ChunkHeader;
}

// Handles the bytes at p in the current state and returns how many it used; n must be at least 1.
// It may return 0 after a change of state, and Feed then offers the same byte again.
std::size_t MidiScanner::Step(const std::uint8_t* p, std::size_t n) {
    const std::uint8_t b = p[0];
    switch (state_) {
    case State::Start:
    case State::MacBinary:
    case State::RiffHeader:
    case State::RiffChunk:
        Header(b);
        return 1;
    case State::ChunkHeader:
        // Bytes after the last chunk that cannot be a chunk's type: padding or junk.
        if (!first_ && headSize_ < 4 && (b < 0x20 || b > 0x7E)) {
            // Type bytes already collected are part of the junk: two spaces and then a 00 give 2
            // here, and the 00 is counted in the Ignore state.
            ignored_ = headSize_;
            noteIgnored_ = true;
            state_ = State::Ignore;
            return 0;
        }
        Header(b);
        return 1;
    case State::RiffSkip:
    case State::ChunkSkip:
    case State::Data: {
        std::uint64_t take = std::min<std::uint64_t>(skip_, n);
        // Stopping at the chunk's end lets Settle see the cut: if data bytes are still due there,
        // the state is still Data and the event is reported.
        if (state_ == State::Data)
            take = std::min(take, chunkEnd_ - pos_);
        pos_ += take;
        skip_ -= take;
        if (skip_ == 0) {
            if (state_ == State::Data)
                EndOfEvent();
            else
                state_ = state_ == State::RiffSkip ? State::RiffChunk : State::ChunkHeader;
        }
        Settle();
        return static_cast<std::size_t>(take);
    }
    case State::Delta: {
        // The time is not used; it is read only to find where the event starts.
        std::uint32_t delta = 0;
        if (Vlq(b, delta)) {
            eventStart_ = pos_;
            state_ = State::Status;
        }
        Settle();
        return 1;
    }
    case State::Status:
        ++pos_;
        if (b >= 0x80) {
            status_ = b;
        } else if (running_ == 0) {
            Fail(eventStart_, "running status before any status byte");
            return 1;
        } else {
            status_ = running_;
        }
        // Channel events are counted and skipped. They alone set running_; F0, F7 and FF events
        // leave it as it was.
        if (status_ < 0xF0) {
            ++otherEvents_;
            running_ = status_;
            const unsigned high = status_ & 0xF0u;
            skip_ = (high == 0xC0 || high == 0xD0) ? 1 : 2;
            // With running status, the 3E of a note after 90 3C 40 is already data, so 2 - 1 = 1
            // byte is left to skip. For a program change it is 1 - 1 = 0, and the event is over.
            if (b < 0x80)
                --skip_; // the byte read was the first data byte
            if (skip_ > 0)
                state_ = State::Data;
            else
                EndOfEvent();
        } else if (status_ == 0xFF) {
            state_ = State::MetaType;
        } else if (status_ == kSox || status_ == kEox) {
            state_ = State::Length;
            vlqBytes_ = 0;
        } else {
            Fail(eventStart_, "status byte " + Hex2(status_) + " is not allowed in a track");
            return 1;
        }
        Settle();
        return 1;
    case State::MetaType:
        // The type is not looked at: all meta events are passed over by their length.
        ++pos_;
        state_ = State::Length;
        vlqBytes_ = 0;
        Settle();
        return 1;
    case State::Length: {
        std::uint32_t length = 0;
        if (!Vlq(b, length)) {
            Settle();
            return 1;
        }
        // pos_ cannot be past chunkEnd_ here, so the difference does not wrap. With this check a
        // payload always fits in its chunk.
        if (length > chunkEnd_ - pos_) {
            Fail(eventStart_, "event length runs past the end of its chunk");
            return 1;
        }
        skip_ = length;
        // The length bytes stand between F0 and the rest of the message and are not part of it: F0
        // 05 7E 7F 09 01 F7 becomes the 6 bytes F0 7E 7F 09 01 F7. If a message is still open from
        // an earlier packet, this F0 makes the builder deliver it unterminated.
        if (status_ == kSox) {
            builder_.Byte(kSox, eventStart_);
            builder_.SetOpenOffset(pos_);
            payload_ = Payload::Message;
        } else if (status_ == kEox) {
            // An F7 event continues a message left open by an earlier packet. Without one, its
            // first payload byte decides what it is.
            payload_ = builder_.Open() ? Payload::Message : Payload::Undecided;
        } else {
            payload_ = Payload::Meta;
        }
        if (skip_ > 0)
            state_ = State::Payload;
        else
            EndOfEvent();
        Settle();
        return 1;
    }
    case State::Payload: {
        if (payload_ == Payload::Undecided) {
            // An escape packet that carries a whole message from its F0 is read as one.
            payload_ = b == kSox ? Payload::Message : Payload::Escape;
            otherEvents_ += payload_ == Payload::Escape;
            // The byte is not used up; the next step reads it again under the kind just chosen.
            return 0;
        }
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, n));
        if (payload_ == Payload::Message) {
            builder_.Run(p, take, pos_);
        } else if (payload_ == Payload::Escape) {
            builder_.Skip(take);
        }
        pos_ += take;
        skip_ -= take;
        if (skip_ == 0)
            EndOfEvent();
        Settle();
        return take;
    }
    case State::Ignore:
        if (noteIgnored_)
            ignored_ += n;
        pos_ += n;
        return n;
    }
    return n;
}

void MidiScanner::Feed(const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    while (i < size && !error_) {
        std::size_t available = size - i;
        // The states that read the MIDI data itself. The wrapper's own headers and leftovers are
        // not held to the region.
        const bool inFile = state_ != State::Start && state_ != State::MacBinary &&
                            state_ != State::RiffHeader && state_ != State::RiffChunk &&
                            state_ != State::RiffSkip && state_ != State::Ignore;
        if (regionEnd_ && inFile) {
            // Only a point between two chunks is a proper end for the region. A half-read chunk
            // header or an unfinished chunk means its length was wrong.
            if (pos_ >= *regionEnd_) {
                // The end of the MIDI file inside its wrapper.
                if (state_ != State::ChunkHeader || headSize_ > 0) {
                    Fail(chunkStart_, "chunk length runs past the end of the MIDI data");
                    return;
                }
                regionEnd_.reset();
                noteIgnored_ = false; // a wrapper's own data, such as a resource fork
                if (riff_)
                    state_ = skip_ > 0 ? State::RiffSkip : State::RiffChunk;
                else
                    state_ = State::Ignore;
                continue;
            }
            available =
                static_cast<std::size_t>(std::min<std::uint64_t>(available, *regionEnd_ - pos_));
        }
        i += Step(data + i, available);
    }
}

void MidiScanner::Finish() {
    if (error_)
        return;
    // The input may end between chunks, or in wrapper data or ignored bytes once the MIDI header
    // has been seen. In the remaining states a chunk's content is still due.
    switch (state_) {
    case State::Start:
    case State::MacBinary:
    case State::RiffHeader:
        Fail(0, "no MIDI file header");
        return;
    case State::RiffChunk:
    case State::RiffSkip:
    case State::Ignore:
        if (first_) {
            Fail(0, "no MIDI file header");
            return;
        }
        break;
    case State::ChunkHeader:
        if (headSize_ > 0) {
            Fail(chunkStart_, "chunk header cut short");
            return;
        }
        if (first_) {
            Fail(0, "no MIDI file header");
            return;
        }
        break;
    default:
        Fail(chunkStart_, "chunk length runs past the end of the file");
        return;
    }
    builder_.Finish();
}

// ---- Whole inputs

std::unique_ptr<Scanner> MakeScanner(Format format, MessageSink sink, bool sourceOffsets) {
    // HexText is handled after the switch, so the function returns a scanner on every path.
    switch (format) {
    case Format::Raw:
        return std::make_unique<RawScanner>(std::move(sink), sourceOffsets);
    case Format::Midi:
        return std::make_unique<MidiScanner>(std::move(sink), sourceOffsets);
    case Format::HexText:
        break;
    }
    return std::make_unique<HexTextScanner>(std::move(sink), sourceOffsets);
}

ReadStats Pump(const ByteSource& next, const MessageSink& sink, const ReadOptions& options,
               const PumpHooks& hooks) {
    ReadStats stats;
    // A capacity of 0 would make the source return 0, which reads as the end of the input.
    const std::size_t chunk = options.chunkSize == 0 ? 1 : options.chunkSize;
    // The first read gathers enough for the format to be seen whatever the chunk size.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[std::max(chunk, kDetectBytes)]);
    std::size_t got = 0;
    while (got < kDetectBytes) {
        const std::size_t n = next(buffer.get() + got, kDetectBytes - got);
        if (n == 0)
            break;
        got += n;
    }
    stats.format = options.format ? *options.format : DetectFormat(buffer.get(), got);
    // A picture or an archive is refused before a message is delivered.
    JudgedInput input(stats.format, !options.format, buffer.get(), got, next);
    // No scanner exists yet, so a refused input has sent nothing to the sink.
    if (input.refusal()) {
        stats.notADump = input.refusal();
        stats.error = ReadError{0, 0, 0, NotADumpText("the file", *input.refusal())};
        stats.bytesRead = input.bytesSeen();
        return stats;
    }
    std::unique_ptr<Scanner> scanner = hooks.makeScanner
                                           ? hooks.makeScanner(stats.format)
                                           : MakeScanner(stats.format, sink, options.sourceOffsets);
    bool stopped = false;
    while (got > 0) {
        if (hooks.chunk)
            hooks.chunk(buffer.get(), got);
        // Raw messages may point into this buffer, which the next read overwrites; they are valid
        // only during the sink's call.
        scanner->Feed(buffer.get(), got);
        stats.bytesRead += got;
        if (options.progress)
            options.progress(stats.bytesRead);
        if (scanner->error())
            break;
        if (hooks.fed && !hooks.fed(*scanner, stats.bytesRead)) {
            stopped = true;
            break;
        }
        if (options.cancel && options.cancel->load(std::memory_order_relaxed)) {
            stats.cancelled = true;
            break;
        }
        got = input.Next(buffer.get(), chunk);
    }
    // Only an input read to its end is finished. After an error, a stop or a cancel, a message
    // still open is not delivered and not counted.
    if (!scanner->error() && !stopped && !stats.cancelled)
        scanner->Finish();
    const ScanCounts counts = scanner->counts();
    stats.messages = counts.messages;
    stats.skipped = counts.skipped;
    stats.realtime = counts.realtime;
    stats.otherEvents = counts.otherEvents;
    stats.error = scanner->error();
    stats.notes = scanner->notes();
    return stats;
}

ReadStats ReadDump(std::istream& in, const MessageSink& sink, const ReadOptions& options) {
    const ByteSource next = [&in](std::uint8_t* buffer, std::size_t capacity) -> std::size_t {
        if (!in)
            return 0;
        // A short read still yields its bytes through gcount, and the next call sees the failed
        // stream and returns 0.
        in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(capacity));
        return static_cast<std::size_t>(in.gcount());
    };
    return Pump(next, sink, options);
}

ReadStats ReadDump(const std::uint8_t* data, std::size_t size, const MessageSink& sink,
                   const ReadOptions& options) {
    std::size_t at = 0;
    const ByteSource next = [&](std::uint8_t* buffer, std::size_t capacity) -> std::size_t {
        // Once at reaches size this is 0, which tells Pump the input is over; for empty input that
        // is the first call, and data is not touched.
        const std::size_t n = std::min(capacity, size - at);
        if (n > 0)
            std::memcpy(buffer, data + at, n);
        at += n;
        return n;
    };
    return Pump(next, sink, options);
}

} // namespace kavrel::dump
