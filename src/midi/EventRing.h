#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

// A bounded single-producer, single-consumer ring of MIDI events (bytes with their arrival
// time), made to be filled on a realtime thread.
//
// Contract: one thread pushes, one other thread pops. Push never allocates, locks or waits:
// it copies the event into the ring, or as much of it as fits, and counts the bytes that did
// not fit as lost. The event after a loss carries a gap mark, so that the consumer knows the
// bytes it reads do not follow on from those before.
namespace kavrel::midi {

class EventRing {
public:
    struct Event {
        std::size_t size = 0;
        double seconds = 0;
        bool gapBefore = false; // bytes were lost just before this event
    };

    explicit EventRing(std::size_t capacity)
        : capacity_(capacity < kHeader * 4 ? kHeader * 4 : capacity),
          data_(new std::uint8_t[capacity_]) {}
    EventRing(const EventRing&) = delete;
    EventRing& operator=(const EventRing&) = delete;

    std::size_t capacity() const { return capacity_; }

    // Producer side. Copies what fits; returns the bytes lost (0 when the whole event went in).
    std::size_t Push(const std::uint8_t* data, std::size_t size, double seconds) noexcept {
        if (size == 0)
            return 0;
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        const std::uint64_t tail = tail_.load(std::memory_order_acquire);
        const std::size_t free = capacity_ - static_cast<std::size_t>(head - tail);
        if (free <= kHeader) {
            Lose(size);
            return size;
        }
        const std::size_t fits = size < free - kHeader ? size : free - kHeader;
        Header h;
        h.size = static_cast<std::uint32_t>(fits);
        h.gap = gapPending_ ? 1 : 0;
        h.seconds = seconds;
        Write(head, &h, kHeader);
        Write(head + kHeader, data, fits);
        head_.store(head + kHeader + fits, std::memory_order_release);
        gapPending_ = false;
        if (fits < size)
            Lose(size - fits);
        return size - fits;
    }

    // Producer side: events were lost before the next one, in a number the system did not say
    // (its own buffer overflowed). The next event carries the gap mark; no bytes are counted.
    void MarkGap() noexcept { gapPending_ = true; }

    // Producer side: the largest event that fits whole now.
    std::size_t Room() const noexcept {
        const std::uint64_t used =
            head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire);
        const std::size_t free = capacity_ - static_cast<std::size_t>(used);
        return free > kHeader ? free - kHeader : 0;
    }

    // Consumer side: the next event, its bytes copied into `out`; false when the ring is
    // empty.
    bool Pop(Event& event, std::vector<std::uint8_t>& out) {
        const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        const std::uint64_t head = head_.load(std::memory_order_acquire);
        if (head == tail)
            return false;
        Header h;
        Read(tail, &h, kHeader);
        out.resize(h.size);
        Read(tail + kHeader, out.data(), h.size);
        tail_.store(tail + kHeader + h.size, std::memory_order_release);
        event.size = h.size;
        event.seconds = h.seconds;
        event.gapBefore = h.gap != 0;
        return true;
    }

    // Consumer side, for a realtime consumer that must not allocate: the size of the next
    // event (nothing when the ring is empty), then PopTo to take it into memory of its own.
    std::optional<std::size_t> NextSize() const noexcept {
        const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        if (head_.load(std::memory_order_acquire) == tail)
            return std::nullopt;
        Header h;
        Read(tail, &h, kHeader);
        return h.size;
    }
    // Takes the next event into `out`, which holds NextSize() bytes.
    void PopTo(std::uint8_t* out) noexcept {
        const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        Header h;
        Read(tail, &h, kHeader);
        Read(tail + kHeader, out, h.size);
        tail_.store(tail + kHeader + h.size, std::memory_order_release);
    }

    bool Empty() const noexcept {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
    }

    // Bytes were lost after the last event pushed. Read it only once the producer has stopped
    // (its thread joined), as the consumer does when the input has closed.
    bool TrailingGap() const noexcept { return gapPending_; }

    // Bytes lost because the ring was full, since it was made; any thread may read it.
    std::uint64_t Lost() const noexcept { return lost_.load(std::memory_order_relaxed); }

private:
    struct Header {
        std::uint32_t size = 0;
        std::uint32_t gap = 0;
        double seconds = 0;
    };
    static constexpr std::size_t kHeader = sizeof(Header);

    void Lose(std::size_t size) noexcept {
        lost_.fetch_add(size, std::memory_order_relaxed);
        gapPending_ = true;
    }

    void Write(std::uint64_t at, const void* from, std::size_t size) noexcept {
        const std::size_t start = static_cast<std::size_t>(at % capacity_);
        const std::size_t first = size < capacity_ - start ? size : capacity_ - start;
        std::memcpy(data_.get() + start, from, first);
        std::memcpy(data_.get(), static_cast<const std::uint8_t*>(from) + first, size - first);
    }

    void Read(std::uint64_t at, void* to, std::size_t size) const noexcept {
        const std::size_t start = static_cast<std::size_t>(at % capacity_);
        const std::size_t first = size < capacity_ - start ? size : capacity_ - start;
        std::memcpy(to, data_.get() + start, first);
        std::memcpy(static_cast<std::uint8_t*>(to) + first, data_.get(), size - first);
    }

    const std::size_t capacity_;
    std::unique_ptr<std::uint8_t[]> data_;
    alignas(64) std::atomic<std::uint64_t> head_{0}; // written by the producer
    alignas(64) std::atomic<std::uint64_t> tail_{0}; // written by the consumer
    std::atomic<std::uint64_t> lost_{0};
    bool gapPending_ = false; // the producer's own
};

} // namespace kavrel::midi
