#pragma once

#include <chrono>
#include <memory>

// What the MIDI layer needs from the operating system, with the POSIX, macOS and Windows
// halves side by side in Platform.cpp.
namespace kavrel::midi {

// Wakes a thread that waits for events. Signal() may be called from any thread, a realtime
// one included: it is a semaphore post, which never blocks.
class Wakeup {
public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    void Signal() noexcept;
    // Returns when signalled or at `deadline`, whichever comes first; every Signal() since
    // the last wait ends one wait at once.
    void WaitUntil(std::chrono::steady_clock::time_point deadline) noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kavrel::midi
