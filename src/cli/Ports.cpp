#include "cli/Ports.h"

#include "cli/DumpFiles.h"
#include "cli/Output.h"
#include "cli/Platform.h"
#include "dump/Dump.h"

#include "midi/Sender.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>

namespace kavrel::cli {

namespace {

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

} // namespace

midi::Result<std::unique_ptr<midi::Backend>> OpenMidi(Context& ctx) {
    midi::Api requested = midi::Api::Default;
    if (!ctx.api.empty()) {
        const auto api = midi::ParseApi(ctx.api);
        if (!api)
            throw UsageError{"unknown MIDI system '" + ctx.api + "' for --api (this build has " +
                             midi::CompiledApiNames() + ")"};
        requested = *api;
    }
    auto api = midi::ChooseApi(requested);
    if (!api)
        throw UsageError{api.error().text};
    if (!ctx.openMidi)
        return midi::Error{midi::ErrorKind::NoSystem, "no MIDI system in this program"};
    return ctx.openMidi(api.value());
}

int ReportMidiError(Context& ctx, const midi::Error& error) {
    if (!ctx.outAbandoned)
        ctx.out.flush();
    std::string text = error.text;
    if (error.kind == midi::ErrorKind::NoSystem && midi::CompiledApis().size() > 1)
        text += "; --api chooses another system (this build has " + midi::CompiledApiNames() + ")";
    ctx.err << "kavrel-cli: " << TerminalSafe(text) << '\n';
    ctx.err.flush();
    return kExitError;
}

std::uint64_t WholeNumber(const char* option, const std::string& text, std::uint64_t min,
                          std::uint64_t max) {
    std::uint64_t n = 0;
    bool ok = !text.empty() && text.size() <= 20;
    for (const char c : text) {
        if (!ok)
            break;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        ok = c >= '0' && c <= '9' && n <= (UINT64_MAX - digit) / 10;
        n = n * 10 + digit;
    }
    if (ok && n >= min && n <= max)
        return n;
    std::string range = max == UINT64_MAX
                            ? "from " + std::to_string(min) + " up"
                            : "from " + std::to_string(min) + " to " + std::to_string(max);
    throw UsageError{std::string(option) + " needs a whole number " + range + ", not '" + text +
                     "'"};
}

double SecondsOption(const char* option, const std::string& text) {
    // Digits with one point at most: no sign, exponent, "inf" or "nan".
    bool ok = !text.empty() && text.size() <= 12 && text != ".";
    int points = 0;
    for (const char c : text) {
        if (c == '.')
            ++points;
        else if (c < '0' || c > '9')
            ok = false;
    }
    if (ok && points <= 1)
        return std::strtod(text.c_str(), nullptr);
    throw UsageError{std::string(option) + " needs seconds (0 or more, such as 2 or 0.5), not '" +
                     text + "'"};
}

std::size_t RateOption(const std::string& text) {
    if (text.empty())
        return 0;
    if (const auto rate = midi::ParseRate(text))
        return *rate;
    throw UsageError{"--rate needs bytes a second (1 to 100000000) or din (3125, a MIDI cable), "
                     "not '" +
                     text + "'"};
}

namespace {

UsageError Exists(const std::string& path) {
    return UsageError{"'" + path + "' exists; use --append to add to it or --force to replace it"};
}

} // namespace

void SyxFile::Check(const std::string& path, Existing existing) {
    if (existing != Existing::Refuse)
        return;
    platform::FileInfo info;
    if (platform::Describe(path, info) && info.kind != platform::Kind::Missing)
        throw Exists(path);
}

SyxFile::SyxFile(const std::string& path, Existing existing) : path_(path) {
    fd_ = platform::CreateNew(path);
    if (fd_ >= 0) {
        created_ = true;
        return;
    }
    if (errno != EEXIST)
        throw WriteError{path, std::strerror(errno)};
    if (existing == Existing::Refuse)
        throw Exists(path);
    // Replace: emptied only when the first message comes, so that a start that fails, or a
    // receive that gets nothing, leaves the file as it was.
    fd_ = platform::OpenExisting(path, existing == Existing::Append);
    if (fd_ < 0)
        throw WriteError{path, std::strerror(errno)};
    truncate_ = existing == Existing::Replace;
}

SyxFile::~SyxFile() {
    if (fd_ >= 0)
        platform::Close(fd_);
    if (created_ && written_ == 0)
        platform::Remove(path_);
}

void SyxFile::Append(const std::uint8_t* data, std::size_t size) {
    if (truncate_) {
        truncate_ = false;
        // A device or FIFO cannot be emptied: it is written straight on.
        platform::Empty(fd_);
    }
    while (size > 0) {
        const long long n = platform::WriteSome(fd_, reinterpret_cast<const char*>(data), size);
        if (n < 0)
            throw WriteError{path_, std::strerror(errno)};
        data += n;
        size -= static_cast<std::size_t>(n);
        written_ += static_cast<std::uint64_t>(n);
    }
}

namespace {

using Clock = std::chrono::steady_clock;

// What waits to be printed, at most: a blocked standard output holds no more memory than this.
constexpr std::size_t kPrintRoom = std::size_t{4} << 20;
// How long the printing may go on once a stop signal came.
constexpr auto kStopGrace = std::chrono::milliseconds(100);
// How long the receive loop waits at most before it looks at the signals again.
constexpr auto kPoll = std::chrono::milliseconds(50);
// How often the port is asked whether it is still there (it may list every port).
constexpr auto kAliveEvery = std::chrono::milliseconds(200);

// Prints texts on a thread of its own, in order, from a queue of at most kPrintRoom bytes.
// The caller never waits for the output, except for room in the queue when it asks to.
class Printer {
public:
    explicit Printer(std::ostream& out) : state_(std::make_shared<State>()) {
        state_->out = &out;
        thread_ = std::thread([state = state_] { Print(*state); });
    }
    ~Printer() {
        if (thread_.joinable())
            Finish(nullptr);
    }
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // Queues the text of one message. When the queue is full it is dropped and counted if
    // `mayDrop`; else this waits for room, or until `stop` is set.
    void Message(std::string text, bool mayDrop, const std::atomic<bool>* stop) {
        std::unique_lock<std::mutex> lock(state_->mutex);
        State& s = *state_;
        const auto fits = [&] { return s.bytes + text.size() <= kPrintRoom || s.bytes == 0; };
        if (!fits()) {
            if (mayDrop) {
                ++s.dropped;
                return;
            }
            while (!fits() && !s.failed && !(stop && stop->load()))
                s.changed.wait_for(lock, kPoll);
        }
        Push(s, std::move(text), true);
    }
    // Queues the summary: never dropped.
    void Summary(std::string text) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        Push(*state_, std::move(text), false);
    }
    // Writing to the output failed (a closed pipe).
    bool Failed() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->failed;
    }
    // Messages dropped because the queue was full.
    std::uint64_t dropped() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->dropped;
    }
    // Waits until everything queued is printed; true then. When `stop` is set (before or
    // while waiting) it waits kStopGrace at most: false when the output was still blocked.
    // The thread is then left to its write, and `unprinted` and `summaryUnprinted` say what
    // never reached the output.
    bool Finish(const std::atomic<bool>* stop) {
        std::unique_lock<std::mutex> lock(state_->mutex);
        State& s = *state_;
        s.closed = true;
        s.changed.notify_all();
        std::optional<Clock::time_point> until;
        while (s.pending > 0 || s.summaries > 0) {
            if (!until && stop && stop->load())
                until = Clock::now() + kStopGrace;
            if (until && Clock::now() >= *until) {
                s.abandoned = true;
                unprinted = s.pending;
                summaryUnprinted = s.summaries > 0;
                lock.unlock();
                thread_.detach(); // it keeps the state; it writes nothing more once it wakes
                return false;
            }
            s.changed.wait_for(lock, std::chrono::milliseconds(10));
        }
        lock.unlock();
        thread_.join();
        return true;
    }

    std::uint64_t unprinted = 0;
    bool summaryUnprinted = false;

