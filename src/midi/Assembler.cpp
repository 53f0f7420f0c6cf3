/*
 * Feeds received bytes one by one to a message builder and hands on an owned copy of each message
 * it reports. Flags raised around the builder's Finish tell OnMessage why a message ended early.
 */
#include "midi/Assembler.h"

#include <utility>

namespace kavrel::midi {

namespace {

constexpr std::uint8_t kSox = 0xF0;

bool IsRealtime(std::uint8_t b) {
    return b >= 0xF8;
}

} // namespace

Assembler::Assembler(Deliver deliver, std::size_t limit)
    : deliver_(std::move(deliver)), limit_(limit < 2 ? 2 : limit),
      sink_([this](const dump::Message& m) { OnMessage(m); }), builder_(sink_, false) {}

void Assembler::Event(const std::uint8_t* data, std::size_t size, double seconds) {
    counts_.bytes += size;
    for (std::size_t i = 0; i < size; ++i, ++pos_) {
        const std::uint8_t b = data[i];
        if (discarding_) {
            if (b < 0x80 || IsRealtime(b)) {
                ++counts_.dropped;
                continue;
            }
            discarding_ = false;
            if (b == 0xF7) { // the end of the message cut off at the limit
                ++counts_.dropped;
                continue;
            }
        }
        // Read before Byte can change it: a realtime byte inside an open message is left to the
        // builder's count.
        const bool wasOpen = builder_.Open();
        if (b >= 0x80 && b != kSox && b != 0xF7 && !(IsRealtime(b) && wasOpen))
            ++counts_.other;
        builder_.Byte(b, pos_);
        if (!builder_.Open())
            continue;
        // Set only after Byte, so a message delivered during that call keeps its own arrival time.
        if (b == kSox) {
            openSize_ = 1;
            openSeconds_ = seconds;
        } else if (b < 0x80 && ++openSize_ >= limit_) {
            // With a limit of 4, F0 01 02 03 is delivered here as truncated, and an F7 after it
            // only counts as dropped.
            cutting_ = true;
            builder_.Finish();
            cutting_ = false;
            discarding_ = true;
        }
    }
}

void Assembler::Finish() {
    builder_.Finish();
    discarding_ = false;
}

void Assembler::Gap() {
    if (builder_.Open()) {
        gap_ = true;
        builder_.Finish();
        gap_ = false;
    }
    // The discarded message's end may be among the missing bytes, so later data bytes go to the
    // builder again.
    discarding_ = false;
}

ReceiveCounts Assembler::counts() const {
    ReceiveCounts c = counts_;
    const dump::ScanCounts scanned = builder_.counts();
    c.messages = scanned.messages;
    c.realtime = scanned.realtime;
    c.skipped = scanned.skipped;
    return c;
}

void Assembler::OnMessage(const dump::Message& m) {
    Received r;
    r.number = m.number;
    r.offset = m.offset;
    r.seconds = openSeconds_;
    r.bytes.assign(m.data, m.data + m.size);
    r.terminated = m.terminated;
    r.truncated = cutting_;
    r.lost = gap_;
    deliver_(std::move(r));
}

} // namespace kavrel::midi
