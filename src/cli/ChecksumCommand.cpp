#include "cli/Command.h"
#include "cli/DumpFiles.h"
#include "cli/Output.h"
#include "dump/Recognise.h"
#include "sysex/Line.h"
#include "text/Cp1252.h"
#include "text/IntText.h"

#include <optional>
#include <string>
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
        methods_.Declare(app, false);
        app.add_flag("--verify", ctx.verify, "Exit 1 also when a message's own checksum is wrong");
        app.add_option("BYTE", words_, "The bytes of one message")->type_name("");
    }

    int Execute(Context& ctx) override {
        const auto fixed = methods_.Resolve();
        const Method method = fixed ? Method{fixed->method, fixed->startByte} : Method{};

        if (!words_.empty()) {
            std::string line;
            for (const auto& w : words_)
                line += (line.empty() ? "" : " ") + w;
            return ReportLine(ctx, std::move(line), method);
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
            const int status = ReportLine(ctx, std::move(line), method);
            worst = status > worst ? status : worst;
            line = std::string(); // the moved-from line may still hold its memory
        }
        if (first) // no line at all is not a complete message
            return kExitFailed;
        return worst;
    }

private:
    // A fixed method and start byte, or (no method) the convention recognised from the line.
    struct Method {
        std::optional<sysex::Method> method;
        std::int32_t start = 0;
    };

    // A byte made with code 8 is a conversion error: reported on standard error, exit 2.
    static int WithBadNumber(Context& ctx, const sysex::Evaluation& e, int status) {
        if (!e.badNumber)
            return status;
        ctx.err << TerminalSafe(text::ConvertError(*e.badNumber).message()) << '\n';
        ctx.err.flush();
        return kExitError;
    }

    // Prints one line's result and returns its exit status. The line is taken over, so that
    // a long line is converted and evaluated without further copies.
    static int ReportLine(Context& ctx, std::string utf8Line, const Method& m) {
        if (!m.method)
            return ReportRecognised(ctx, std::move(utf8Line));
        const std::int32_t start = m.start;
        const sysex::Method method = *m.method;
        auto e = sysex::Evaluate(text::Utf8ToCp1252(std::move(utf8Line)), start, method);
        e.values = sysex::Bytes(); // the checksum is known: the bytes are not needed any more
        Record r;
        r.Cp1252Text("line", e.line);
        r.Number("bytes", e.byteCount);
        int status = kExitFailed;
        std::optional<std::string> fixed;
        if (e.display == sysex::Display::Complete) {
            const bool valid = sysex::ChecksumMatches(e);
            r.Text("checksum", text::IntToHex(*e.checksum, 2));
            r.Flag("valid", valid);
            // Left out where Replace CS would refuse: a lone digit ends the line.
            fixed = sysex::ReplaceChecksum(e.line, *e.checksum);
            if (fixed)
                r.Cp1252Text("fixed", *fixed);
            status = (ctx.verify && !valid) ? kExitFailed : kExitOk;
        } else {
            r.Text("checksum", e.display == sysex::Display::Error ? "error" : "??");
        }
        r.Print(ctx.out, ctx.json);
        return WithBadNumber(ctx, e, status);
    }

    // The same for the convention recognised from the line's own bytes: "maker" and
    // "convention" follow "line"; the checksum is "??" when the convention is not known and
    // "none" when it has no checksum.
    static int ReportRecognised(Context& ctx, std::string utf8Line) {
        // Every byte is kept (start below 0); the method only makes a complete line Complete.
        auto e = sysex::Evaluate(text::Utf8ToCp1252(std::move(utf8Line)), -1,
                                 sysex::Method::ComplementOfSum);
        const bool decoded = e.display != sysex::Display::Error && !e.badNumber;
        const bool terminated = !e.endsInLoneDigit && e.lastByte == 0xF7;
        dump::Recognition rec;
        if (decoded && !e.values.empty())
            dump::Recognise(e.values.data(), e.values.size(), terminated, rec);
        const bool complete = decoded && !e.values.empty() && terminated;
        e.values = sysex::Bytes();
        Record r;
        r.Cp1252Text("line", e.line);
        r.OptionalText("maker", dump::MakerText(rec));
        r.OptionalText("convention", rec.convention);
        r.Number("bytes", e.byteCount);
        int status = kExitOk;
        std::string fixed;
        if (!complete) {
            r.Text("checksum", e.display == sysex::Display::Error ? "error" : "??");
            status = kExitFailed;
        } else if (rec.status == dump::Status::Ok || rec.status == dump::Status::Bad) {
            const bool valid = rec.status == dump::Status::Ok;
            r.Text("checksum", dump::ChecksumText(rec.Shown()->computed, rec.Digits()));
            r.Flag("valid", valid);
            fixed = WithChecksums(e.line, rec);
            r.Cp1252Text("fixed", fixed);
            status = (ctx.verify && !valid) ? kExitFailed : kExitOk;
        } else if (rec.status == dump::Status::None) {
            r.Text("checksum", "none");
        } else {
            r.Text("checksum", "??"); // an unknown convention is no fault of the message
        }
        r.Print(ctx.out, ctx.json);
        return WithBadNumber(ctx, e, status);
    }

    // The tidied line with every wrong checksum field of rec written in, byte for byte as
    // fix writes it (a field may spread its value over two bytes in several ways). The line
    // holds capital digit pairs (bytes may stand together, as in "F041") and single spaces.
    static std::string WithChecksums(const std::string& line, const dump::Recognition& rec) {
        std::vector<std::pair<std::size_t, std::uint8_t>> patches; // byte position, value
        for (const dump::ChecksumCheck& c : rec.checks) {
            if (c.ok)
                continue; // a stored value the convention accepts stays as it is
            for (std::size_t i = 0; i < c.width; ++i)
                patches.emplace_back(c.position + i, c.fixed[i]);
        }
        std::string out = line;
        std::size_t byte = 0;
        for (std::size_t i = 0; i + 1 < out.size(); ++i) {
            if (out[i] == ' ')
                continue;
            for (const auto& [position, value] : patches) {
                if (position == byte) {
                    const std::string digits = text::IntToHex(value, 2);
                    out[i] = digits[0];
                    out[i + 1] = digits[1];
                }
            }
            ++byte;
            ++i; // the byte's second digit
        }
        return out;
    }

    MethodOptions methods_;
    std::vector<std::string> words_;
};

} // namespace

std::unique_ptr<Command> MakeChecksumCommand() {
    return std::make_unique<ChecksumCommand>();
}

} // namespace kavrel::cli
