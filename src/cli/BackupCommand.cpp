#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/Platform.h"
#include "cli/Ports.h"
#include "cli/Requests.h"
#include "dump/Dump.h"
#include "dump/Recognise.h"
#include "midi/Receiver.h"
#include "midi/Sender.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

namespace kavrel::cli {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

Clock::duration Seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

std::string FileName(std::size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "%03zu.syx", index + 1);
    return name;
}

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Roland handshake commands: the instrument sends DAT, EOD, ERR or RJC; we answer ACK.
constexpr std::uint8_t kDat = 0x42, kAck = 0x43, kEod = 0x45, kErr = 0x4E, kRjc = 0x4F;

// What one attempt at a request brought.
struct Attempt {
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

struct Verdict {
    std::size_t requests = 0;
    std::size_t answered = 0;
    std::size_t skipped = 0; // complete already (--resume)
    std::uint64_t messages = 0;
    std::uint64_t bytes = 0;
    std::size_t bad = 0;     // requests whose replies stayed bad
    std::size_t missing = 0; // requests whose replies stayed absent or short
};

// backup --to PORT --from PORT REQUESTS-FILE: every request of the file sent, its replies
// checked and kept, one file per request and one for all.
class BackupCommand : public Command {
public:
    void Declare(CLI::App& app, Context& ctx) override {
        app.add_option("--to", to_, "The port to send the requests to")
            ->type_name("PORT")
            ->required();
        app.add_option("--from", from_, "The port the replies come from")
            ->type_name("PORT")
            ->required();
        app.add_option("--output,-o", dir_, "Write the replies into folder DIR (backup)")
            ->type_name("DIR");
        app.add_flag("--resume", resume_, "Skip the requests whose file is complete already");
        app.add_flag("--force", force_, "Replace the files of an earlier backup in DIR");
        app.add_option("--retries", retries_, "Send a request again N times at most (2)")
            ->type_name("N")
            ->check(CLI::Range(0, 100));
        app.add_option("--timeout", timeout_, "Wait S seconds for a request's first reply (2)")
            ->type_name("S")
            ->check(CLI::NonNegativeNumber);
        app.add_option("--idle", idle_, "A request's replies end after S seconds without one (0.3)")
            ->type_name("S")
            ->check(CLI::NonNegativeNumber);
        app.add_option("--handshake", handshake_, "Transfer protocol: roland (ACK each DAT)")
            ->type_name("KIND")
            ->check(CLI::IsMember({"none", "roland"}));
        app.add_option("--api", ctx.api, "MIDI system: " + midi::CompiledApiNames())
            ->type_name("API");
        app.add_option("REQUESTS-FILE", file_, "Requests in hex, one per line")
            ->type_name("")
            ->required();
    }

    int Execute(Context& ctx) override {
        std::ifstream in(fs::u8path(file_), std::ios::binary);
        if (!in)
            throw ReadError{file_, std::strerror(errno)};
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad())
            throw ReadError{file_, std::strerror(errno)};
        const std::vector<PlannedRequest> requests = ParseRequestsFile(text.str(), file_);
        roland_ = handshake_ == "roland";

        auto backend = OpenMidi(ctx);
        if (!backend)
            return ReportMidiError(ctx, backend.error());
        platform::StopRequests stop;
        // The input first: a reply may come back before the send returns.
        auto receiver = midi::Receiver::Open(*backend.value(), from_, false);
        if (!receiver)
            return ReportMidiError(ctx, receiver.error());
        auto output = backend.value()->OpenOutput(to_);
        if (!output)
            return ReportMidiError(ctx, output.error());
        PrepareFolder(requests.size());

        const fs::path all = Folder() / "all.syx";
        allFile_ = std::make_unique<SyxFile>(all.u8string(), Existing::Replace);
        Verdict verdict;
        verdict.requests = requests.size();
        std::optional<midi::Error> failed;
        for (std::size_t i = 0; i < requests.size() && !failed && !platform::StopRequests::Raised();
             ++i)
            failed = RunRequest(ctx, i, requests[i], *receiver.value(), *output.value(), verdict);
        receiver.value()->Close();
        allFile_.reset();
        Rebuild(all, requests.size());
        PrintVerdict(ctx, verdict);
        if (failed)
            return ReportMidiError(ctx, *failed);
        if (platform::StopRequests::Raised())
            return kExitFailed;
        return verdict.bad + verdict.missing > 0 ? kExitFailed : kExitOk;
    }

private:
    // Makes DIR; the files of an earlier backup there are kept for --resume, replaced with
    // --force and refused otherwise.
    void PrepareFolder(std::size_t count) {
        std::error_code ec;
        fs::create_directories(Folder(), ec);
        if (ec)
            throw WriteError{dir_, ec.message()};
        if (resume_ || force_)
            return;
        for (std::size_t i = 0; i < count; ++i) {
            if (fs::exists(Folder() / FileName(i)))
                throw UsageError{"'" + (Folder() / FileName(i)).u8string() +
                                 "' exists; use --resume to go on with that backup or --force "
                                 "to replace it"};
        }
    }

