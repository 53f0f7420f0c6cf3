#pragma once

#include <chrono>
#include <memory>
#include <optional>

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

// While one lives, sleeping threads wake to the millisecond: Windows otherwise rounds every
// sleep up to its timer tick of about 15.6 ms, and paced sending would crawl. Nothing elsewhere.
class FineTimer {
public:
    FineTimer();
    ~FineTimer();
    FineTimer(const FineTimer&) = delete;
    FineTimer& operator=(const FineTimer&) = delete;

private:
    [[maybe_unused]] bool set_ = false; // used on Windows only
};

// How many MIDI devices the Windows multimedia system has for input or for output; nothing
// elsewhere. RtMidi prints a warning on standard error when it opens that system with none, so
// the backend asks here first.
std::optional<unsigned> WindowsDeviceCount(bool input);

} // namespace kavrel::midi
