/*
 * Hands SysEx messages from the backend's thread to the thread that calls Next. OnEvent feeds the
 * assembler, which queues each message it ends, and then wakes a waiting Next. mutex_ guards both
 * the assembler and the queue.
 */
#include "midi/Receiver.h"

#include <utility>

namespace kavrel::midi {

// The lambda runs inside assembler_.Event or Finish, whose callers here already hold mutex_, so it
// must not lock.
Receiver::Receiver(Options options)
    : assembler_([this](Received&& r) { queue_.push_back(std::move(r)); }, options.limit) {}

Result<std::unique_ptr<Receiver>> Receiver::Open(Backend& backend, const std::string& wanted,
                                                 bool virtualPort, Options options) {
    std::unique_ptr<Receiver> receiver(new Receiver(options));
    Receiver* self = receiver.get();
    // The raw pointer stays valid when the unique_ptr is moved to the caller, as the Receiver
    // itself does not move.
    EventSink sink = [self](const std::uint8_t* data, std::size_t size, double seconds) {
        self->OnEvent(data, size, seconds);
    };
    auto input = virtualPort ? backend.OpenVirtualInput(wanted, std::move(sink))
                             : backend.OpenInput(wanted, std::move(sink));
    if (!input)
        return input.error();
    receiver->name_ = input.value()->name();
    receiver->input_ = std::move(input.value());
    return receiver;
}

Receiver::~Receiver() {
    input_.reset(); // no event arrives after this
}

void Receiver::OnEvent(const std::uint8_t* data, std::size_t size, double seconds) {
    bool delivered = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t before = queue_.size();
        assembler_.Event(data, size, seconds);
        delivered = queue_.size() != before;
    }
    if (delivered)
        ready_.notify_one();
}

std::optional<Received> Receiver::Next(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before waiting, so a queued message is returned even when the
    // deadline has passed.
    ready_.wait_until(lock, deadline, [this] { return !queue_.empty(); });
    if (queue_.empty())
        return std::nullopt;
    Received r = std::move(queue_.front());
    queue_.pop_front();
    return r;
}

void Receiver::Close() {
    if (!input_)
        return;
    std::unique_ptr<Input> closing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing = std::move(input_);
    }
    closing.reset(); // outside the lock: the backend's thread may be in OnEvent
    // Finish comes only after the input is closed, or a late event could start another message
    // behind the one ended here.
    std::lock_guard<std::mutex> lock(mutex_);
    assembler_.Finish();
}

ReceiveCounts Receiver::counts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return assembler_.counts();
}

} // namespace kavrel::midi
