#include "midi/Sender.h"

#include "midi/Platform.h"

#include <algorithm>
#include <string>
#include <thread>

namespace kavrel::midi {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kCancelSlice = std::chrono::milliseconds(10);
constexpr auto kAliveEvery = std::chrono::milliseconds(250);
// Unpaced pieces: small enough that a cancel lands within a few ms on any system.
constexpr std::size_t kUnpacedPiece = 4096;

bool Cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

Error Gone(const Output& output, std::size_t sent, std::size_t total) {
    return Error{ErrorKind::Vanished,
                 "port '" + output.name() + "' went away after " + std::to_string(sent) + " of " +
                     std::to_string(total) +
                     (total == 1 ? " message was sent" : " messages were sent")};
}

Clock::duration Seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// A system that hands events over once a period (JACK) still holds the last ones: two periods
// after the last deadline before the caller may close the output, so that what was counted
// as sent has gone.
void Drain(const Output& output, Clock::time_point next) {
    const auto granularity = output.traits().granularity;
    if (granularity.count() > 0)
        std::this_thread::sleep_until(std::max(next, Clock::now()) + 2 * granularity);
}

} // namespace

bool WaitUntil(Clock::time_point deadline, const std::atomic<bool>* cancel) {
    for (;;) {
        if (Cancelled(cancel))
            return false;
        const auto now = Clock::now();
        if (now >= deadline)
            return true;
        std::this_thread::sleep_until(std::min<Clock::time_point>(deadline, now + kCancelSlice));
    }
}

SendPlan PlanSending(const OutputTraits& traits, const SendOptions& options) {
    SendPlan plan;
    plan.rate = options.rate;
    if (traits.bytesPerSecond > 0 && (plan.rate == 0 || plan.rate > traits.bytesPerSecond))
        plan.rate = traits.bytesPerSecond;
    if (traits.pieces) {
        // About fifty pieces a second when paced: a steady flow, and a cancel lands quickly.
        const std::size_t paced =
            plan.rate > 0 ? std::max<std::size_t>(plan.rate / 50, 1) : kUnpacedPiece;
        plan.piece = std::max<std::size_t>(std::min(traits.maxEvent, paced), 1);
    } else {
        plan.piece = SIZE_MAX;
    }
    plan.delay = options.delay;
    if (plan.delay.count() > 0 && plan.delay < traits.granularity)
        plan.delay = traits.granularity;
    return plan;
}

std::chrono::duration<double> SendingTime(std::uint64_t bytes, std::size_t messages,
                                          const SendPlan& plan) {
    double seconds =
        plan.rate > 0 ? static_cast<double>(bytes) / static_cast<double>(plan.rate) : 0.0;
    if (messages > 1)
        seconds +=
            static_cast<double>(messages - 1) * std::chrono::duration<double>(plan.delay).count();
    return std::chrono::duration<double>(seconds);
}

std::optional<std::size_t> ParseRate(std::string_view text) {
    if (text == "din" || text == "DIN")
        return kCableRate;
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    std::size_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (n < 1 || n > 100000000)
        return std::nullopt;
    return n;
}

SendResult SendMessages(Output& output, const std::vector<OutMessage>& messages,
                        const SendOptions& options,
                        const std::function<void(std::size_t index)>& sent) {
    SendResult result;
    const FineTimer timer; // the pauses and the pace to the millisecond
    const SendPlan plan = PlanSending(output.traits(), options);
    if (!output.Alive()) {
        result.error = Gone(output, 0, messages.size());
        return result;
    }
    auto asked = Clock::now();
    auto next = asked; // when the next piece may go
    // The deadline moves on by what was sent at the rate, from now when the last wake-up was
    // late: no burst to catch up.
    auto paced = [&](std::size_t bytes) {
        if (plan.rate > 0)
            next = std::max(next, Clock::now()) +
                   Seconds(static_cast<double>(bytes) / static_cast<double>(plan.rate));
    };
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (!WaitUntil(next, options.cancel)) {
            result.cancelled = true;
            return result;
        }
        if (Clock::now() - asked >= kAliveEvery) {
            asked = Clock::now();
            if (!output.Alive()) {
                result.error = Gone(output, i, messages.size());
                return result;
            }
        }
        const OutMessage& m = messages[i];
        for (std::size_t at = 0; at < m.size;) {
            if (at > 0 && !WaitUntil(next, options.cancel)) {
                result.partial = at;
                result.cancelled = true;
                Drain(output, next);
                return result;
            }
            const std::size_t n = std::min(plan.piece, m.size - at);
            if (auto error = output.Send(m.data + at, n)) {
                result.partial = at;
                result.error = std::move(error);
                return result;
            }
            at += n;
            paced(n);
        }
        ++result.messages;
        result.bytes += m.size;
        if (sent)
            sent(i);
        if (i + 1 < messages.size())
            next = std::max(next, Clock::now()) + plan.delay;
    }
    // Every message went: a port that goes away now has taken them all, no error.
    if (!messages.empty())
        Drain(output, next);
    return result;
}

} // namespace kavrel::midi