private:
    struct Item {
        std::string text;
        bool message = false;
    };
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::ostream* out = nullptr;
        std::deque<Item> queue;
        std::size_t bytes = 0;     // of the texts queued or being written
        std::uint64_t pending = 0; // messages queued or being written
        std::uint64_t summaries = 0;
        std::uint64_t dropped = 0;
        bool closed = false;
        bool abandoned = false;
        bool failed = false;
    };

    static void Push(State& s, std::string text, bool message) {
        s.bytes += text.size();
        (message ? s.pending : s.summaries) += 1;
        s.queue.push_back(Item{std::move(text), message});
        s.changed.notify_all();
    }

    // The thread: writes what is queued, as much at once as there is, and flushes it.
    static void Print(State& s) {
        std::unique_lock<std::mutex> lock(s.mutex);
        std::vector<Item> batch;
        for (;;) {
            s.changed.wait(lock, [&] { return !s.queue.empty() || s.closed; });
            if (s.queue.empty())
                return;
            batch.assign(std::make_move_iterator(s.queue.begin()),
                         std::make_move_iterator(s.queue.end()));
            s.queue.clear();
            lock.unlock();
            std::size_t bytes = 0;
            std::uint64_t messages = 0;
            std::uint64_t summaries = 0;
            for (const Item& item : batch) {
                s.out->write(item.text.data(), static_cast<std::streamsize>(item.text.size()));
                bytes += item.text.size();
                (item.message ? messages : summaries) += 1;
            }
            s.out->flush(); // shown the moment it arrives
            lock.lock();
            if (s.abandoned)
                return; // the command has ended: its output is no longer ours
            if (!*s.out)
                s.failed = true;
            s.bytes -= bytes;
            s.pending -= messages;
            s.summaries -= summaries;
            s.changed.notify_all();
        }
    }

    std::shared_ptr<State> state_;
    std::thread thread_;
};

