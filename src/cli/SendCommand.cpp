/*
 * Sends the SysEx messages of one or more dumps to a MIDI port in two stages. Execute first has
 * Read collect the messages of all files into messages_, then lets Refuse stop the run on a faulty
 * one, and only then opens the port. The list given to midi::SendMessages points into messages_
 * and has the same order, so the callback and the final report can use the sender's index and
 * counts to look a message up. Declare must run before Execute, because it sets delay_.
 */
#include "cli/Command.h"
#include "cli/DumpFiles.h"
#include "cli/Output.h"
#include "cli/Ports.h"
#include "cli/Streams.h"
#include "midi/Sender.h"

#include <istream>
#include <ostream>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace kavrel::cli {

namespace {

// One message read from a dump, kept until it is sent.
struct Outgoing {
    // The argument as given, so - for standard input; together with number and offset it tells the
    // user which message is meant.
    std::string file;
    std::uint64_t number = 0;
    std::uint64_t offset = 0;
    // A copy, because sending starts after Read has ended, when the stream and buffer the message
    // was read through are gone.
    std::vector<std::uint8_t> bytes;
    bool terminated = false;
    dump::Recognition recognition;
};

// send --to PORT [--delay MS] [--force] [FILE...]: every SysEx message of the dumps, in order,
// with a pause after each; nothing when one is bad, unless --force.
class SendCommand : public Command {
public:
    void Declare(CLI::App& app, Context& ctx) override {
        app.add_option("--to", port_,
                       "The port to send to: its name, its address, its number or a part of "
                       "its name")
            ->type_name("PORT")
            ->required();
        // The option itself is kept so that Execute can tell an absent --delay from one given as
        // 0.
        delay_ = app.add_option("--delay", delayText_,
                                "Milliseconds to wait after each message (20); on JACK a "
                                "shorter pause than one period becomes one period")
                     ->type_name("MS");
        app.add_option("--rate", rateText_,
                       "Send at most R bytes a second, or din (3125, a MIDI cable); "
                       "default: as fast as the MIDI system takes them")
            ->type_name("R");
        app.add_flag("--force", force_, "Send bad and unterminated messages too");
        app.add_option("--api", ctx.api, "MIDI system: " + midi::CompiledApiNames())
            ->type_name("API");
        app.add_option("FILE", files_, "Dumps to send; none or - reads standard input")
            ->type_name("");
    }

