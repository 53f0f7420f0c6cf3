#include "cli/Ports.h"

#include "cli/DumpFiles.h"
#include "cli/Output.h"
#include "dump/Dump.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <unistd.h>

namespace kavrel::cli {

namespace {

std::atomic<bool> g_stop{false};

extern "C" void OnStopSignal(int) {
    g_stop.store(true);
}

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
    ctx.out.flush();
    std::string text = error.text;
    if (error.kind == midi::ErrorKind::NoSystem)
        text += "; --api chooses another system (this build has " + midi::CompiledApiNames() + ")";
    ctx.err << "kavrel-cli: " << TerminalSafe(text) << '\n';
    ctx.err.flush();
    return kExitError;
}

struct StopSignals::Saved {
    struct sigaction interrupt {};
    struct sigaction terminate {};
};

StopSignals::StopSignals() : saved_(std::make_unique<Saved>()) {
    g_stop.store(false);
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &saved_->interrupt);
    ::sigaction(SIGTERM, &action, &saved_->terminate);
}

StopSignals::~StopSignals() {
    ::sigaction(SIGINT, &saved_->interrupt, nullptr);
    ::sigaction(SIGTERM, &saved_->terminate, nullptr);
}

bool StopSignals::Raised() {
    return g_stop.load();
}

const std::atomic<bool>* StopSignals::Flag() {
    return &g_stop;
}

SyxFile::SyxFile(const std::string& path, bool replace) : path_(path) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
    fd_ = ::open(path.c_str(), flags, 0666);
    if (fd_ >= 0)
        return;
    if (errno == EEXIST)
        throw UsageError{"'" + path + "' exists; use --force to replace it"};
    throw WriteError{path, std::strerror(errno)};
}

SyxFile::~SyxFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

void SyxFile::Append(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw WriteError{path_, std::strerror(errno)};
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

namespace {

class Capture {
public:
    Capture(Context& ctx, midi::Receiver& receiver, const ReceiveLimits& limits, SyxFile* file)
        : ctx_(ctx), receiver_(receiver), limits_(limits), file_(file) {}

    int Run() {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        const auto poll = std::chrono::milliseconds(200);
        auto last = start;
        bool timedOut = false;
        bool vanished = false;
        for (;;) {
            if (StopSignals::Raised())
                break;
            auto until = Clock::now() + poll;
            if (limits_.timeout)
                until = std::min(until, start + ToDuration(*limits_.timeout));
            if (limits_.idle && summary_.messages > 0)
                until = std::min(until, last + ToDuration(*limits_.idle));
            if (auto message = receiver_.Next(until)) {
                Handle(*message);
                last = Clock::now();
                if (Full() || !ctx_.out)
                    break;
                continue;
            }
            const auto now = Clock::now();
            if (limits_.timeout && now >= start + ToDuration(*limits_.timeout)) {
                timedOut = true;
                break;
            }
            if (limits_.idle && summary_.messages > 0 && now >= last + ToDuration(*limits_.idle))
                break;
            if (!receiver_.Alive()) {
                vanished = true;
                break;
            }
        }
        receiver_.Close();
        if (!Full()) { // a message cut off by the stop joins as unterminated
            while (auto message = receiver_.Next(Clock::now()))
                Handle(*message);
        }
        const midi::ReceiveCounts counts = receiver_.counts();
        summary_.skipped = counts.skipped + counts.dropped;
        summary_.realtime = counts.realtime;
        StartBlock();
        PrintSummary(ctx_.out, ctx_.json, receiver_.name(), summary_);
        ctx_.out.flush();
        if (counts.other > 0) {
            ctx_.err << "kavrel-cli: " << counts.other << " other MIDI message"
                     << (counts.other == 1 ? "" : "s") << " ignored\n";
        }
        if (vanished) {
            return ReportMidiError(ctx_, midi::Error{midi::ErrorKind::Vanished,
                                                     "port '" + receiver_.name() + "' went away; " +
                                                         std::to_string(summary_.messages) +
                                                         " messages were received"});
        }
        if (timedOut && summary_.messages == 0) {
            ctx_.err << "kavrel-cli: no message arrived within " << Seconds(*limits_.timeout)
                     << " seconds\n";
            ctx_.err.flush();
            return kExitFailed;
        }
        return summary_.HasFaults() ? kExitFailed : kExitOk;
    }

private:
    static std::chrono::steady_clock::duration ToDuration(double seconds) {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds));
    }

    bool Full() const { return limits_.count && summary_.messages >= *limits_.count; }

    void Handle(const midi::Received& received) {
        if (file_)
            file_->Append(received.bytes.data(), received.bytes.size());
        dump::Recognise(received.bytes.data(), received.bytes.size(), received.terminated,
                        recognition_);
        summary_.Count(recognition_.status);
        if (limits_.onlyBad && recognition_.status != dump::Status::Bad &&
            recognition_.status != dump::Status::Unterminated)
            return;
        dump::Message m;
        m.number = received.number;
        m.offset = received.offset;
        m.data = received.bytes.data();
        m.size = received.bytes.size();
        m.terminated = received.terminated;
        Record record = MessageRecord(ctx_.json, receiver_.name(), m, recognition_);
        const std::string time = Seconds(received.seconds);
        record.Literal("time", time, time);
        StartBlock();
        record.Print(ctx_.out, ctx_.json);
        ctx_.out.flush(); // shown the moment it arrives
    }

    // Plain text separates messages and the summary with a blank line, as inspect does.
    void StartBlock() {
        if (printed_ && !ctx_.json)
            ctx_.out << '\n';
        printed_ = true;
    }

    Context& ctx_;
    midi::Receiver& receiver_;
    const ReceiveLimits& limits_;
    SyxFile* file_;
    dump::Summary summary_;
    dump::Recognition recognition_;
    bool printed_ = false;
};

} // namespace

int ReceiveMessages(Context& ctx, midi::Receiver& receiver, const ReceiveLimits& limits,
                    SyxFile* file) {
    return Capture(ctx, receiver, limits, file).Run();
}

} // namespace kavrel::cli