    // all.syx holds each request's file in order at the end, whatever was retried or resumed;
    // until then the replies were appended to it as they came.
    void Rebuild(const fs::path& all, std::size_t count) {
        std::error_code ec;
        fs::remove(all, ec);
        SyxFile out(all.u8string(), Existing::Replace);
        for (std::size_t i = 0; i < count; ++i) {
            const fs::path one = Folder() / FileName(i);
            if (!fs::exists(one))
                continue;
            const auto bytes = ReadAll(one);
            out.Append(bytes.data(), bytes.size());
        }
    }

    std::optional<midi::Error> RunRequest(Context& ctx, std::size_t index,
                                          const PlannedRequest& request, midi::Receiver& receiver,
                                          midi::Output& output, Verdict& verdict) {
        const fs::path path = Folder() / FileName(index);
        const std::size_t wanted = request.expect.value_or(1);
        if (resume_ && fs::exists(path)) {
            const auto bytes = ReadAll(path);
            const Held held = Inspect(bytes);
            if (held.clean && held.messages >= wanted) {
                ++verdict.skipped;
                ++verdict.answered;
                verdict.messages += held.messages;
                verdict.bytes += bytes.size();
                Line(ctx, index, request, "complete already (" + Count(held.messages) + ")");
                return std::nullopt;
            }
        }
        if (request.waitBefore.count() > 0 &&
            !midi::WaitUntil(Clock::now() + request.waitBefore, &platform::StopRequests::Flag()))
            return std::nullopt;
        Attempt attempt;
        for (int tries = 0; tries <= retries_ && !platform::StopRequests::Raised(); ++tries) {
            attempt = Try(request, path, receiver, output);
            if (attempt.error)
                return attempt.error;
            if (Good(attempt, wanted))
                break;
        }
        verdict.messages += attempt.messages;
        verdict.bytes += attempt.bytes;
        const std::string got =
            Count(attempt.messages) + ", " + std::to_string(attempt.bytes) + " bytes";
        if (Good(attempt, wanted)) {
            ++verdict.answered;
            Line(ctx, index, request, got + ", ok");
        } else if (attempt.bad > 0 || !attempt.refused.empty()) {
            ++verdict.bad;
            Line(ctx, index, request,
                 got + ", " +
                     (attempt.refused.empty() ? std::to_string(attempt.bad) + " bad"
                                              : attempt.refused) +
                     " after " + Count(retries_ + 1, "try", "tries"));
        } else {
            ++verdict.missing;
            Line(ctx, index, request,
                 got + ", missing: " + Count(wanted, "message") + " expected, after " +
                     Count(retries_ + 1, "try", "tries"));
        }
        return std::nullopt;
    }

    bool Good(const Attempt& a, std::size_t wanted) const {
        if (a.bad > 0 || !a.refused.empty() || a.messages < wanted)
            return false;
        return !roland_ || a.ended;
    }

    // Sends the request once and takes its replies, each checked and appended at once to its
    // file (begun anew) and to all.syx.
    Attempt Try(const PlannedRequest& request, const fs::path& path, midi::Receiver& receiver,
                midi::Output& output) {
        Attempt attempt;
        while (receiver.Next(Clock::now())) {
        } // late replies to an earlier try
        std::error_code ec;
        fs::remove(path, ec); // a try that brings nothing leaves no file
        SyxFile file(path.u8string(), Existing::Replace);
        midi::SendOptions send;
        send.delay = std::chrono::milliseconds(0);
        if (auto error = Send(output, request.bytes)) {
            attempt.error = error;
            return attempt;
        }
        const auto start = Clock::now();
        auto last = start;
        for (;;) {
            if (platform::StopRequests::Raised())
                break;
            const auto until = attempt.messages == 0 && !attempt.ended ? start + Seconds(timeout_)
                                                                       : last + Seconds(idle_);
            auto m = receiver.Next(std::min(until, Clock::now() + std::chrono::milliseconds(200)));
            if (!m) {
                if (Clock::now() >= until && receiver.OpenBytes() == 0)
                    break;
                if (!receiver.Alive()) {
                    attempt.error = midi::Error{midi::ErrorKind::Vanished,
                                                "port '" + receiver.name() + "' went away"};
                    break;
                }
                continue;
            }
            last = Clock::now();
            if (roland_ && Handshake(*m, request.bytes, output, attempt))
                break;
            if (roland_ && IsHandshakeControl(m->bytes))
                continue;
            file.Append(m->bytes.data(), m->bytes.size());
            allFile_->Append(m->bytes.data(), m->bytes.size());
            ++attempt.messages;
            attempt.bytes += m->bytes.size();
            const auto status =
                dump::Recognise(m->bytes.data(), m->bytes.size(), m->terminated).status;
            const bool bad = status == dump::Status::Bad || status == dump::Status::Unterminated;
            if (bad)
                ++attempt.bad;
            if (roland_) {
                // A DAT answered with ACK asks for the next one; a bad one stops the transfer.
                if (auto error = Send(output, Reply(request.bytes, bad ? kRjc : kAck))) {
                    attempt.error = error;
                    break;
                }
                if (bad)
                    break;
                continue;
            }
            if (request.expect && attempt.messages >= *request.expect)
                break;
        }
        return attempt;
    }