enum class End { Signal, Timeout, Idle, Count, Vanished, OutputFailed, FileFailed };

class Capture {
public:
    Capture(Context& ctx, midi::Receiver& receiver, const ReceiveLimits& limits, SyxFile* file)
        : ctx_(ctx), receiver_(receiver), limits_(limits), file_(file), printer_(ctx.out) {}

    int Run() {
        const auto start = Clock::now();
        auto asked = start;
        End end = End::Signal;
        for (;;) {
            if (platform::StopRequests::Raised())
                break;
            if (printer_.Failed()) {
                end = End::OutputFailed;
                break;
            }
            const auto now = Clock::now();
            auto until = now + kPoll;
            if (limits_.timeout) {
                const auto deadline = start + ToDuration(*limits_.timeout);
                if (now >= deadline) {
                    end = End::Timeout;
                    break;
                }
                until = std::min(until, deadline);
            }
            if (const auto idle = IdleDeadline()) {
                if (now >= *idle) {
                    end = End::Idle;
                    break;
                }
                until = std::min(until, *idle);
            }
            if (now - asked >= kAliveEvery) {
                asked = now;
                if (!receiver_.Alive()) {
                    end = End::Vanished;
                    break;
                }
            }
            if (auto message = receiver_.Next(until)) {
                if (!Handle(*message)) {
                    end = End::FileFailed;
                    break;
                }
                if (Full()) {
                    end = End::Count;
                    break;
                }
            }
        }
        // Whatever arrived before the stop is delivered, a message still open as unterminated.
        receiver_.Close();
        if (end != End::FileFailed) {
            while (auto message = receiver_.Next(Clock::now())) {
                if (!Handle(*message))
                    break;
            }
        }
        const midi::ReceiveCounts counts = receiver_.counts();
        summary_.skipped = counts.skipped + counts.dropped;
        summary_.realtime = counts.realtime;
        printer_.Summary(Block() + SummaryText(counts.lost));
        const bool printed = printer_.Finish(&platform::StopRequests::Flag());
        if (!printed)
            ctx_.outAbandoned = true;
        return Report(end, counts, printed);
    }

private:
    static Clock::duration ToDuration(double seconds) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    bool Full() const { return limits_.count && summary_.messages >= *limits_.count; }

    // When --idle ends receiving: its seconds after the last byte, once a byte came; for
    // request not while a message is open, nor before a cable could carry the bytes the
    // request announced.
    std::optional<Clock::time_point> IdleDeadline() const {
        if (!limits_.idle)
            return std::nullopt;
        const std::uint64_t bytes = receiver_.counts().bytes;
        if (bytes == 0 || (limits_.idleWaitsForOpen && receiver_.OpenBytes() > 0))
            return std::nullopt;
        double seconds = *limits_.idle;
        if (limits_.announced > bytes) {
            seconds = std::max(seconds, static_cast<double>(limits_.announced - bytes) /
                                            static_cast<double>(midi::kCableRate));
        }
        return receiver_.LastByte() + ToDuration(seconds);
    }

    // Appends the message to the file, checks it and queues it for printing. False when the
    // file could not be written (kept to be thrown once printing has ended).
    bool Handle(const midi::Received& received) {
        if (file_) {
            try {
                file_->Append(received.bytes.data(), received.bytes.size());
            } catch (const WriteError& e) {
                fileError_ = e;
                return false;
            }
        }
        dump::Recognise(received.bytes.data(), received.bytes.size(), received.terminated,
                        recognition_);
        summary_.Count(recognition_.status);
        if (received.terminated)
            ++complete_;
        if (limits_.onlyBad && recognition_.status != dump::Status::Bad &&
            recognition_.status != dump::Status::Unterminated)
            return true;
        dump::Message m;
        m.number = received.number;
        m.offset = received.offset;
        m.data = received.bytes.data();
        m.size = received.bytes.size();
        m.terminated = received.terminated;
        Record record = MessageRecord(ctx_.json, receiver_.name(), m, recognition_);
        if (const std::string why = Why(received); !why.empty()) {
            record.Remove("reason");
            record.Text("reason", why);
        }
        const std::string time = Seconds(received.seconds);
        record.Literal("time", time, time);
        std::ostringstream text;
        text << Block();
        record.Print(text, ctx_.json);
        printer_.Message(text.str(), file_ != nullptr, &platform::StopRequests::Flag());
        return true;
    }

