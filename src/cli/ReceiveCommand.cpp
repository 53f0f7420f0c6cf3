#include "cli/Command.h"
#include "cli/DumpFiles.h"
#include "cli/Output.h"
#include "cli/Ports.h"
#include "cli/Requests.h"
#include "dump/Reader.h"
#include "midi/Receiver.h"
#include "midi/Sender.h"

#include <ostream>
#include <vector>

namespace kavrel::cli {

namespace {

// The options receive and request share.
struct CaptureOptions {
    std::string outputPath;
    bool force = false;
    bool onlyBad = false;
    std::size_t limit = midi::kDefaultLimit;
    CLI::Option* output = nullptr;
    CLI::Option* timeout = nullptr;
    CLI::Option* idle = nullptr;
    CLI::Option* count = nullptr;
    double timeoutSeconds = 0;
    double idleSeconds = 0;
    std::uint64_t countValue = 0;

    void Declare(CLI::App& app, Context& ctx, const char* timeoutHelp, const char* idleHelp) {
        output = app.add_option("--output,-o", outputPath,
                                "Append every message to FILE as raw .syx as it arrives")
                     ->type_name("FILE");
        timeout = app.add_option("--timeout", timeoutSeconds, timeoutHelp)
                      ->type_name("S")
                      ->check(CLI::NonNegativeNumber);
        idle = app.add_option("--idle", idleSeconds, idleHelp)
                   ->type_name("S")
                   ->check(CLI::NonNegativeNumber);
        app.add_flag("--only-bad", onlyBad, "Print only bad and unterminated messages");
        app.add_option("--limit", limit, "Cut a message longer than N bytes (16777216)")
            ->type_name("N")
            ->check(CLI::Range(std::size_t{2}, std::size_t{1} << 32));
        app.add_option("--api", ctx.api, "MIDI system: alsa or jack")->type_name("API");
    }

    ReceiveLimits Limits() const {
        ReceiveLimits limits;
        if (count && count->count() > 0)
            limits.count = countValue;
        if (timeout->count() > 0)
            limits.timeout = timeoutSeconds;
        if (idle->count() > 0)
            limits.idle = idleSeconds;
        limits.onlyBad = onlyBad;
        return limits;
    }

    // Receives on the port `wanted` names (or a virtual port of that name), with the size
    // limit asked for.
    midi::Result<std::unique_ptr<midi::Receiver>>
    OpenReceiver(midi::Backend& backend, const std::string& wanted, bool virtualPort) const {
        midi::Receiver::Options receiving;
        receiving.limit = limit;
        return midi::Receiver::Open(backend, wanted, virtualPort, receiving);
    }

    std::unique_ptr<SyxFile> File() const {
        if (output->count() == 0)
            return nullptr;
        return std::make_unique<SyxFile>(outputPath, force);
    }
};

// receive (--from PORT | --virtual NAME): every SysEx message that arrives, checked.
class ReceiveCommand : public Command {
public:
    void Declare(CLI::App& app, Context& ctx) override {
        from_ = app.add_option("--from", port_,
                               "The port to receive from: its name, a part of "
                               "it or its number")
                    ->type_name("PORT");
        virtual_ = app.add_option("--virtual", virtualName_,
                                  "Make a port of our own called NAME to receive on")
                       ->type_name("NAME")
                       ->excludes(from_);
        options_.count = app.add_option("--count", options_.countValue, "Stop after N messages")
                             ->type_name("N")
                             ->check(CLI::PositiveNumber);
        options_.Declare(app, ctx, "Stop after S seconds in all",
                         "Stop after S seconds without a message, once one has arrived");
        app.add_flag("--force", options_.force, "Replace an existing --output FILE");
    }

    int Execute(Context& ctx) override {
        const bool isVirtual = virtual_->count() > 0;
        if (!isVirtual && from_->count() == 0)
            throw UsageError{"receive needs --from PORT or --virtual NAME"};
        auto file = options_.File();
        auto backend = OpenMidi(ctx);
        if (!backend)
            return ReportMidiError(ctx, backend.error());
        StopSignals stop;
        auto receiver =
            options_.OpenReceiver(*backend.value(), isVirtual ? virtualName_ : port_, isVirtual);
        if (!receiver)
            return ReportMidiError(ctx, receiver.error());
        if (isVirtual) {
            ctx.err << "kavrel-cli: receiving on " << TerminalSafe(receiver.value()->name())
                    << '\n';
            ctx.err.flush();
        }
        return ReceiveMessages(ctx, *receiver.value(), options_.Limits(), file.get());
    }

private:
    CLI::Option* from_ = nullptr;
    CLI::Option* virtual_ = nullptr;
    std::string port_;
    std::string virtualName_;
    CaptureOptions options_;
};

// request --to PORT --from PORT HEX...: one message sent, the replies received and checked.
class RequestCommand : public Command {
public:
    void Declare(CLI::App& app, Context& ctx) override {
        app.add_option("--to", to_, "The port to send the request to")
            ->type_name("PORT")
            ->required();
        app.add_option("--from", from_, "The port the replies come from")
            ->type_name("PORT")
            ->required();
        options_.Declare(app, ctx, "Stop after S seconds in all (5)",
                         "Stop after S seconds without a reply, once one came (0.5)");
        app.add_flag("--force", options_.force,
                     "Send a request whose checksum is wrong; replace an existing --output FILE");
        app.add_option("HEX", words_, "The request's bytes in hex: F0 ... F7")
            ->type_name("")
            ->required();
    }

    int Execute(Context& ctx) override {
        std::string text;
        for (const std::string& w : words_)
            text += w + ' ';
        const HexMessage m = ParseHexMessage(text, "the request");
        const std::vector<std::uint8_t>& request = m.bytes;
        if (const auto fault = RequestFault(m); fault && !options_.force) {
            ctx.err << "kavrel-cli: the request is " << *fault
                    << "; nothing sent; use --force to send it anyway\n";
            ctx.err.flush();
            return kExitFailed;
        }

        auto file = options_.File();
        auto backend = OpenMidi(ctx);
        if (!backend)
            return ReportMidiError(ctx, backend.error());
        StopSignals stop;
        // The input first: a reply may come back before the send returns.
        auto receiver = options_.OpenReceiver(*backend.value(), from_, false);
        if (!receiver)
            return ReportMidiError(ctx, receiver.error());
        auto output = backend.value()->OpenOutput(to_);
        if (!output)
            return ReportMidiError(ctx, output.error());
        midi::SendOptions send;
        send.delay = std::chrono::milliseconds(0);
        const midi::SendResult sent = midi::SendMessages(
            *output.value(), {midi::OutMessage{request.data(), request.size()}}, send);
        if (sent.error)
            return ReportMidiError(ctx, *sent.error);
        ReceiveLimits limits = options_.Limits();
        if (!limits.timeout)
            limits.timeout = 5.0;
        if (!limits.idle)
            limits.idle = 0.5;
        return ReceiveMessages(ctx, *receiver.value(), limits, file.get());
    }

private:
    std::string to_;
    std::string from_;
    std::vector<std::string> words_;
    CaptureOptions options_;
};

} // namespace

std::unique_ptr<Command> MakeReceiveCommand() {
    return std::make_unique<ReceiveCommand>();
}

std::unique_ptr<Command> MakeRequestCommand() {
    return std::make_unique<RequestCommand>();
}

} // namespace kavrel::cli
