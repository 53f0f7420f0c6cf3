/*
 * Turns the words given to receive and request into limits, open ports and an optional output
 * file, then hands these to ReceiveMessages, whose result is the exit status. Both commands keep
 * their shared options in one CaptureOptions, filled in while the command line is parsed and
 * checked by Limits(). The order in both is fixed: check the words, open the MIDI system, open the
 * ports, make the file, receive. A wrong option therefore fails before a port opens, and a port
 * that will not open leaves no file behind. Request also sends one message in between and derives
 * its default waiting times from the reply size that message asks for.
 */
#include "cli/Command.h"
#include "cli/DumpFiles.h"
#include "cli/Output.h"
#include "cli/Platform.h"
#include "cli/Ports.h"
#include "cli/Requests.h"
#include "cli/UserRules.h"
#include "dump/Reader.h"
#include "midi/Receiver.h"
#include "midi/Sender.h"

#include <ostream>
#include <vector>

namespace kavrel::cli {

namespace {

// The options receive and request share. Numbers are taken as words and checked here, so
// that a wrong one gets a short line naming the option.
struct CaptureOptions {
    std::string outputPath;
    // Bound by each command's own --force flag, not by Declare below, because in request it also
    // lets a faulty message be sent.
    bool force = false;
    bool append = false;
    bool onlyBad = false;
    std::size_t limit = midi::kDefaultLimit;
    // These pointers belong to the CLI::App and are null until Declare. They tell whether an
    // option was given, which the bound texts alone do not.
    CLI::Option* output = nullptr;
    CLI::Option* timeout = nullptr;
    CLI::Option* idle = nullptr;
    CLI::Option* count = nullptr;
    CLI::Option* limitOption = nullptr;
    std::string timeoutText;
    std::string idleText;
    std::string countText;
    std::string limitText;

    // CLI11 keeps references to the bound members, so this object must stay where it is until
    // parsing is done.
    void Declare(CLI::App& app, Context& ctx, const char* timeoutHelp, const char* idleHelp) {
        output = app.add_option("--output,-o", outputPath,
                                "Write every message to FILE as raw .syx the moment it "
                                "arrives (a new file; see --append and --force)")
                     ->type_name("FILE");
        app.add_flag("--append", append, "Add to an existing --output FILE");
        timeout = app.add_option("--timeout", timeoutText, timeoutHelp)->type_name("S");
        idle = app.add_option("--idle", idleText, idleHelp)->type_name("S");
        app.add_flag("--only-bad", onlyBad, "Print only bad and unterminated messages");
        limitOption =
            app.add_option("--limit", limitText, "Cut a message longer than N bytes (16777216)")
                ->type_name("N");
        app.add_option("--api", ctx.api, "MIDI system: " + midi::CompiledApiNames())
            ->type_name("API");
    }

    // Checks the words given and what --output would do to an existing file, before any
    // port opens.
    ReceiveLimits Limits() {
        ReceiveLimits limits;
        // Only receive declares --count; for request the pointer is still null here and must be
        // tested first. A limit that was not given stays unset and ends nothing.
        if (count && count->count() > 0)
            limits.count = WholeNumber("--count", countText, 1, UINT64_MAX);
        if (timeout->count() > 0)
            limits.timeout = SecondsOption("--timeout", timeoutText);
        if (idle->count() > 0)
            limits.idle = SecondsOption("--idle", idleText);
        // Stored in the member as well, because OpenReceiver reads it from there: call Limits()
        // before OpenReceiver, or the port opens with the default limit.
        if (limitOption->count() > 0)
            limit = static_cast<std::size_t>(
                WholeNumber("--limit", limitText, 2, std::uint64_t{1} << 32));
        limits.limit = limit;
        limits.onlyBad = onlyBad;
        if (append && force)
            throw UsageError{"--append and --force cannot be used together"};
        // An early answer only, as nothing is opened or reserved. The SyxFile constructor applies
        // the same policy again, since a file may appear in between.
        if (output->count() > 0)
            SyxFile::Check(outputPath, Policy());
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

    // The --output file, made once the ports are open.
    std::unique_ptr<SyxFile> File() const {
        // With no file the receive loop waits for room when its print queue is full; with one it
        // may drop the printed text, as the bytes are already in the file.
        if (output->count() == 0)
            return nullptr;
        return std::make_unique<SyxFile>(outputPath, Policy());
    }

private:
    Existing Policy() const {
        // Limits() refuses both flags together before it asks for the policy, so the order of the
        // tests settles no conflict.
        return append ? Existing::Append : force ? Existing::Replace : Existing::Refuse;
    }
};

// receive (--from PORT | --virtual NAME): every SysEx message that arrives, checked.
class ReceiveCommand : public Command {
public:
    void Declare(CLI::App& app, Context& ctx) override {
        from_ = app.add_option("--from", port_,
                               "The port to receive from: its name, its address, its number "
                               "or a part of its name")
                    ->type_name("PORT");
        // CLI11 refuses --from together with --virtual; Execute catches the case where neither is
        // given.
        virtual_ = app.add_option("--virtual", virtualName_,
                                  "Make a port of our own called NAME to receive on")
                       ->type_name("NAME")
                       ->excludes(from_);
        options_.count =
            app.add_option("--count", options_.countText, "Stop after N messages")->type_name("N");
        options_.Declare(app, ctx, "Stop after S seconds in all",
                         "Stop after S seconds without a byte, once one has arrived");
        app.add_flag("--force", options_.force, "Replace an existing --output FILE");
        rules_.Declare(app);
    }