    // An EOD, ERR or RJC from the instrument: answers EOD with ACK; true when the transfer
    // is over.
    bool Handshake(const midi::Received& m, const std::vector<std::uint8_t>& request,
                   midi::Output& output, Attempt& attempt) {
        const auto command = Command(m.bytes);
        if (!command || *command == kDat)
            return false;
        if (*command == kEod) {
            attempt.ended = true;
            if (auto error = Send(output, Reply(request, kAck)))
                attempt.error = error;
            return true;
        }
        if (*command == kErr || *command == kRjc) {
            attempt.refused =
                *command == kErr ? "ERR from the instrument" : "RJC from the instrument";
            return true;
        }
        return false;
    }

    static bool IsHandshakeControl(const std::vector<std::uint8_t>& m) {
        const auto command = Command(m);
        return command && *command != kDat;
    }

    // The command byte of a Roland handshake message: F0 41 dev model... cmd; the model is
    // any leading 00 bytes and one more.
    static std::optional<std::uint8_t> Command(const std::vector<std::uint8_t>& m) {
        if (m.size() < 6 || m[1] != 0x41)
            return std::nullopt;
        std::size_t at = 3;
        while (at < m.size() && m[at] == 0)
            ++at;
        ++at;
        if (at >= m.size() - 1)
            return std::nullopt;
        const std::uint8_t c = m[at];
        if (c == kDat || c == kAck || c == kEod || c == kErr || c == kRjc)
            return c;
        return std::nullopt;
    }

    // F0 41 dev model cmd F7 with the request's device and model.
    static std::vector<std::uint8_t> Reply(const std::vector<std::uint8_t>& request,
                                           std::uint8_t command) {
        std::size_t at = 3;
        while (at < request.size() && request[at] == 0)
            ++at;
        std::vector<std::uint8_t> m(request.begin(),
                                    request.begin() + static_cast<std::ptrdiff_t>(at + 1));
        m.push_back(command);
        m.push_back(0xF7);
        return m;
    }

    static std::optional<midi::Error> Send(midi::Output& output,
                                           const std::vector<std::uint8_t>& bytes) {
        midi::SendOptions send;
        send.delay = std::chrono::milliseconds(0);
        return midi::SendMessages(output, {midi::OutMessage{bytes.data(), bytes.size()}}, send)
            .error;
    }

    static std::string Count(std::size_t n, const char* one = "message",
                             const char* many = nullptr) {
        return std::to_string(n) + " " +
               (n == 1 ? std::string(one)
                : many ? std::string(many)
                       : std::string(one) + "s");
    }

    void Line(Context& ctx, std::size_t index, const PlannedRequest& request,
              const std::string& what) const {
        const std::string file = (Folder() / FileName(index)).u8string();
        if (ctx.json) {
            ctx.out << "{\"request\":" << index + 1 << ",\"line\":" << request.line
                    << ",\"file\":" << JsonString(file) << ",\"result\":" << JsonString(what)
                    << "}\n";
        } else {
            ctx.out << TerminalSafe(FileName(index) + " (line " + std::to_string(request.line) +
                                    "): " + what)
                    << '\n';
        }
        ctx.out.flush();
    }

    void PrintVerdict(Context& ctx, const Verdict& v) const {
        if (ctx.json) {
            ctx.out << "{\"verdict\":{\"requests\":" << v.requests << ",\"answered\":" << v.answered
                    << ",\"skipped\":" << v.skipped << ",\"messages\":" << v.messages
                    << ",\"bytes\":" << v.bytes << ",\"bad\":" << v.bad
                    << ",\"missing\":" << v.missing << ",\"folder\":" << JsonString(dir_) << "}}\n";
        } else {
            ctx.out << "backup: " << v.answered << " of " << v.requests << " requests answered";
            if (v.skipped > 0)
                ctx.out << " (" << v.skipped << " complete already)";
            ctx.out << ", " << v.messages << " messages, " << v.bytes << " bytes, " << v.bad
                    << " bad, " << v.missing << " missing, in " << TerminalSafe(dir_) << '\n';
        }
        ctx.out.flush();
    }

    std::string to_;
    std::string from_;
    // DIR as a path: names are UTF-8 here, whatever the system's own code page is.
    fs::path Folder() const { return fs::u8path(dir_); }

    std::string dir_ = "backup";
    std::string file_;
    std::string handshake_ = "none";
    bool roland_ = false;
    bool resume_ = false;
    bool force_ = false;
    int retries_ = 2;
    double timeout_ = 2.0;
    double idle_ = 0.3;
    std::unique_ptr<SyxFile> allFile_;
};

} // namespace

std::unique_ptr<Command> MakeBackupCommand() {
    return std::make_unique<BackupCommand>();
}

} // namespace kavrel::cli
