#include "cli/Command.h"
#include "cli/DumpFiles.h"
#include "cli/Output.h"
#include "cli/Streams.h"
#include "cli/UserRules.h"

#include <atomic>
#include <istream>
#include <vector>

namespace kavrel::cli {

namespace {

// inspect [--only-bad] [--method M] [--start N] [FILE...]: every message of each dump with
// its checksum convention and status, and a summary per file.
class InspectCommand : public Command {
public:
    void Declare(CLI::App& app, Context&) override {
        app.add_flag("--only-bad", onlyBad_, "Print only bad and unterminated messages");
        methods_.Declare(app, true, false);
        rules_.Declare(app);
        app.add_option("FILE", files_, "Dumps to inspect; none or - reads standard input")
            ->type_name("");
    }

    int Execute(Context& ctx) override {
        method_ = methods_.Resolve();
        rules_.Load();
        if (files_.empty())
            files_.emplace_back("-");
        int worst = kExitOk;
        for (const std::string& file : files_) {
            const int status = InspectFile(ctx, file);
            worst = status > worst ? status : worst;
            if (!ctx.out)
                break; // Run reports the failed output
        }
        return worst;
    }

private:
    // Inspects one file (or standard input for "-") and returns its exit status; a file
    // that cannot be read or parsed is reported on ctx.err.
    int InspectFile(Context& ctx, const std::string& file) {
        const std::string source = file == "-" ? "standard input" : file;
        std::atomic<bool> stop{false};
        dump::InspectOptions options;
        options.method = method_;
        options.read.cancel = &stop;
        if (onlyBad_)
            options.report = {dump::Status::Bad, dump::Status::Unterminated};
        const auto each = [&](const dump::Message& m, const dump::Recognition& r) {
            StartBlock(ctx);
            PrintMessage(ctx.out, ctx.json, file, m, r);
            if (!ctx.out)
                stop = true; // nothing more can be shown: stop reading
        };

        dump::InspectResult result;
        std::string failure = ReadFailure(source, [&] {
            if (file == "-") {
                ctx.in.exceptions(ctx.in.exceptions() | std::ios::badbit);
                result = dump::Inspect(ctx.in, each, options);
            } else if (InputFile input(file); input.regular()) {
                // Read by offset: a raw dump is then inspected on every processor.
                const dump::OffsetSource at = [fd = input.fd()](std::uint64_t offset,
                                                                std::uint8_t* buffer,
                                                                std::size_t capacity) {
                    return ReadAt(fd, offset, buffer, capacity);
                };
                result = dump::Inspect(at, each, options);
            } else {
                FdReadBuf buffer(input.fd());
                std::istream in(&buffer);
                in.exceptions(std::ios::badbit);
                result = dump::Inspect(in, each, options);
            }
        });
        if (failure.empty() && result.read.error) {
            failure = ReadFailureText(source, result.read);
        }
        if (!failure.empty()) {
            ctx.out.flush(); // what was read before the fault comes first
            ctx.err << "kavrel-cli: " << TerminalSafe(failure) << '\n';
            ctx.err.flush();
            return kExitError;
        }
        if (result.read.cancelled)
            return kExitOk;
        StartBlock(ctx);
        PrintSummary(ctx.out, ctx.json, file, result.summary);
        if (!result.doubts.empty()) {
            ctx.out.flush();
            WarnDoubts(ctx.err, source, result.doubts);
            ctx.err.flush();
        }
        if (!result.notes.empty()) {
            ctx.out.flush();
            PrintNotes(ctx.err, source, result);
        }
        return result.summary.HasFaults() ? kExitFailed : kExitOk;
    }

    // Plain text separates messages and summaries with a blank line.
    void StartBlock(Context& ctx) {
        if (printed_ && !ctx.json)
            ctx.out << '\n';
        printed_ = true;
    }

    MethodOptions methods_;
    RulesOption rules_;
    bool onlyBad_ = false;
    std::vector<std::string> files_;
    std::optional<dump::FixedMethod> method_;
    bool printed_ = false;
};

} // namespace

std::unique_ptr<Command> MakeInspectCommand() {
    return std::make_unique<InspectCommand>();
}

} // namespace kavrel::cli
