#include "cli/Command.h"
#include "cli/Identity.h"
#include "cli/Output.h"
#include "cli/Ports.h"
#include "midi/Receiver.h"
#include "midi/Sender.h"
#include "text/IntText.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <ostream>
#include <thread>

namespace kavrel::cli {

namespace {

using Clock = std::chrono::steady_clock;

// What came back on one input: an instrument's reply, or the request itself (an echo).
struct Answer {
    std::string output; // empty when the output it came through is not clear
    std::string input;
    std::vector<std::uint8_t> bytes;
    std::optional<IdentityReply> reply; // nothing for an echo
};

std::string Field(const std::string& text) {
    return text.empty() ? "?" : text;
}

void PrintAnswer(std::ostream& out, bool json, const Answer& a) {
    if (json) {
        out << "{\"to\":" << (a.output.empty() ? "null" : JsonString(a.output))
            << ",\"from\":" << JsonString(a.input);
        if (!a.reply) {
            out << ",\"echo\":true}\n";
            return;
        }
        const IdentityReply& r = *a.reply;
        const std::string_view maker = IdentityMaker(r);
        const std::string_view model = IdentityModel(r);
        const auto version = VersionText(r.version);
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
        const std::string makerId = HexText(r.maker.data(), r.makerSize);
        const std::string_view maker = IdentityMaker(r);
        const std::string_view model = IdentityModel(r);
        char device[8];
        std::snprintf(device, sizeof device, "%02X", r.device);
        line += "device " + std::string(device) + ", maker " +
                (maker.empty() ? makerId : std::string(maker) + " (" + makerId + ")") +
                ", family " + HexText(r.family.data(), 2) + ", member " +
                HexText(r.member.data(), 2) + ", model " +
                (model.empty() ? std::string("unknown") : std::string(model)) + ", version " +
                HexText(r.version.data(), r.version.size());
        if (const auto text = VersionText(r.version))
            line += " (\"" + *text + "\")";
    }
    out << TerminalSafe(line) << '\n';
}

// The ports of `direction` that are not ours, or the one `wanted` names.
midi::Result<std::vector<midi::PortInfo>> Targets(midi::Backend& backend, midi::Direction direction,
                                                  const std::optional<std::string>& wanted) {
    auto listed = backend.Ports(direction);
    if (!listed)
        return listed.error();
    std::vector<midi::PortInfo> ports;
    for (const midi::PortInfo& p : listed.value()) {
        if (!p.own)
            ports.push_back(p);
    }
    if (!wanted)
        return ports;
    auto one = midi::MatchPort(ports, *wanted, direction);
    if (!one)
        return one.error();
    return std::vector<midi::PortInfo>{one.value()};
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
        app.add_option("--timeout", timeout_, "Wait S seconds for the replies (1)")
            ->type_name("S")
            ->check(CLI::NonNegativeNumber);
        app.add_option("--api", ctx.api, "MIDI system: alsa or jack")->type_name("API");
    }

