/*
 * Asks MIDI instruments to identify themselves and prints what comes back, as plain lines or as
 * one JSON object per answer. Declare has to run before Execute, since it sets the option pointers
 * whose counts Execute reads. Execute checks the device number, opens the MIDI system and gives
 * Identify the options, two callbacks and a stop flag. While the search runs, answers pass through
 * PrintAnswer to ctx.out and problems go to ctx.err. The exit status then tells whether an
 * instrument answered.
 */
#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/Platform.h"
#include "cli/Ports.h"
#include "instrument/Identify.h"
#include "text/IntText.h"

#include <chrono>
#include <cstdio>
#include <ostream>

namespace kavrel::cli {

namespace {

using namespace instrument;

// Keeps the plain line readable when a name is empty; the JSON form writes null in that case.
std::string Field(const std::string& text) {
    return text.empty() ? "?" : text;
}

// An answer without a reply is an echo of the request. Both formats deal with that case before
// they dereference a.reply.
void PrintAnswer(std::ostream& out, bool json, const Answer& a) {
    if (json) {
        out << "{\"to\":" << (a.output.empty() ? "null" : JsonString(a.output))
            << ",\"from\":" << JsonString(a.input);
        // The object is closed here, because the remaining keys are taken from the reply.
        if (!a.reply) {
            out << ",\"echo\":true}\n";
            return;
        }
        const IdentityReply& r = *a.reply;
        const std::string_view maker = IdentityMaker(r);
        const std::string_view model = IdentityModel(r);
        // May hold no text: version_text is then null, while the raw bytes still appear as hex
        // under version.
        const auto version = VersionText(r.version);
        // The braces make the device an int, since a byte-sized integer would be streamed as a
        // character. Device 0x10 is thus 16 here but 10 in the plain line, which prints hex.
        out << ",\"echo\":false,\"device\":" << int{r.device}
            << ",\"maker_id\":" << JsonString(HexText(r.maker.data(), r.makerSize))
            << ",\"maker\":" << (maker.empty() ? "null" : JsonString(maker))
            << ",\"family\":" << JsonString(HexText(r.family.data(), 2))
            << ",\"member\":" << JsonString(HexText(r.member.data(), 2))
            << ",\"model\":" << (model.empty() ? "null" : JsonString(model))
            << ",\"version\":" << JsonString(HexText(r.version.data(), r.version.size()))
            << ",\"version_text\":" << (version ? JsonString(*version) : "null") << "}\n";
        return;
    }
    std::string line = "to " + Field(a.output) + " from " + a.input + ": ";
    if (!a.reply) {
        line += "echo: the port sends the request back; no instrument";
    } else {
        const IdentityReply& r = *a.reply;
        char device[8];
        std::snprintf(device, sizeof device, "%02X", r.device);
        line += "device " + std::string(device) + ", maker " + MakerLabel(r) + ", family " +
                HexText(r.family.data(), 2) + ", member " + HexText(r.member.data(), 2) +
                ", model " + ModelLabel(r) + ", version " + VersionLabel(r);
    }
    // Escaping the finished line covers port names and labels together. The newline is added
    // afterwards, as it would be escaped too.
    out << TerminalSafe(line) << '\n';
}

// identify: the Identity Request to every output at once, the replies from every input.
class IdentifyCommand : public Command {
public:
    void Declare(CLI::App& app, Context& ctx) override {
        to_ = app.add_option("--to", toPort_, "Ask only the port PORT (default: every output)")
                  ->type_name("PORT");
        from_ = app.add_option("--from", fromPort_,
                               "Listen only on the port PORT (default: every input)")
                    ->type_name("PORT");
        device_ = app.add_option("--device", deviceText_,
                                 "Ask only device ID (0-127, or hex as 0x10; default 7F: all)")
                      ->type_name("ID");
        app.add_option("--timeout", timeout_, "The whole search takes S seconds (1)")
            ->type_name("S")
            ->check(CLI::NonNegativeNumber);
        app.add_option("--api", ctx.api, "MIDI system: " + midi::CompiledApiNames())
            ->type_name("API");
    }

    int Execute(Context& ctx) override {
        std::uint8_t device = kAllDevices;
        if (device_->count() > 0) {
            const std::int32_t value = text::StrToInt(deviceText_);
            // Checked before the cast to eight bits, which would turn 300 into 44.
            if (value < 0 || value > 0x7F)
                throw UsageError{"--device must be 0 to 127 (7F: all devices), not " + deviceText_};
            device = static_cast<std::uint8_t>(value);
        }
        // The time-out covers the whole search, opening the MIDI system too.
        const auto began = std::chrono::steady_clock::now();
        auto backend = OpenMidi(ctx);
        if (!backend)
            return ReportMidiError(ctx, backend.error());
        IdentifyOptions options;
        options.began = began;
        // The count tells whether the option was given; without it the default in options stands,
        // and so for --from.
        if (to_->count() > 0)
            options.to = toPort_;
        if (from_->count() > 0)
            options.from = fromPort_;
        options.device = device;
        options.timeout = timeout_;
        IdentifyEvents events;
        // Each answer is printed the moment it comes.
        events.found = [&ctx](const Answer& a) {
            PrintAnswer(ctx.out, ctx.json, a);
            // Without the flush an answer could wait in the buffer until the search ends.
            ctx.out.flush();
        };
        events.problem = [&ctx](const std::string& line) {
            ctx.err << "kavrel-cli: " << TerminalSafe(line) << '\n';
        };
        // Lives until Execute returns, so its flag can be watched throughout the search.
        platform::StopRequests stop;
        auto outcome = Identify(*backend.value(), options, events, &platform::StopRequests::Flag());
        if (!outcome)
            return ReportMidiError(ctx, outcome.error());
        ctx.out.flush();
        if (!outcome.value().AnyInstrument()) {
            const std::size_t asked = outcome.value().asked;
            const std::size_t listened = outcome.value().listened;
            // The wording follows the numbers: a time-out of 1 gives "1 second", 0.5 gives "0.5
            // seconds".
            ctx.err << "kavrel-cli: no instrument answered within " << timeout_ << " second"
                    << (timeout_ == 1.0 ? "" : "s") << " (asked " << asked << " output"
                    << (asked == 1 ? "" : "s") << ", listened on " << listened << " input"
                    << (listened == 1 ? "" : "s") << ")\n";
            ctx.err.flush();
            return kExitFailed;
        }
        return kExitOk;
    }

private:
    // The three option pointers belong to the CLI::App and are null until Declare has run.
    CLI::Option* to_ = nullptr;
    CLI::Option* from_ = nullptr;
    CLI::Option* device_ = nullptr;
    std::string toPort_;
    std::string fromPort_;
    std::string deviceText_;
    double timeout_ = 1.0;
};

} // namespace

std::unique_ptr<Command> MakeIdentifyCommand() {
    return std::make_unique<IdentifyCommand>();
}

} // namespace kavrel::cli