    // Why a message ended before its F7, where the input knows.
    std::string Why(const midi::Received& received) const {
        std::string why;
        if (received.truncated)
            why = "cut at the limit of " + std::to_string(limits_.limit) + " bytes";
        if (received.lost) {
            if (!why.empty())
                why += "; ";
            why += "bytes were lost inside it (the input could not keep up)";
        }
        return why;
    }

    // Plain text separates messages and the summary with a blank line, as inspect does.
    std::string Block() {
        const bool first = !printed_;
        printed_ = true;
        return first || ctx_.json ? std::string() : std::string("\n");
    }

    std::string SummaryText(std::uint64_t lost) const {
        const dump::Summary& s = summary_;
        std::ostringstream out;
        if (ctx_.json) {
            out << "{\"file\":" << JsonString(receiver_.name())
                << ",\"summary\":{\"messages\":" << s.messages << ",\"ok\":" << s.ok
                << ",\"bad\":" << s.bad << ",\"none\":" << s.none << ",\"unknown\":" << s.unknown
                << ",\"unterminated\":" << s.unterminated << ",\"skipped\":" << s.skipped
                << ",\"realtime\":" << s.realtime << ",\"lost\":" << lost << "}}\n";
        } else {
            out << "summary: " << s.Text() << ", " << Counted(lost, "byte", "bytes") << " lost\n";
        }
        return out.str();
    }

    // The lines on standard error and the exit status.
    int Report(End end, const midi::ReceiveCounts& counts, bool printed) {
        std::ostream& err = ctx_.err;
        const std::string file = file_ ? " (every message is in " + file_->path() + ")" : "";
        if (!printed) {
            err << "kavrel-cli: standard output is blocked: "
                << Counted(printer_.unprinted, "message", "messages")
                << (printer_.summaryUnprinted ? " and the summary were" : " were") << " not printed"
                << TerminalSafe(file) << '\n';
        }
        if (const std::uint64_t dropped = printer_.dropped(); dropped > 0) {
            err << "kavrel-cli: standard output could not keep up: "
                << Counted(dropped, "message was", "messages were") << " not printed"
                << TerminalSafe(file) << '\n';
        }
        if (counts.other > 0) {
            err << "kavrel-cli: "
                << Counted(counts.other, "other MIDI message", "other MIDI messages")
                << " ignored\n";
        }
        if (counts.lost > 0) {
            err << "kavrel-cli: " << Counted(counts.lost, "byte was", "bytes were")
                << " lost: kavrel-cli could not take them in as fast as they came\n";
        }
        err.flush();
        if (end == End::FileFailed)
            throw *fileError_;
        if (end == End::Vanished) {
            return ReportMidiError(
                ctx_, midi::Error{midi::ErrorKind::Vanished,
                                  "port '" + receiver_.name() + "' went away; " +
                                      Counted(summary_.messages, "message was", "messages were") +
                                      " received"});
        }
        if (end == End::Timeout && complete_ == 0) {
            err << "kavrel-cli: no " << (counts.bytes > 0 ? "complete " : "")
                << "message arrived within " << Seconds(*limits_.timeout) << " seconds";
            if (counts.bytes > 0)
                err << "; " << Counted(counts.bytes, "byte", "bytes") << " came";
            err << '\n';
            err.flush();
            return kExitFailed;
        }
        return summary_.HasFaults() || counts.lost > 0 ? kExitFailed : kExitOk;
    }

    Context& ctx_;
    midi::Receiver& receiver_;
    const ReceiveLimits& limits_;
    SyxFile* file_;
    Printer printer_;
    dump::Summary summary_;
    dump::Recognition recognition_;
    std::uint64_t complete_ = 0; // messages that ended with F7
    bool printed_ = false;
    std::optional<WriteError> fileError_;
};

} // namespace

int ReceiveMessages(Context& ctx, midi::Receiver& receiver, const ReceiveLimits& limits,
                    SyxFile* file) {
    return Capture(ctx, receiver, limits, file).Run();
}

} // namespace kavrel::cli
