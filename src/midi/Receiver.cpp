#include "midi/Receiver.h"

#include <utility>

namespace kavrel::midi {

namespace {

using Clock = std::chrono::steady_clock;

std::size_t RingSize(const Receiver::Options& options) {
    return options.ring > 0 ? options.ring : options.limit + (std::size_t{1} << 20);
}

} // namespace

Receiver::Receiver(Options options)
    : ring_(RingSize(options)),
      assembler_([this](Received&& r) { queue_.push_back(std::move(r)); }, options.limit),
      lastByte_(Clock::now()) {}

Result<std::unique_ptr<Receiver>> Receiver::Open(Backend& backend, const std::string& wanted,
                                                 bool virtualPort, Options options) {
    std::unique_ptr<Receiver> receiver(new Receiver(options));
    Receiver* self = receiver.get();
    // The backend's thread: a copy into the ring and a wakeup, nothing else.
    EventSink sink = [self](const std::uint8_t* data, std::size_t size, double seconds) {
        if (size == 0)
            self->ring_.MarkGap();
        else
            self->ring_.Push(data, size, seconds);
        self->wake_.Signal();
    };
    auto input = virtualPort ? backend.OpenVirtualInput(wanted, std::move(sink))
                             : backend.OpenInput(wanted, std::move(sink));
    if (!input)
        return input.error();
    receiver->name_ = input.value()->name();
    receiver->input_ = std::move(input.value());
    receiver->lastByte_ = Clock::now();
    return receiver;
}

Receiver::~Receiver() {
    input_.reset(); // no event arrives after this
}

void Receiver::Take() {
    EventRing::Event event;
    bool took = false;
    while (ring_.Pop(event, event_)) {
        if (event.gapBefore)
            assembler_.Gap();
        assembler_.Event(event_.data(), event.size, event.seconds);
        // A clock or active sensing that never stops must not keep a quiet port looking busy.
        for (std::size_t i = 0; i < event.size && !took; ++i)
            took = event_[i] < 0xF8;
    }
    if (took)
        lastByte_ = Clock::now();
}

std::optional<Received> Receiver::Next(Clock::time_point deadline) {
    for (;;) {
        Take();
        if (!queue_.empty()) {
            Received r = std::move(queue_.front());
            queue_.pop_front();
            return r;
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        wake_.WaitUntil(deadline);
    }
}

void Receiver::Close() {
    input_.reset(); // the backend's thread has stopped once this returns
    Take();
    if (ring_.TrailingGap())
        assembler_.Gap(); // the message open now lost its last bytes
    assembler_.Finish();
}

ReceiveCounts Receiver::counts() const {
    ReceiveCounts c = assembler_.counts();
    c.lost = ring_.Lost();
    return c;
}

} // namespace kavrel::midi