    int Execute(Context& ctx) override {
        midi::SendOptions options;
        // Without --delay the pause that SendOptions starts with stays. The upper bound of 600000
        // milliseconds is ten minutes.
        if (delay_->count() > 0)
            options.delay =
                std::chrono::milliseconds(WholeNumber("--delay", delayText_, 0, 600000));
        options.rate = RateOption(rateText_);
        if (files_.empty())
            files_.emplace_back("-");
        // All files are read before anything is sent, so an unreadable last file ends the command
        // with no message of the earlier ones gone out.
        for (const std::string& file : files_) {
            if (const int status = Read(ctx, file); status != kExitOk)
                return status;
        }
        if (messages_.empty()) {
            ctx.err << "kavrel-cli: no SysEx message to send\n";
            ctx.err.flush();
            return kExitFailed;
        }
        // With --force the check is not run at all, so faulty messages are not listed either.
        if (!force_ && Refuse(ctx))
            return kExitFailed;

        auto backend = OpenMidi(ctx);
        if (!backend)
            return ReportMidiError(ctx, backend.error());
        auto output = backend.value()->OpenOutput(port_);
        if (!output)
            return ReportMidiError(ctx, output.error());
        midi::Output& out = *output.value();

        // Each entry borrows the bytes of its message, so messages_ must stay unchanged until
        // SendMessages has returned.
        std::vector<midi::OutMessage> list;
        std::uint64_t total = 0;
        for (const Outgoing& m : messages_) {
            list.push_back(midi::OutMessage{m.bytes.data(), m.bytes.size()});
            total += m.bytes.size();
        }
        // Created only after the dumps are read and the port is open. Its flag reaches the sender
        // as options.cancel, and a cancelled result ends in kExitFailed after the totals.
        StopSignals stop;
        options.cancel = StopSignals::Flag();
        // The progress line is rewritten in place with a carriage return, which only works on a
        // terminal; a log file would collect every state of it.
        const bool progress = ::isatty(STDERR_FILENO) == 1;
        std::uint64_t sentBytes = 0;
        // Gets the position of a sent message in the list. For messages of 10, 300 and 20 bytes,
        // the second call brings sentBytes to 310 of 330 and shows 2 of 3.
        const auto each = [&](std::size_t i) {
            sentBytes += messages_[i].bytes.size();
            PrintSent(ctx, out.name(), messages_[i]);
            if (progress) {
                ctx.err << "\rsending: " << i + 1 << " of "
                        << Counted(messages_.size(), "message", "messages") << ", " << sentBytes
                        << " of " << total << " bytes" << std::flush;
            }
        };
        const midi::SendResult result = midi::SendMessages(out, list, options, each);
        // Goes back to the start of the line and erases it, so that the progress text does not
        // stay in front of what is printed next.
        if (progress)
            ctx.err << "\r\x1b[K" << std::flush;
        // The totals come before the error and cancel checks, so they are also printed for a run
        // that broke off.
        if (!ctx.json) {
            ctx.out << "sent " << Counted(result.messages, "message", "messages") << ", "
                    << Counted(result.bytes, "byte", "bytes") << " to " << TerminalSafe(out.name())
                    << '\n';
        } else {
            ctx.out << "{\"sent\":{\"messages\":" << result.messages
                    << ",\"bytes\":" << result.bytes << ",\"partial\":" << result.partial
                    << ",\"port\":" << JsonString(out.name()) << "}}\n";
        }
        // The message cut short: how much of it went.
        const std::string cut = result.messages < messages_.size() && result.partial > 0
                                    ? "; " + Counted(result.partial, "byte", "bytes") + " of the " +
                                          std::to_string(messages_[result.messages].bytes.size()) +
                                          " of message " + std::to_string(result.messages + 1) +
                                          " went out"
                                    : "";
        // The count of sent messages doubles as the index of the one cut short: with 2 sent and
        // 100 of the next one's 300 bytes gone, cut speaks of message 3, counted over all files
        // and not within its own dump. An error is looked at first and wins over a cancellation.
        if (result.error) {
            midi::Error error = *result.error;
            error.text += cut;
            return ReportMidiError(ctx, error);
        }
        if (result.cancelled) {
            ctx.out.flush();
            ctx.err << "kavrel-cli: stopped after " << result.messages << " of "
                    << Counted(messages_.size(), "message", "messages") << cut << '\n';
            ctx.err.flush();
            return kExitFailed;
        }
        return kExitOk;
    }

private:
    // Reads one dump into messages_; reports a file that cannot be read or parsed.
    int Read(Context& ctx, const std::string& file) {
        const std::string source = file == "-" ? "standard input" : file;
        const auto each = [&](const dump::Message& m, const dump::Recognition& r) {
            Outgoing o;
            o.file = file;
            o.number = m.number;
            o.offset = m.offset;
            o.bytes.assign(m.data, m.data + m.size);
            o.terminated = m.terminated;
            o.recognition = r;
            messages_.push_back(std::move(o));
        };
        dump::InspectResult result;
        try {
            if (file == "-") {
                // With badbit in the mask the stream rethrows an error of its buffer; otherwise it
                // would only record it, and the input would seem to end there. Bits already in the
                // mask are kept.
                ctx.in.exceptions(ctx.in.exceptions() | std::ios::badbit);
                result = dump::Inspect(ctx.in, each);
            } else {
                // Declared in this order so that the stream is destroyed before its buffer, and
                // the buffer before the file it reads from.
                InputFile input(file);
                FdReadBuf buffer(input.fd());
                std::istream in(&buffer);
                in.exceptions(std::ios::badbit);
                result = dump::Inspect(in, each);
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::system_error& e) {
            throw ReadError{source, e.code().message()};
        }
        if (result.read.error) {
            ctx.err << "kavrel-cli: " << TerminalSafe(ReadFailureText(source, result.read)) << '\n';
            ctx.err.flush();
            return kExitError;
        }
        return kExitOk;
    }

    // Names every bad or unterminated message; true when there was one.
    bool Refuse(Context& ctx) const {
        // Goes through all messages instead of stopping at the first fault, so one run shows
        // everything that stands in the way.
        std::size_t faults = 0;
        for (const Outgoing& m : messages_) {
            const dump::Status status = m.recognition.status;
            if (status != dump::Status::Bad && status != dump::Status::Unterminated)
                continue;
            ++faults;
            std::string line = m.file + " message " + std::to_string(m.number) + " at offset " +
                               std::to_string(m.offset) + " is " + dump::StatusName(status);
            // The two checksums explain a Bad status only. Shown may give null, and then the line
            // ends with the status name.
            if (const dump::ChecksumCheck* shown = m.recognition.Shown();
                shown && status == dump::Status::Bad) {
                line += " (stored " + dump::ChecksumText(shown->stored, m.recognition.Digits()) +
                        ", computed " +
                        dump::ChecksumText(shown->computed, m.recognition.Digits()) + ")";
            }
            ctx.err << "kavrel-cli: " << TerminalSafe(line) << '\n';
        }
        if (faults > 0) {
            ctx.err << "kavrel-cli: nothing sent; use --force to send "
                    << (faults == 1 ? "it" : "them") << " anyway\n";
            ctx.err.flush();
        }
        return faults > 0;
    }

    // Runs from the send callback. It builds a dump::Message over the stored bytes again because
    // MessageRecord takes one; m borrows from o and must not outlive it.
    void PrintSent(Context& ctx, const std::string& port, const Outgoing& o) {
        dump::Message m;
        m.number = o.number;
        m.offset = o.offset;
        m.data = o.bytes.data();
        m.size = o.bytes.size();
        m.terminated = o.terminated;
        if (ctx.json) {
            Record record = MessageRecord(true, o.file, m, o.recognition);
            record.Flag("sent", true);
            record.Print(ctx.out, true);
        } else {
            const std::string maker = dump::MakerText(o.recognition);
            ctx.out << "sent " << TerminalSafe(o.file) << " message " << o.number << ": "
                    << o.bytes.size() << " bytes, " << (maker.empty() ? "-" : TerminalSafe(maker))
                    << ", " << dump::StatusName(o.recognition.status) << " -> "
                    << TerminalSafe(port) << '\n';
        }
        // Flushed after each message, so that a program reading the output through a pipe can
        // follow the sending as it happens.
        ctx.out.flush();
    }

    std::string port_;
    CLI::Option* delay_ = nullptr;
    std::string delayText_;
    std::string rateText_;
    bool force_ = false;
    std::vector<std::string> files_;
    // Filled by Read in the order of the arguments; an index here is also the index in the list
    // given to the sender.
    std::vector<Outgoing> messages_;
};

} // namespace

std::unique_ptr<Command> MakeSendCommand() {
    return std::make_unique<SendCommand>();
}

} // namespace kavrel::cli
