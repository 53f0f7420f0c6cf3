/*
 * Assembles SysEx messages from a byte stream and passes each to the sink. Byte is the state
 * machine, with open_ telling whether a message is in progress. Run gives the same result faster
 * by copying stretches of data bytes whole, and Finish delivers what is still open when the input
 * ends.
 */
#include "dump/detail/Builder.h"
#include "dump/detail/Bytes.h"

#include "sysex/Fold.h"

namespace kavrel::dump {

using namespace detail;

// ---- MessageBuilder

MessageBuilder::MessageBuilder(MessageSink sink, bool sourceOffsets)
    : sink_(std::move(sink)), wantOffsets_(sourceOffsets) {}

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
        // Another status byte cuts the open message short: F0 43 F0 41 F7 gives F0 43
        // unterminated, then F0 41 F7 complete.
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

void MessageBuilder::Run(const std::uint8_t* p, std::size_t size, std::uint64_t firstOffset) {
    std::size_t i = 0;
    while (i < size) {
        if (!open_) {
            Byte(p[i], firstOffset + i);
            ++i;
            continue;
        }
        const std::size_t at = sysex::NextStatus(p, i, size);
        bytes_.Append(p + i, at - i);
        if (wantOffsets_)
            offsets_.AddRun(firstOffset + i, at - i);
        if (at < size)
            Byte(p[at], firstOffset + at);
        i = at + 1;
    }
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
    m.sourceOffsets = wantOffsets_ ? &offsets_ : nullptr;
    m.micros = time_;
    open_ = false;
    if (sink_)
        sink_(m);
    // The message points into bytes_ and offsets_, so they are cleared after the sink returns; a
    // sink must copy what it wants to keep.
    bytes_.Clear();
    offsets_.Clear();
}

} // namespace kavrel::dump
