/*
 * Sends each request of a requests file to a MIDI port and stores the replies in a folder, one
 * file per request plus all.syx. BackupCommand parses the file, opens the ports and passes both to
 * instrument::RunBackup, which hands the reply bytes to FolderWriter and reports each result
 * through a callback. The folder is checked before the writer is built, because the writer opens
 * all.syx for replacement. After the run the writer is closed, all.syx is rebuilt from the request
 * files, and the verdict decides the exit code.
 */
#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/Platform.h"
#include "cli/Ports.h"
#include "cli/Requests.h"
#include "instrument/Backup.h"
#include "midi/Receiver.h"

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

namespace fs = std::filesystem;

// The index counts from 0. The writer, the check for earlier files and the rebuild all take their
// names from here, so they agree on which file belongs to a request.
std::string FileName(std::size_t index) {
    return instrument::BackupFileName(index);
}

// Bytes pass through char and come out unchanged: F0 may be read as -16, which converts back to
// 240. A file that cannot be opened gives an empty vector, so callers test for existence first.
std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The replies in folder DIR: NNN.syx for each request, all.syx for them all. Write errors
// are thrown as WriteError.
class FolderWriter : public instrument::BackupWriter {
public:
    explicit FolderWriter(std::string dir)
        : dir_(std::move(dir)),
          all_(std::make_unique<SyxFile>((fs::u8path(dir_) / "all.syx").u8string(),
                                         Existing::Replace)) {}

    // Starts the request's file afresh, so it holds the replies of the latest try only. all.syx is
    // not wound back and keeps the bytes of earlier tries until Rebuild.
    void BeginTry(std::size_t index) override {
        const fs::path path = fs::u8path(dir_) / FileName(index);
        std::error_code ec;
        fs::remove(path, ec); // a try that brings nothing leaves no file
        file_ = std::make_unique<SyxFile>(path.u8string(), Existing::Replace);
    }
    // Valid only between BeginTry and EndTry: outside them file_ is null.
    void Append(const std::uint8_t* data, std::size_t size) override {
        file_->Append(data, size);
        all_->Append(data, size);
    }
    void EndTry() override { file_.reset(); }
    std::optional<std::vector<std::uint8_t>> Kept(std::size_t index) override {
        const fs::path path = fs::u8path(dir_) / FileName(index);
        if (!fs::exists(path))
            return std::nullopt;
        return ReadAll(path);
    }
    // Must run before Rebuild, which removes all.syx and opens the same path again.
    void Close() {
        file_.reset();
        all_.reset();
    }

private:
    // Declared before all_ because members are initialised in this order and all_ builds its path
    // from dir_.
    std::string dir_;
    std::unique_ptr<SyxFile> all_;
    std::unique_ptr<SyxFile> file_;
};

// backup --to PORT --from PORT REQUESTS-FILE: every request of the file sent, its replies
// checked and kept, one file per request and one for all.
class BackupCommand : public Command {
public:
    // Binds each option to a field, whose initial value is the default when the option is absent.
    // The defaults shown in brackets in the help texts are plain text: change them together with
    // the fields.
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
        // The check admits these two words only, so Execute can treat whatever is not "roland" as
        // no handshake.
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
        // Parsed before MIDI is opened, so a file the parser rejects sends nothing.
        const std::vector<PlannedRequest> requests = ParseRequestsFile(text.str(), file_);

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
        // Comes after both ports are open, so a wrong port name leaves the disk untouched, and
        // before FolderWriter replaces all.syx.
        PrepareFolder(requests.size());

        const fs::path all = fs::u8path(dir_) / "all.syx";
        FolderWriter writer(dir_);
        instrument::BackupOptions options;
        options.resume = resume_;
        options.retries = retries_;
        options.timeout = timeout_;
        options.idle = idle_;
        options.roland = handshake_ == "roland";
        const instrument::BackupVerdict verdict = instrument::RunBackup(
            requests, *receiver.value(), *output.value(), writer, options,
            [&](const instrument::RequestReport& r) {
                Line(ctx, r.index, requests[r.index], r.what);
            },
            &platform::StopRequests::Flag());
        receiver.value()->Close();
        writer.Close();
        // Done even when the run was stopped or a port failed, so all.syx matches the request
        // files that exist by then.
        Rebuild(all, requests.size());
        PrintVerdict(ctx, verdict);
        if (verdict.port)
            return ReportMidiError(ctx, *verdict.port);
        // A stopped run counts as failed even if every request handled so far was answered well.
        if (platform::StopRequests::Raised())
            return kExitFailed;
        // One unanswered request is enough: 0 bad + 1 missing > 0 gives kExitFailed.
        return verdict.bad + verdict.missing > 0 ? kExitFailed : kExitOk;
    }

private:
    // Makes DIR; the files of an earlier backup there are kept for --resume, replaced with
    // --force and refused otherwise.
    void PrepareFolder(std::size_t count) {
        std::error_code ec;
        fs::create_directories(fs::u8path(dir_), ec);
        if (ec)
            throw WriteError{dir_, ec.message()};
        if (resume_ || force_)
            return;
        // Looks only for names this run would use: with 3 requests, those of indices 0 to 2. The
        // first one found ends the command before any reply file is touched.
        for (std::size_t i = 0; i < count; ++i) {
            if (fs::exists(fs::u8path(dir_) / FileName(i)))
                throw UsageError{"'" + (fs::u8path(dir_) / FileName(i)).u8string() +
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
            const fs::path one = fs::u8path(dir_) / FileName(i);
            // A request without a file adds nothing, and the next one follows directly. If request
            // 1 was tried twice, the run appended 0, 1, 1, 2; this loop writes 0, 1, 2.
            if (!fs::exists(one))
                continue;
            const auto bytes = ReadAll(one);
            out.Append(bytes.data(), bytes.size());
        }
    }

    // JSON gives the request's number from 1 and the file's path within the folder; the text form
    // gives the bare file name. Flushing after each line lets a program reading a pipe follow the
    // progress.
    void Line(Context& ctx, std::size_t index, const PlannedRequest& request,
              const std::string& what) const {
        const std::string file = (fs::u8path(dir_) / FileName(index)).u8string();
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

    // In JSON the totals sit under a "verdict" key, which tells this last line from the
    // per-request ones.
    void PrintVerdict(Context& ctx, const instrument::BackupVerdict& v) const {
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
    std::string dir_ = "backup";
    std::string file_;
    std::string handshake_ = "none";
    bool resume_ = false;
    // Read by PrepareFolder alone; together with --resume it changes nothing.
    bool force_ = false;
    int retries_ = 2;
    double timeout_ = 2.0;
    double idle_ = 0.3;
};

} // namespace

// The class is local to this file, so this is how other code obtains the command.
std::unique_ptr<Command> MakeBackupCommand() {
    return std::make_unique<BackupCommand>();
}

} // namespace kavrel::cli
