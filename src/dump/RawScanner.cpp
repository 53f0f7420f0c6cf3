#include "dump/detail/RawScanner.h"
#include "dump/detail/Bytes.h"

#include "sysex/Fold.h"

#include <cstring>

namespace kavrel::dump {

using namespace detail;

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
    if (buffered_ || wantOffsets_) {
        buffered_ = false;
        buffer_.Clear();
        offsets_.Clear();
    }
}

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
            skipped_ += at - i;
            if (at == size)
                break;
            open_ = true;
            start_ = base + at;
            from = at;
            i = at + 1;
            continue;
        }
        const std::size_t at = sysex::NextStatus(p, i, size);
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

ByteBuffer RawScanner::TakeMessage() {
    if (!buffered_)
        return {};
    return std::move(buffer_);
}

void RawScanner::Finish() {
    if (open_)
        Deliver(buffer_.data(), buffer_.size(), false);
}

} // namespace kavrel::dump
