#include "cli/Command.h"
#include "cli/DumpFiles.h"
#include "cli/Output.h"
#include "cli/Streams.h"
#include "dump/Writer.h"

#include <istream>
#include <optional>
#include <ostream>
#include <system_error>
#include <vector>

namespace kavrel::cli {

namespace {

// "syx", "mid" or "hex" (and the longer names the readers use) as a format.
std::optional<dump::Format> FormatOption(const std::string& name) {
    if (name == "syx" || name == "raw")
        return dump::Format::Raw;
    if (name == "mid" || name == "midi")
        return dump::Format::Midi;
    if (name == "hex" || name == "txt")
        return dump::Format::HexText;
    return std::nullopt;
}

// "1 byte", "2 bytes".
std::string Counted(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

// convert --to FORMAT [-o OUT] [FILE...]: the SysEx messages of every FILE, in order, in one
// dump of another format.
class ConvertCommand : public Command {
public:
    void Declare(CLI::App& app, Context&) override {
        app.add_option("--to", to_, "The format to write: syx (raw), mid (MIDI file) or hex")
            ->type_name("FORMAT")
            ->required()
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        output_ = app.add_option("--output,-o", outputPath_,
                                 "Write to OUT instead of standard output (- for it)")
                      ->type_name("OUT")
                      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        app.add_option("FILE", files_, "Dumps to convert, in order; none or - reads standard input")
            ->type_name("");
    }

    int Execute(Context& ctx) override {
        const auto format = FormatOption(to_);
        if (!format)
            throw UsageError{"unknown format '" + to_ + "' (syx, mid or hex)"};
        if (files_.empty())
            files_.emplace_back("-");
        const bool toFile = output_->count() > 0 && outputPath_ != "-";
        // A file is written whole or not at all: its replacement is put in place at the end.
        std::optional<ReplacementFile> replacement;
        if (toFile)
            replacement.emplace(outputPath_);
        std::ostream& out = toFile ? replacement->stream() : ctx.out;
        const std::string target = toFile ? outputPath_ : "standard output";
        const auto writer = dump::MakeWriter(*format, out);

        std::uint64_t messages = 0;
        for (const std::string& file : files_) {
            const int status = ConvertFile(ctx, file, *writer, out, messages);
            if (status != kExitOk)
                return status; // an unfinished file is dropped: the target stays as it was
        }
        if (!writer->Finish()) {
            ctx.err << "kavrel-cli: " << TerminalSafe("cannot convert: " + writer->error()) << '\n';
            return kExitError;
        }
        if (!toFile)
            return kExitOk; // Run reports output that could not be written
        if (!out.flush())
            throw WriteError{target, replacement->FailureReason()};
        replacement->Commit();
        if (ctx.json) {
            Record r;
            r.Text("file", outputPath_);
            r.Text("format", dump::FormatName(*format));
            r.Number("messages", static_cast<std::int64_t>(messages));
            r.Print(ctx.out, true);
        } else {
            ctx.out << "converted " << Counted(messages, "message", "messages") << " to "
                    << TerminalSafe(outputPath_) << " (" << FormatText(*format) << ")\n";
        }
        return kExitOk;
    }

private:
    // Adds the messages of one input to the writer; reports what could not be read or was
    // left out on ctx.err.
    int ConvertFile(Context& ctx, const std::string& file, dump::DumpWriter& writer,
                    std::ostream& out, std::uint64_t& messages) {
        const std::string source = file == "-" ? "standard input" : file;
        std::atomic<bool> stop{false};
        std::optional<std::string> refused; // a message the output format cannot hold
        const dump::MessageSink each = [&](const dump::Message& m) {
            if (!writer.Add(m.data, m.size)) {
                refused = "message " + std::to_string(m.number) + ": " + writer.error();
                stop = true;
                return;
            }
            ++messages;
            if (!out)
                stop = true; // nothing more can be written: stop reading
        };
        dump::ReadOptions options;
        options.cancel = &stop;
        dump::ReadStats stats;
        try {
            if (file == "-") {
                ctx.in.exceptions(ctx.in.exceptions() | std::ios::badbit);
                stats = dump::ReadDump(ctx.in, each, options);
            } else {
                InputFile input(file);
                FdReadBuf buffer(input.fd());
                std::istream in(&buffer);
                in.exceptions(std::ios::badbit);
                stats = dump::ReadDump(in, each, options);
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::system_error& e) {
            throw ReadError{source, e.code().message()};
        }
        ctx.out.flush();
        if (stats.error) {
            ctx.err << "kavrel-cli: " << TerminalSafe(ReadFailureText(source, stats)) << '\n';
            ctx.err.flush();
            return kExitError;
        }
        if (refused) {
            ctx.err << "kavrel-cli: " << TerminalSafe("cannot convert " + source + " " + *refused)
                    << '\n';
            ctx.err.flush();
            return kExitError;
        }
        if (!out)
            return kExitOk; // the caller says why
        for (const std::string& note : LeftOut(stats))
            ctx.err << "kavrel-cli: " << TerminalSafe(source + ": " + note) << '\n';
        for (const std::string& note : stats.notes)
            ctx.err << "kavrel-cli: " << TerminalSafe(source + " " + note) << '\n';
        if (stats.messages == 0)
            ctx.err << "kavrel-cli: " << TerminalSafe(source + " holds no SysEx message") << '\n';
        ctx.err.flush();
        return kExitOk;
    }

    // What of the input the output does not carry: only SysEx messages are written.
    static std::vector<std::string> LeftOut(const dump::ReadStats& stats) {
        std::vector<std::string> notes;
        if (stats.format == dump::Format::Midi) {
            if (stats.otherEvents > 0)
                notes.push_back(Counted(stats.otherEvents, "event", "events") +
                                " other than SysEx left out");
        } else if (stats.skipped > 0) {
            notes.push_back(Counted(stats.skipped, "byte", "bytes") +
                            " outside SysEx messages left out");
        }
        if (stats.realtime > 0)
            notes.push_back(Counted(stats.realtime, "realtime byte", "realtime bytes") +
                            " inside messages left out");
        return notes;
    }

    std::string to_;
    CLI::Option* output_ = nullptr;
    std::string outputPath_;
    std::vector<std::string> files_;
};

} // namespace

std::unique_ptr<Command> MakeConvertCommand() {
    return std::make_unique<ConvertCommand>();
}

} // namespace kavrel::cli
