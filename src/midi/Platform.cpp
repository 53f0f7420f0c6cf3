/*
 * Gives the MIDI layer a semaphore to sleep on with a deadline, a finer system timer and a device
 * count, each written per platform and chosen when compiling. In Wakeup one thread waits while
 * others post, and the semaphore's count remembers posts made before the wait begins. Each
 * WaitUntil turns the steady_clock deadline into the form its system call takes: a time span on
 * Windows and macOS, an absolute time elsewhere.
 */
#include "midi/Platform.h"

#include <algorithm>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <mmsystem.h>
#elif defined(__APPLE__)
#include <dispatch/dispatch.h>
#else
#include <cerrno>
#include <ctime>
#include <semaphore.h>
#endif

namespace kavrel::midi {

namespace {

using Clock = std::chrono::steady_clock;

// What is left until `deadline`, never negative.
Clock::duration Left(Clock::time_point deadline) {
    // A deadline already past gives a wait of zero, which still takes a signal that is pending.
    return std::max(deadline - Clock::now(), Clock::duration::zero());
}

} // namespace

#if defined(_WIN32)

struct Wakeup::Impl {
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
    ~Impl() {
        if (semaphore)
            CloseHandle(semaphore);
    }
};

void Wakeup::Signal() noexcept {
    ReleaseSemaphore(impl_->semaphore, 1, nullptr);
}

void Wakeup::WaitUntil(Clock::time_point deadline) noexcept {
    // Rounded up: 0.4 ms left would otherwise become a wait of 0, and a caller that loops until
    // the deadline would spin.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(Left(deadline)).count();
    // The cap stays below INFINITE, so a far deadline cannot become a wait without end.
    WaitForSingleObject(impl_->semaphore, static_cast<DWORD>(std::min<long long>(ms, 0x7FFFFFFE)));
}

#elif defined(__APPLE__)

struct Wakeup::Impl {
    // Starts at 0 because libdispatch aborts when a semaphore is released with a count below its
    // starting value.
    dispatch_semaphore_t semaphore = dispatch_semaphore_create(0);
    ~Impl() { dispatch_release(semaphore); }
};

void Wakeup::Signal() noexcept {
    dispatch_semaphore_signal(impl_->semaphore);
}

void Wakeup::WaitUntil(Clock::time_point deadline) noexcept {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Left(deadline)).count();
    dispatch_semaphore_wait(impl_->semaphore, dispatch_time(DISPATCH_TIME_NOW, ns));
}

#else

struct Wakeup::Impl {
    sem_t semaphore;
    Impl() { ::sem_init(&semaphore, 0, 0); }
    ~Impl() { ::sem_destroy(&semaphore); }
};

void Wakeup::Signal() noexcept {
    ::sem_post(&impl_->semaphore);
}

void Wakeup::WaitUntil(Clock::time_point deadline) noexcept {
    // The monotonic clock, as steady_clock is: a change of the system time moves no deadline.
    timespec at{};
    ::clock_gettime(CLOCK_MONOTONIC, &at);
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(Left(deadline)).count();
    at.tv_sec += static_cast<time_t>(left / 1000000000);
    at.tv_nsec += static_cast<long>(left % 1000000000);
    // Both parts are below one second, so one carry is enough: 5.8 s plus 1.5 s makes 6 s and
    // 1300000000 ns, then 7.3 s.
    if (at.tv_nsec >= 1000000000) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000;
    }
    // A signal handler may interrupt the wait. The deadline is absolute, so trying again does not
    // lengthen it.
    while (::sem_clockwait(&impl_->semaphore, CLOCK_MONOTONIC, &at) != 0 && errno == EINTR) {
    }
}

#endif

#if defined(_WIN32)
FineTimer::FineTimer() : set_(timeBeginPeriod(1) == TIMERR_NOERROR) {}

FineTimer::~FineTimer() {
    // Windows wants each successful timeBeginPeriod matched by one timeEndPeriod with the same
    // value.
    if (set_)
        timeEndPeriod(1);
}

std::optional<unsigned> WindowsDeviceCount(bool input) {
    return input ? midiInGetNumDevs() : midiOutGetNumDevs();
}
#else
FineTimer::FineTimer() = default;
FineTimer::~FineTimer() = default;

std::optional<unsigned> WindowsDeviceCount(bool) {
    return std::nullopt;
}
#endif

// Defined down here, as creating and deleting an Impl needs its full type.
Wakeup::Wakeup() : impl_(std::make_unique<Impl>()) {}
Wakeup::~Wakeup() = default;

} // namespace kavrel::midi
