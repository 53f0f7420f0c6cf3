/*
 * Runs a list of SysEx requests against an instrument, hands the replies to a writer and counts
 * how each request ended. Requests go out one at a time: each may be skipped because its kept
 * replies are complete, or is tried until a try is good or the retries run out. A try empties the
 * receiver, sends, then collects and checks replies until a count, a silence or a handshake
 * command ends it. In Roland mode it also answers each data message. A port error ends the whole
 * run, and a stop flag, if given, is polled throughout.
 */
#include "instrument/Backup.h"

#include "dump/Dump.h"
#include "dump/Recognise.h"
#include "midi/Sender.h"

#include <algorithm>
#include <cstdio>

namespace kavrel::instrument {

namespace {

using Clock = std::chrono::steady_clock;

// The cast is explicit because chrono does not implicitly convert fractional seconds to a clock's
// integer ticks; what is finer than a tick is cut off.
Clock::duration Seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// Roland handshake commands: the instrument sends DAT, EOD, ERR or RJC; we answer ACK.
constexpr std::uint8_t kDat = 0x42, kAck = 0x43, kEod = 0x45, kErr = 0x4E, kRjc = 0x4F;

// What one attempt at a request brought.
struct Attempt {
    // Counts every reply handed to the writer, bad ones included; handshake control messages are
    // not counted.
    std::size_t messages = 0;
    std::uint64_t bytes = 0;
    std::size_t bad = 0;              // bad or unterminated replies
    std::string refused;              // ERR or RJC from a handshake, in words
    bool ended = false;               // a handshake's EOD came
    std::optional<midi::Error> error; // the port failed
};

// What a file of replies already holds: messages, and whether every one checks out.
struct Held {
    std::size_t messages = 0;
    bool clean = true;
};

// Reads kept replies as raw SysEx and checks each one. Skipped bytes or a read error also make the
// result unclean. Empty input comes out clean with 0 messages, so the caller has to compare the
// count as well.
Held Inspect(const std::vector<std::uint8_t>& bytes) {
    Held held;
    dump::ReadOptions read;
    read.format = dump::Format::Raw;
    const auto stats = dump::ReadDump(
        bytes.data(), bytes.size(),
        [&](const dump::Message& m) {
            ++held.messages;
            const auto status = dump::Recognise(m.data, m.size, m.terminated).status;
            if (status == dump::Status::Bad || status == dump::Status::Unterminated)
                held.clean = false;
        },
        read);
    if (stats.error || stats.skipped > 0)
        held.clean = false;
    return held;
}

// The command byte of a Roland handshake message: F0 41 dev model... cmd; the model is any
// leading 00 bytes and one more.
std::optional<std::uint8_t> Command(const std::vector<std::uint8_t>& m) {
    // Six bytes is the shortest form: F0 41 dev model cmd F7.
    if (m.size() < 6 || m[1] != 0x41)
        return std::nullopt;
    std::size_t at = 3;
    while (at < m.size() && m[at] == 0)
        ++at;
    ++at;
    // The last byte is the end of the message and not a command, so the command has to sit before
    // it. In F0 41 10 00 00 16 43 F7 the zeros end at index 5, the command is at 6 and the last
    // index is 7, which gives ACK.
    if (at >= m.size() - 1)
        return std::nullopt;
    const std::uint8_t c = m[at];
    if (c == kDat || c == kAck || c == kEod || c == kErr || c == kRjc)
        return c;
    return std::nullopt;
}

bool IsHandshakeControl(const std::vector<std::uint8_t>& m) {
    const auto command = Command(m);
    return command && *command != kDat;
}

// F0 41 dev model cmd F7 with the request's device and model.
std::vector<std::uint8_t> Reply(const std::vector<std::uint8_t>& request, std::uint8_t command) {
    // Finds the end of the model the same way as Command, then copies up to and including it. A
    // request starting F0 41 10 00 00 16 answered with ACK gives F0 41 10 00 00 16 43 F7.
    std::size_t at = 3;
    while (at < request.size() && request[at] == 0)
        ++at;
    std::vector<std::uint8_t> m(request.begin(),
                                request.begin() + static_cast<std::ptrdiff_t>(at + 1));
    m.push_back(command);
    m.push_back(0xF7);
    return m;
}

std::optional<midi::Error> Send(midi::Output& output, const std::vector<std::uint8_t>& bytes) {
    midi::SendOptions send;
    send.delay = std::chrono::milliseconds(0);
    return midi::SendMessages(output, {midi::OutMessage{bytes.data(), bytes.size()}}, send).error;
}

// Carries out single requests for RunBackup. It keeps references to the caller's objects, so it
// must not outlive that call.
class Run {
public:
    Run(midi::Receiver& receiver, midi::Output& output, BackupWriter& writer,
        const BackupOptions& options, const std::atomic<bool>* stop)
        : receiver_(receiver), output_(output), writer_(writer), options_(options), stop_(stop) {}

