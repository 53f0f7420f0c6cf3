#include "cli/Command.h"
#include "cli/Output.h"
#include "sysex/Line.h"
#include "text/Cp1252.h"
#include "text/IntText.h"

#include <vector>

namespace kavrel::cli {

namespace {

// True when the line holds nothing but characters of code 32 or less; checked in place, as
// a line may be long.
bool IsBlank(const std::string& line) {
    for (const char c : line) {
        if (static_cast<unsigned char>(c) > 32)
            return false;
    }
    return true;
}

// checksum [--method M] [--start N] [BYTE...]: the checksum of one SysEx line, or of every
// line of standard input.
class ChecksumCommand : public Command {
public:
    void Declare(CLI::App& app, Context& ctx) override {
        method_ = app.add_option("--method", methodName_, "sum, roland (the default) or xor")
                      ->type_name("M")
                      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        start_ = app.add_option("--start", startText_, "First byte summed, from 0 at F0; default 6")
                     ->type_name("N")
                     ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        app.add_flag("--verify", ctx.verify, "Exit 1 also when a message's own checksum is wrong");
        app.add_option("BYTE", words_, "The bytes of one message")->type_name("");
    }

    int Execute(Context& ctx) override {
        sysex::Method method = sysex::Method::ComplementOfSum;
        if (method_->count() > 0) {
            if (methodName_ == "sum")
                method = sysex::Method::SumOfData;
            else if (methodName_ == "roland")
                method = sysex::Method::ComplementOfSum;
            else if (methodName_ == "xor")
                method = sysex::Method::XorOfData;
            else
                throw UsageError{"unknown method '" + methodName_ + "' (sum, roland or xor)"};
        }
        std::int32_t start = 6;
        if (method == sysex::Method::XorOfData) {
            if (start_->count() > 0)
                throw UsageError{"--start cannot be used with --method xor, which starts at 0"};
            start = 0;
        } else if (start_->count() > 0) {
            start = text::StrToInt(startText_);
        }

        if (!words_.empty()) {
            std::string line;
            for (const auto& w : words_)
                line += (line.empty() ? "" : " ") + w;
            return ReportLine(ctx, std::move(line), start, method);
        }
        int worst = kExitOk;
        bool first = true;
        std::string line;
        while (ctx.out && ReadLine(ctx.in, line)) {
            if (IsBlank(line))
                continue;
            if (!first && !ctx.json)
                ctx.out << '\n';
            first = false;
            const int status = ReportLine(ctx, std::move(line), start, method);
            worst = status > worst ? status : worst;
            line = std::string(); // the moved-from line may still hold its memory
        }
        if (first) // no line at all is not a complete message
            return kExitFailed;
        return worst;
    }

private:
    // Prints one line's result and returns its exit status. The line is taken over, so that
    // a long line is converted and evaluated without further copies.
    static int ReportLine(Context& ctx, std::string utf8Line, std::int32_t start,
                          sysex::Method method) {
        auto e = sysex::Evaluate(text::Utf8ToCp1252(std::move(utf8Line)), start, method);
        e.values = sysex::Bytes(); // the checksum is known: the bytes are not needed any more
        Record r;
        r.Cp1252Text("line", e.line);
        r.Number("bytes", e.byteCount);
        int status = kExitFailed;
        std::string fixed;
        if (e.display == sysex::Display::Complete) {
            const bool valid = sysex::ChecksumMatches(e);
            r.Text("checksum", text::IntToHex(*e.checksum, 2));
            r.Flag("valid", valid);
            fixed = sysex::ReplaceChecksum(e.line, *e.checksum);
            r.Cp1252Text("fixed", fixed);
            status = (ctx.verify && !valid) ? kExitFailed : kExitOk;
        } else {
            r.Text("checksum", e.display == sysex::Display::Error ? "error" : "??");
        }
        r.Print(ctx.out, ctx.json);
        if (e.badNumber) {
            ctx.err << TerminalSafe(text::ConvertError(*e.badNumber).message()) << '\n';
            ctx.err.flush();
            status = kExitError;
        }
        return status;
    }

    CLI::Option* method_ = nullptr;
    CLI::Option* start_ = nullptr;
    std::string methodName_;
    std::string startText_;
    std::vector<std::string> words_;
};

} // namespace

std::unique_ptr<Command> MakeChecksumCommand() {
    return std::make_unique<ChecksumCommand>();
}

} // namespace kavrel::cli