    int Execute(Context& ctx) override {
        rules_.Load();
        const bool isVirtual = virtual_->count() > 0;
        if (!isVirtual && from_->count() == 0)
            throw UsageError{"receive needs --from PORT or --virtual NAME"};
        const ReceiveLimits limits = options_.Limits();
        auto backend = OpenMidi(ctx);
        if (!backend)
            return ReportMidiError(ctx, backend.error());
        // Stays in scope until the return, because the receive loop polls StopRequests throughout.
        // Locals go in reverse order: the file closes first, then the receiver, and the backend
        // that opened it last.
        platform::StopRequests stop;
        auto receiver =
            options_.OpenReceiver(*backend.value(), isVirtual ? virtualName_ : port_, isVirtual);
        if (!receiver)
            return ReportMidiError(ctx, receiver.error());
        auto file = options_.File(); // once the port is open: a failed start makes no file
        if (isVirtual) {
            // Goes to standard error so that standard output carries just messages and the
            // summary, and is flushed because the next call may wait a long time.
            ctx.err << "kavrel-cli: receiving on " << TerminalSafe(receiver.value()->name())
                    << '\n';
            ctx.err.flush();
        }
        return ReceiveMessages(ctx, *receiver.value(), limits, file.get());
    }

private:
    CLI::Option* from_ = nullptr;
    CLI::Option* virtual_ = nullptr;
    std::string port_;
    std::string virtualName_;
    CaptureOptions options_;
    RulesOption rules_;
};

// The data bytes a Roland RQ1 request asks for (its size field), 0 for any other request.
std::uint64_t AnnouncedBytes(const std::vector<std::uint8_t>& request, const dump::Recognition& r) {
    // The size is tested before makerId[0] is read, so the byte compared is the whole maker ID.
    if (r.commandName != "RQ1" || r.makerIdSize != 1 || r.makerId[0] != 0x41)
        return 0;
    // F0 41 device model... 11 address... size... checksum F7: address and size are as long.
    const std::size_t head = 4 + r.modelSize;
    // The first test keeps the unsigned subtraction from wrapping and leaves at least one byte
    // each for address and size. The 2 taken off is the checksum and F7; an odd remainder cannot
    // be split into two equal fields.
    if (request.size() < head + 4 || (request.size() - head - 2) % 2 != 0)
        return 0;
    const std::size_t width = (request.size() - head - 2) / 2;
    if (width == 0 || width > 4)
        return 0;
    // Seven bits a byte, highest first. With a model of one byte, F0 41 10 42 11 40 00 00 00 01 00
    // checksum F7 has 13 bytes: head is 5, width is (13 - 5 - 2) / 2 = 3, and the size bytes 00 01
    // 00 at index 8 give 1 << 7 = 128.
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < width; ++i)
        size = size << 7 | (request[head + width + i] & 0x7F);
    return size;
}

// The bytes the replies to a request for `data` bytes take, counting each DT1's own bytes
// (about one in eight for replies of 128 data bytes) and a little more.
std::uint64_t ReplyBytes(std::uint64_t data) {
    // For 128 data bytes this gives 128 + 16 + 16 = 160. Zero stays zero, so a request of unknown
    // reply size does not lengthen the waits.
    return data == 0 ? 0 : data + data / 8 + 16;
}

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
        options_.Declare(app, ctx,
                         "Stop after S seconds in all (5, plus the time a MIDI cable takes for "
                         "the bytes a Roland RQ1 asks for)",
                         "Stop after S seconds without a byte, once one came and no reply is "
                         "open (1, or the time a MIDI cable takes for the bytes still asked for)");
        app.add_option("--rate", rateText_,
                       "Send the request at most R bytes a second, or din (3125, a MIDI cable)")
            ->type_name("R");
        app.add_flag("--force", options_.force,
                     "Send a request whose checksum is wrong; replace an existing --output FILE");
        app.add_option("HEX", words_, "The request's bytes in hex: F0 ... F7")
            ->type_name("")
            ->required();
    }