    bool Stopped() const { return stop_ && stop_->load(); }

    // Returns the report for one request, or nothing when the port failed or the wait before it
    // did not complete; a port failure is also stored in the verdict, which ends the caller's
    // loop.
    std::optional<RequestReport> Request(std::size_t index, const PlannedRequest& request,
                                         BackupVerdict& verdict) {
        // Without an expected count, one message is enough.
        const std::size_t wanted = request.expect.value_or(1);
        if (options_.resume) {
            if (const auto bytes = writer_.Kept(index)) {
                const Held held = Inspect(*bytes);
                // Kept replies are checked again rather than taken as complete because they exist.
                // A skipped request counts as answered too, so the two totals overlap.
                if (held.clean && held.messages >= wanted) {
                    ++verdict.skipped;
                    ++verdict.answered;
                    verdict.messages += held.messages;
                    verdict.bytes += bytes->size();
                    return RequestReport{index, RequestEnd::Skipped,
                                         "complete already (" + Count(held.messages) + ")"};
                }
            }
        }
        if (request.waitBefore.count() > 0 &&
            !midi::WaitUntil(Clock::now() + request.waitBefore, stop_))
            return std::nullopt;
        Attempt attempt;
        // The first try is not a retry: retries = 2 allows up to three. Each try replaces the
        // previous result, so the totals below count only the last one.
        for (int tries = 0; tries <= options_.retries && !Stopped(); ++tries) {
            attempt = Try(index, request);
            if (attempt.error) {
                verdict.port = attempt.error;
                return std::nullopt;
            }
            if (Good(attempt, wanted))
                break;
        }
        verdict.messages += attempt.messages;
        verdict.bytes += attempt.bytes;
        const std::string got =
            Count(attempt.messages) + ", " + std::to_string(attempt.bytes) + " bytes";
        const std::string tries =
            Count(static_cast<std::size_t>(options_.retries) + 1, "try", "tries");
        if (Good(attempt, wanted)) {
            ++verdict.answered;
            return RequestReport{index, RequestEnd::Answered, got + ", ok"};
        }
        // Bad is tested before missing: one bad reply where three were expected is reported as
        // bad.
        if (attempt.bad > 0 || !attempt.refused.empty()) {
            ++verdict.bad;
            return RequestReport{index, RequestEnd::Bad,
                                 got + ", " +
                                     (attempt.refused.empty() ? std::to_string(attempt.bad) + " bad"
                                                              : attempt.refused) +
                                     " after " + tries};
        }
        ++verdict.missing;
        return RequestReport{index, RequestEnd::Missing,
                             got + ", missing: " + Count(wanted, "message") + " expected, after " +
                                 tries};
    }

private:
    // More messages than wanted are accepted. In Roland mode the count is not enough: the transfer
    // must also have been closed by an EOD.
    bool Good(const Attempt& a, std::size_t wanted) const {
        if (a.bad > 0 || !a.refused.empty() || a.messages < wanted)
            return false;
        return !options_.roland || a.ended;
    }

