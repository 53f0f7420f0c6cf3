#include "cli/Command.h"
#include "cli/DumpFiles.h"
#include "cli/Output.h"
#include "cli/Platform.h"
#include "cli/Streams.h"

#include <istream>
#include <system_error>
#include <vector>

namespace kavrel::cli {

namespace {

// fix [--method M] [--start N] (--output OUT | --in-place) FILE: a copy of the dump with the
// checksums of its bad messages put right and every other byte kept.
class FixCommand : public Command {
public:
    void Declare(CLI::App& app, Context&) override {
        methods_.Declare(app, true, false);
        output_ = app.add_option("--output,-o", outputPath_, "Write the fixed dump to OUT")
                      ->type_name("OUT")
                      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        app.add_flag("--in-place", inPlace_, "Replace FILE with the fixed dump");
        app.add_option("FILE", files_, "The dump to fix")->type_name("");
    }

    int Execute(Context& ctx) override {
        const auto method = methods_.Resolve();
        if (files_.size() != 1)
            throw UsageError{"fix takes exactly one FILE"};
        const std::string& file = files_[0];
        const bool toOutput = output_->count() > 0;
        if (toOutput == inPlace_)
            throw UsageError{"fix needs either --output OUT or --in-place"};
        if (file == "-")
            throw UsageError{"fix reads a FILE, not standard input"};

        InputFile input(file);
        const std::string& target = inPlace_ ? file : outputPath_;
        platform::FileInfo existing;
        if (!inPlace_ && platform::Describe(target, existing) && existing.id.Known() &&
            existing.id == input.id())
            throw UsageError{"'" + target + "' is the same file as '" + file +
                             "'; use --in-place to rewrite it"};

        ReplacementFile replacement(target);
        FdReadBuf buffer(input.fd());
        std::istream in(&buffer);
        in.exceptions(std::ios::badbit);
        dump::InspectOptions options;
        options.method = method;
        // Changes are told once they are written: kept until then (a few bytes each).
        std::vector<Change> changes;
        const auto each = [&](const dump::FixedMessage& fm) {
            const dump::FixedField& f = fm.fields.front();
            changes.push_back({fm.number, fm.offset, f.before, f.after, f.digits});
        };

        dump::FixResult result;
        try {
            result = dump::Fix(in, replacement.stream(), options, each);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::system_error& e) {
            throw ReadError{file, e.code().message()};
        } catch (const std::exception& e) {
            throw ReadError{file, e.what()};
        }
        if (result.inspect.read.error) {
            ctx.out.flush();
            ctx.err << "kavrel-cli: " << TerminalSafe(ReadFailureText(file, result.inspect.read))
                    << '\n';
            ctx.err.flush();
            return kExitError; // the replacement is dropped: the target stays as it was
        }
        // Most messages of one rule bad: more likely a variant of the rule than a broken dump.
        ctx.out.flush();
        WarnDoubts(ctx.err, file, result.inspect.doubts);
        ctx.err.flush();
        if (result.writeFailed)
            throw WriteError{target, replacement.FailureReason()};
        // Rewriting FILE with the same bytes would only change its date.
        const bool write = !inPlace_ || result.fixed > 0;
        if (write)
            replacement.Prepare();
        for (const Change& c : changes)
            PrintFixed(ctx, file, c);
        PrintSummary(ctx.out, ctx.json, file, result.inspect.summary);
        // Output that cannot be written means nothing is: the target stays as it was.
        if (!ctx.out.flush())
            return kExitError;
        PrintNotes(ctx.err, file, result.inspect);
        input.Close(); // Windows replaces no file that is open, FILE itself with --in-place
        if (write) {
            try {
                replacement.Commit();
            } catch (const WriteError& e) {
                throw WriteError{e.target, e.reason + "; the changes above were not written"};
            }
            if (!replacement.warning().empty()) {
                ctx.err << "kavrel-cli: "
                        << TerminalSafe("warning: could not keep " + replacement.warning() +
                                        " of " + target)
                        << '\n';
                ctx.err.flush();
            }
        }
        return result.inspect.summary.unterminated > 0 ? kExitFailed : kExitOk;
    }

private:
    // A message's first wrong checksum and its new value.
    struct Change {
        std::uint64_t number;
        std::uint64_t offset;
        std::uint16_t before;
        std::uint16_t after;
        int digits;
    };

    // "fixed: message 5 at offset 1250: 3A -> 2E".
    static void PrintFixed(Context& ctx, const std::string& file, const Change& fm) {
        const std::string before = dump::ChecksumText(fm.before, fm.digits);
        const std::string after = dump::ChecksumText(fm.after, fm.digits);
        if (ctx.json) {
            Record r;
            r.Text("file", file);
            r.Number("message", static_cast<std::int64_t>(fm.number));
            r.Number("offset", static_cast<std::int64_t>(fm.offset));
            r.Text("before", before);
            r.Text("after", after);
            r.Print(ctx.out, true);
        } else {
            ctx.out << "fixed: message " << fm.number << " at offset " << fm.offset << ": "
                    << before << " -> " << after << '\n';
        }
    }

    MethodOptions methods_;
    CLI::Option* output_ = nullptr;
    std::string outputPath_;
    bool inPlace_ = false;
    std::vector<std::string> files_;
};

} // namespace

std::unique_ptr<Command> MakeFixCommand() {
    return std::make_unique<FixCommand>();
}

} // namespace kavrel::cli