    int Execute(Context& ctx) override {
        std::uint8_t device = kAllDevices;
        if (device_->count() > 0) {
            const std::int32_t value = text::StrToInt(deviceText_);
            if (value < 0 || value > 0x7F)
                throw UsageError{"--device must be 0 to 127 (7F: all devices), not " + deviceText_};
            device = static_cast<std::uint8_t>(value);
        }
        auto backend = OpenMidi(ctx);
        if (!backend)
            return ReportMidiError(ctx, backend.error());
        midi::Backend& midi = *backend.value();
        auto inputs = Targets(midi, midi::Direction::In,
                              from_->count() ? std::optional(fromPort_) : std::nullopt);
        if (!inputs)
            return ReportMidiError(ctx, inputs.error());
        auto outputs = Targets(midi, midi::Direction::Out,
                               to_->count() ? std::optional(toPort_) : std::nullopt);
        if (!outputs)
            return ReportMidiError(ctx, outputs.error());
        StopSignals stop;

        // Every port opens on a thread of its own: a MIDI system may take a good part of a
        // second for each, and the search should cost one time-out, not one per port. A
        // reply is small: a small ring per input keeps many ports cheap.
        midi::Receiver::Options small;
        small.limit = 4096;
        small.ring = 64 * 1024;
        std::vector<std::future<midi::Result<std::unique_ptr<midi::Receiver>>>> opening;
        for (const midi::PortInfo& port : inputs.value())
            opening.push_back(std::async(std::launch::async, [&midi, &small, name = port.name] {
                return midi::Receiver::Open(midi, name, false, small);
            }));
        std::vector<std::future<midi::Result<std::unique_ptr<midi::Output>>>> openingOut;
        for (const midi::PortInfo& port : outputs.value())
            openingOut.push_back(std::async(
                std::launch::async, [&midi, name = port.name] { return midi.OpenOutput(name); }));
        std::vector<std::unique_ptr<midi::Receiver>> receivers;
        std::vector<midi::PortInfo> listening;
        for (std::size_t i = 0; i < opening.size(); ++i) {
            auto r = opening[i].get();
            if (!r) {
                ctx.err << "kavrel-cli: " << TerminalSafe(r.error().text) << "; not listened to\n";
                continue;
            }
            receivers.push_back(std::move(r.value()));
            listening.push_back(inputs.value()[i]);
        }
        std::vector<std::unique_ptr<midi::Output>> senders;
        std::vector<midi::PortInfo> asked;
        for (std::size_t i = 0; i < openingOut.size(); ++i) {
            auto out = openingOut[i].get();
            if (!out) {
                ctx.err << "kavrel-cli: " << TerminalSafe(out.error().text) << "; not asked\n";
                continue;
            }
            senders.push_back(std::move(out.value()));
            asked.push_back(outputs.value()[i]);
        }

        // Every input is open: the request goes to every output at once (a send returns only
        // once the system passed it on). Each output closes on its own thread as soon as its
        // request is out: closing waits for the system to deliver the last bytes, and one
        // after the other that would cost a moment per port.
        const std::vector<std::uint8_t> request = IdentityRequest(device);
        midi::SendOptions send;
        send.delay = std::chrono::milliseconds(0);
        std::vector<std::future<midi::SendResult>> sending;
        for (auto& out : senders)
            sending.push_back(std::async(std::launch::async, [&out, &request, &send] {
                auto sent = midi::SendMessages(
                    *out, {midi::OutMessage{request.data(), request.size()}}, send);
                out.reset();
                return sent;
            }));
        const auto sentAt = Clock::now();
        for (std::size_t i = 0; i < sending.size(); ++i) {
            if (const auto error = sending[i].get().error)
                ctx.err << "kavrel-cli: " << TerminalSafe(error->text) << "; not asked\n";
        }

        const auto deadline = sentAt + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(timeout_));
        std::vector<Answer> answers;
        auto take = [&](std::size_t i, midi::Receiver& r) {
            while (auto m = r.Next(Clock::now()))
                Keep(listening[i], asked, *m, answers, ctx);
        };
        while (Clock::now() < deadline && !StopSignals::Raised()) {
            for (std::size_t i = 0; i < receivers.size(); ++i)
                take(i, *receivers[i]);
            std::this_thread::sleep_for(
                std::min<Clock::duration>(std::chrono::milliseconds(10), deadline - Clock::now()));
        }
        for (std::size_t i = 0; i < receivers.size(); ++i) {
            receivers[i]->Close();
            take(i, *receivers[i]);
        }
        ctx.out.flush();
        const bool any = std::any_of(answers.begin(), answers.end(),
                                     [](const Answer& a) { return a.reply.has_value(); });
        if (!any) {
            ctx.err << "kavrel-cli: no instrument answered within " << timeout_ << " second"
                    << (timeout_ == 1.0 ? "" : "s") << " (asked " << asked.size() << " output"
                    << (asked.size() == 1 ? "" : "s") << ", listened on " << receivers.size()
                    << " input" << (receivers.size() == 1 ? "" : "s") << ")\n";
            ctx.err.flush();
            return kExitFailed;
        }
        return kExitOk;
    }

private:
    // Prints an answer the moment it comes, once per input and bytes.
    static void Keep(const midi::PortInfo& input, const std::vector<midi::PortInfo>& asked,
                     const midi::Received& m, std::vector<Answer>& answers, Context& ctx) {
        if (!m.terminated)
            return;
        Answer a;
        a.input = input.name;
        a.bytes = m.bytes;
        if (!IsIdentityRequest(m.bytes.data(), m.bytes.size())) {
            a.reply = DecodeIdentityReply(m.bytes.data(), m.bytes.size());
            if (!a.reply)
                return; // some other message that happened to come
        }
        for (const Answer& seen : answers) {
            if (seen.input == a.input && seen.bytes == a.bytes)
                return;
        }
        if (auto paired = PairedOutput(input, asked))
            a.output = asked[*paired].name;
        PrintAnswer(ctx.out, ctx.json, a);
        ctx.out.flush();
        answers.push_back(std::move(a));
    }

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