    // Sends the request once and takes its replies, each checked and handed to the writer at
    // once.
    Attempt Try(std::size_t index, const PlannedRequest& request) {
        Attempt attempt;
        // The queue is emptied before sending, as a leftover reply would otherwise be counted for
        // this try.
        while (receiver_.Next(Clock::now())) {
        } // late replies to an earlier try
        // From here on each return has to go through EndTry, including the one after a failed
        // send.
        writer_.BeginTry(index);
        if (auto error = Send(output_, request.bytes)) {
            attempt.error = error;
            writer_.EndTry();
            return attempt;
        }
        const auto start = Clock::now();
        auto last = start;
        for (;;) {
            if (Stopped())
                break;
            // The first reply may take the full timeout from the send; after that only the idle
            // time since the last arrival counts. With a timeout of 5 s and an idle time of 1 s, a
            // single reply at 4.8 s ends the try at about 5.8 s.
            const auto until = attempt.messages == 0 && !attempt.ended
                                   ? start + Seconds(options_.timeout)
                                   : last + Seconds(options_.idle);
            // Each wait is capped at 200 ms so that the stop flag and the state of the port are
            // looked at even during a long timeout.
            auto m = receiver_.Next(std::min(until, Clock::now() + std::chrono::milliseconds(200)));
            if (!m) {
                // A passed deadline ends the try only when no bytes of an unfinished message are
                // open.
                if (Clock::now() >= until && receiver_.OpenBytes() == 0)
                    break;
                if (!receiver_.Alive()) {
                    attempt.error = midi::Error{midi::ErrorKind::Vanished,
                                                "port '" + receiver_.name() + "' went away"};
                    break;
                }
                continue;
            }
            last = Clock::now();
            // Must come before Append, or an EOD, ERR or RJC would be stored among the replies.
            if (options_.roland && Handshake(*m, request.bytes, attempt))
                break;
            // What is left here is an ACK: it is not stored or counted, but it has already
            // restarted the idle time.
            if (options_.roland && IsHandshakeControl(m->bytes))
                continue;
            writer_.Append(m->bytes.data(), m->bytes.size());
            ++attempt.messages;
            attempt.bytes += m->bytes.size();
            const auto status =
                dump::Recognise(m->bytes.data(), m->bytes.size(), m->terminated).status;
            const bool bad = status == dump::Status::Bad || status == dump::Status::Unterminated;
            if (bad)
                ++attempt.bad;
            if (options_.roland) {
                // A DAT answered with ACK asks for the next one; a bad one stops the transfer.
                if (auto error = Send(output_, Reply(request.bytes, bad ? kRjc : kAck))) {
                    attempt.error = error;
                    break;
                }
                if (bad)
                    break;
                // Skips the count test below: in Roland mode the instrument's EOD ends the
                // transfer, not the number of messages.
                continue;
            }
            // Without an expected count the loop runs on until the idle time passes, since more
            // replies may follow.
            if (request.expect && attempt.messages >= *request.expect)
                break;
        }
        writer_.EndTry();
        return attempt;
    }

    // An EOD, ERR or RJC from the instrument: answers EOD with ACK; true when the transfer
    // is over.
    bool Handshake(const midi::Received& m, const std::vector<std::uint8_t>& request,
                   Attempt& attempt) {
        const auto command = Command(m.bytes);
        if (!command || *command == kDat)
            return false;
        if (*command == kEod) {
            attempt.ended = true;
            if (auto error = Send(output_, Reply(request, kAck)))
                attempt.error = error;
            // The transfer is over even if the ACK could not be sent; Request looks at the error
            // before it judges the try.
            return true;
        }
        if (*command == kErr || *command == kRjc) {
            attempt.refused =
                *command == kErr ? "ERR from the instrument" : "RJC from the instrument";
            return true;
        }
        return false;
    }

    midi::Receiver& receiver_;
    midi::Output& output_;
    BackupWriter& writer_;
    const BackupOptions& options_;
    const std::atomic<bool>* stop_;
};

} // namespace

// Takes a zero-based index: 0 gives "001.syx". Three digits is a minimum width, so 999 gives
// "1000.syx".
std::string BackupFileName(std::size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "%03zu.syx", index + 1);
    return name;
}

// A null plural means the singular plus "s"; words that do not follow this pass their own, as in
// Count(3, "try", "tries"), "3 tries".
std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " +
           (n == 1 ? std::string(one)
            : many ? std::string(many)
                   : std::string(one) + "s");
}

BackupVerdict RunBackup(const std::vector<PlannedRequest>& requests, midi::Receiver& receiver,
                        midi::Output& output, BackupWriter& writer, const BackupOptions& options,
                        const std::function<void(const RequestReport&)>& report,
                        const std::atomic<bool>* stop) {
    BackupVerdict verdict;
    verdict.requests = requests.size();
    Run run(receiver, output, writer, options, stop);
    // The port and the stop flag are tested before each request, so after either one no further
    // request is sent.
    for (std::size_t i = 0; i < requests.size() && !verdict.port && !run.Stopped(); ++i) {
        // A request that ended without a result is not reported, and an empty report function is
        // allowed.
        if (auto done = run.Request(i, requests[i], verdict); done && report)
            report(*done);
    }
    verdict.stopped = run.Stopped();
    return verdict;
}

} // namespace kavrel::instrument