    int Execute(Context& ctx) override {
        std::string text;
        // The hex may come as one quoted word or as many; the added space keeps neighbouring words
        // apart.
        for (const std::string& w : words_)
            text += w + ' ';
        const HexMessage m = ParseHexMessage(text, "the request");
        const std::vector<std::uint8_t>& request = m.bytes;
        midi::SendOptions send;
        send.delay = std::chrono::milliseconds(0);
        send.rate = RateOption(rateText_);
        ReceiveLimits limits = options_.Limits();
        const dump::Recognition r = dump::Recognise(request.data(), request.size(), m.terminated);
        // Decided before the MIDI system opens, so a refused request touches no port.
        if (const auto fault = RequestFault(m); fault && !options_.force) {
            ctx.err << "kavrel-cli: the request is " << *fault
                    << "; nothing sent; use --force to send it anyway\n";
            ctx.err.flush();
            return kExitFailed;
        }
        const std::uint64_t announced = ReplyBytes(AnnouncedBytes(request, r));
        const double cable = static_cast<double>(announced) / static_cast<double>(midi::kCableRate);
        // A timeout the user gave is taken as it is, without the cable time.
        if (!limits.timeout)
            limits.timeout = 5.0 + cable;
        if (!limits.idle) { // a slow instrument: 1 s, and never less than a cable needs
            limits.idle = 1.0;
            // Set just for the default: IdleDeadline stretches the wait while announced bytes are
            // outstanding, which would override a shorter --idle the user chose.
            limits.announced = announced;
        }
        // Holds for a given --idle too. A reply that never ends is still bounded by the timeout,
        // which is set in either case by now.
        limits.idleWaitsForOpen = true;

        auto backend = OpenMidi(ctx);
        if (!backend)
            return ReportMidiError(ctx, backend.error());
        platform::StopRequests stop;
        // The input first: a reply may come back before the send returns.
        auto receiver = options_.OpenReceiver(*backend.value(), from_, false);
        if (!receiver)
            return ReportMidiError(ctx, receiver.error());
        auto output = backend.value()->OpenOutput(to_);
        if (!output)
            return ReportMidiError(ctx, output.error());
        auto file = options_.File(); // once both ports are open
        // Lets a stop signal end a slow send, for example one held back by --rate.
        send.cancel = &platform::StopRequests::Flag();
        const midi::SendResult sent = midi::SendMessages(
            *output.value(), {midi::OutMessage{request.data(), request.size()}}, send);
        // Leaving here destroys the file unwritten: one just created is removed, and one to be
        // replaced keeps its contents.
        if (sent.error)
            return ReportMidiError(ctx, *sent.error);
        if (sent.cancelled) {
            ctx.err << "kavrel-cli: stopped while sending the request: "
                    << Counted(sent.partial, "byte", "bytes") << " of " << request.size()
                    << " went out\n";
            ctx.err.flush();
            return kExitFailed;
        }
        // The timeout starts counting in this call, so the time spent sending is not part of it.
        return ReceiveMessages(ctx, *receiver.value(), limits, file.get());
    }

private:
    std::string to_;
    std::string from_;
    std::string rateText_;
    std::vector<std::string> words_;
    CaptureOptions options_;
};

} // namespace

// The command lives on the heap, so the member addresses bound in Declare stay valid when the
// pointer is handed on.
std::unique_ptr<Command> MakeReceiveCommand() {
    return std::make_unique<ReceiveCommand>();
}

std::unique_ptr<Command> MakeRequestCommand() {
    return std::make_unique<RequestCommand>();
}

} // namespace kavrel::cli
