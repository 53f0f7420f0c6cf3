/*
 * Sends a list of byte messages through an output port, one at a time, with a cancellable wait
 * after each. Before each message the loop checks the cancel flag and then the port, and it splits
 * the bytes into events the port can take. The result is filled in as the loop runs, so an early
 * return still reports what went out whole.
 */
#include "midi/Sender.h"

#include <algorithm>
#include <string>
#include <thread>

namespace kavrel::midi {

namespace {

bool Cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

Error Gone(const Output& output, std::size_t sent, std::size_t total) {
    return Error{ErrorKind::Vanished, "port '" + output.name() + "' went away after " +
                                          std::to_string(sent) + " of " + std::to_string(total) +
                                          " messages were sent"};
}

} // namespace

bool Pause(std::chrono::steady_clock::duration time, const std::atomic<bool>* cancel) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + time;
    // Long waits are cut up so that a cancel is noticed after about 5 ms, not at the end of the
    // delay.
    constexpr auto slice = std::chrono::milliseconds(5);
    for (;;) {
        if (Cancelled(cancel))
            return false;
        const auto now = Clock::now();
        if (now >= until)
            return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, slice));
    }
}

SendResult SendMessages(Output& output, const std::vector<OutMessage>& messages,
                        const SendOptions& options,
                        const std::function<void(std::size_t index)>& sent) {
    SendResult result;
    // At least 1, since a step of 0 would keep the loop below from advancing.
    const std::size_t step = std::max<std::size_t>(output.maxEvent(), 1);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (Cancelled(options.cancel)) {
            result.cancelled = true;
            return result;
        }
        if (!output.Alive()) {
            result.error = Gone(output, i, messages.size());
            return result;
        }
        const OutMessage& m = messages[i];
        // With step 256, 600 bytes go out as 256, 256 and 88.
        for (std::size_t at = 0; at < m.size; at += step) {
            if (auto error = output.Send(m.data + at, std::min(step, m.size - at))) {
                result.error = std::move(error);
                return result;
            }
        }
        ++result.messages;
        result.bytes += m.size;
        if (sent)
            sent(i);
        if (!Pause(options.delay, options.cancel)) {
            // A cancel during the pause after the last message cut nothing off, so it is not
            // reported.
            result.cancelled = i + 1 < messages.size();
            return result;
        }
    }
    if (!output.Alive())
        result.error = Gone(output, messages.size(), messages.size());
    return result;
}

} // namespace kavrel::midi
