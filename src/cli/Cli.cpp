/*
 * Turns a command line into the run of one subcommand and the outcome into an exit status. Run
 * collects the words, makes the Context and calls Execute, which builds the CLI11 parser from the
 * kCommands table, lets CheckWords look at the raw words, parses them and runs the command named.
 * Options are bound to the Context or to the command object, so parsing must be over before a
 * command runs. Exceptions that reach Run become a message on standard error and kExitError; Run
 * then flushes the output, unless a thread still writes to it.
 */
#include "cli/Cli.h"

#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/Streams.h"
#include "text/IntText.h"

#include <CLI/CLI.hpp>

#include <istream>
#include <ostream>
#include <system_error>

namespace kavrel::cli {

namespace {

// The subcommands, in the order --help lists them. The details follow a command's options
// in its own help.
struct CommandEntry {
    const char* name;
    const char* summary;
    const char* details;
    // Kept apart from the details because Execute sets a blank line between the two in the
    // command's footer.
    const char* exitStatus;
    bool oneWord; // takes exactly one positional word, whatever CLI11 is told to collect
    // Called for every entry on each run, not just for the command named, since the parser needs
    // the options of them all; making a command should therefore stay cheap and free of side
    // effects.
    std::unique_ptr<Command> (*make)();
};
// The one list of commands: Execute builds the subcommands from it and IsCommandName looks names
// up in it, so a new entry is known to both. Entries inside the KAVREL_PORT_COMMANDS block do not
// exist in a build without it, and their names are then reported as unknown commands.
const CommandEntry kCommands[] = {
    {"value", "Show an integer in every notation",
     R"(TEXT is shown in every notation: decimal, hex, the 14-bit MSB/LSB in decimal and
hex, the character code, both binary layouts and the note name. TEXT is a decimal
integer with an optional sign, or hexadecimal written $7F, x7F or 0x7F.)",
     R"(Exit status: 0 value shown, 2 usage error or a TEXT that is not an integer (or
output that cannot be written).)",
     true, &MakeValueCommand},
    {"checksum", "Compute the 7-bit checksum of SysEx lines",
     R"(The BYTE words are joined with single spaces into one SysEx line. With no BYTE
words, every non-blank line of standard input is evaluated in turn.

Methods: auto (the default: the maker's own convention, recognised from the
message; maker and convention are shown, and the checksum is ?? when the
convention is not known, none when it has no checksum), sum (sum of data from
--start), roland (128 minus that sum; the method when only --start is given) or
xor (exclusive-or of every byte after F0 up to the checksum). sum and roland
start at byte 6 (F0 = 0) unless --start says otherwise, as in the main window.
--start is not allowed with xor, which always starts after F0, nor with auto.)",
     R"(Exit status: 0 complete message (with --verify: and its checksum right), 1
incomplete or bad line (with --verify also a wrong checksum), 2 usage error,
invalid number, unreadable input or unwritable output.)",
     false, &MakeChecksumCommand},
    {"inspect", "Check every SysEx message of dump files",
     R"(Each FILE (none or - for standard input) is read as raw .syx, a Standard MIDI
File or hex text, chosen from its content. Every message is shown with its file,
number, offset, length, maker, model and command (where the convention has them),
convention, checksum range, stored and computed checksum and status (ok, bad,
none, unknown or unterminated), and why an unknown message was not checked
(reason); a summary line follows each file. When most messages of one convention
are bad, a warning on standard error says the rule more likely does not fit.

With --method auto (the default) each message's checksum convention is
recognised from its maker and header; sum, roland or xor apply that method from
--start (default 6) to every message instead. A file name that is not UTF-8 shows
each stray byte as \xFF in plain text and as U+FFFD in JSON.

A file that is no dump is refused ('FILE does not look like a SysEx dump', with
what it looks like where its first bytes tell: a PNG image, a ZIP archive, a PDF
document...): one that is neither a MIDI file nor hex text, does not start with
F0, and has less than half of its bytes (of the first MiB) inside complete
messages. convert, fix, send and split refuse it alike.)",
     R"(Exit status: 0 no message bad or unterminated, 1 one is, 2 usage error or a
file that cannot be read or parsed, or is no dump (the other files are still
inspected).)",
     false, &MakeInspectCommand},
    {"fix", "Put right the checksums of the bad messages of a dump",
     R"(FILE is copied with only the checksum bytes of its bad messages replaced; every
other byte stays as it was, in raw .syx, MIDI files and hex text alike. One
'fixed:' line is printed per message changed, once the copy is written, then the
summary of FILE as it was read. The copy is written to a temporary file in the
target's folder and renamed, so that the target is either wholly replaced or left
untouched; a symbolic link is kept and the file it names written (not on Windows),
and a device or FIFO is written straight through. FILE is written only with
--in-place (and only when a message was fixed); its permissions, owner and group
are kept (not on Windows), but it becomes a new file: other hard links to it keep
the old contents.)",
     R"(Exit status: 0 written, 1 written but a message is unterminated (it cannot be
fixed), 2 usage error, unreadable or unparsable FILE, a FILE that is no dump,
or unwritable target or output (nothing is written then).)",
     true, &MakeFixCommand},
    {"convert", "Write the SysEx messages of dumps as raw .syx, a MIDI file or hex text",
     R"(Each FILE (none or - for standard input) is read as raw .syx, a Standard MIDI
File or hex text, and its SysEx messages are written, in the order of the files,
as one dump in the format --to names: syx (raw bytes), mid (a Standard MIDI File
of type 0 with one track and one SysEx event per message, 1000 ticks a quarter
note at 60 beats a minute, so one tick is a millisecond, each message after the
one before has had time to go through a MIDI cable and a pause of 20 ms) or hex
(one message per line in capital hex digits). The bytes of every message are
kept exactly, an unterminated message too; anything else is left out (notes,
controllers, escapes and meta events of a MIDI file, bytes between messages,
realtime bytes inside them), and standard error says how many events or bytes. --output writes OUT
through a temporary file in its folder that then replaces it, so that OUT is
either written whole or left untouched (OUT may be one of the FILEs);
otherwise the dump goes to standard output.)",
     R"(Exit status: 0 written, 2 usage error, unreadable or unparsable FILE, a file
that is no dump, or unwritable output (nothing is written to OUT then).)",
     false, &MakeConvertCommand},
    {"split", "Write each SysEx message of a dump into a .syx file of its own",
     R"(FILE (- for standard input) is read as raw .syx, a Standard MIDI File or hex
text, and each SysEx message is written into DIR (the current folder unless
--dir; made when missing) as 'NNN MAKER MODEL COMMAND.syx': its number, with
more digits when the dump has a thousand messages or more, then the maker,
model and command as inspect shows them, where the message has them.
Characters that a file name cannot hold become '_'. When a file of one of the
names exists, nothing is written, unless --force, which replaces it. The name
of every file written is printed on its own line.)",
     R"(Exit status: 0 written, 1 FILE holds no SysEx message, 2 usage error,
unreadable or unparsable FILE, a file that is no dump, a name taken (without
--force) or a file that cannot be written.)",
     true, &MakeSplitCommand},
#if KAVREL_PORT_COMMANDS
    {"ports", "List the MIDI ports to receive from and send to",
     R"(One line per port: 'in N NAME' for a port kavrel-cli can receive from, 'out N
NAME' for one it can send to, followed by '[ADDRESS]' where the MIDI system gives
the port a stable address (ALSA: client:port); with --json the objects carry
"address" then. A port is named in the other commands by its whole name, by its
address, by its number (a word of digits only is always a number), or by a part
of its name that only one port has (case folded by Unicode rules).

The MIDI system is the one --api names, else the one the environment variable
KAVREL_MIDI_API names, else RtMidi's default for the platform (on Linux the ALSA
sequencer, which PipeWire also provides).)",
     R"(Exit status: 0 listed, 2 usage error or no MIDI system.)", false, &MakePortsCommand},
    {"send", "Send the SysEx messages of dump files to a MIDI port",
     R"(Each FILE (none or - for standard input) is read as raw .syx, a Standard MIDI
File or hex text, and every SysEx message is sent in order, with a pause of
--delay milliseconds after each (default 20: instruments drop data sent faster;
on JACK a pause shorter than one period becomes one period), at most --rate
bytes a second (din: 3125, the speed of a MIDI cable). When a message is bad or
unterminated, nothing is sent and those messages are named, unless --force. One
line is printed per message sent, then 'sent N messages, B bytes to PORT'.
Ctrl+C (SIGINT), SIGTERM or SIGHUP stops sending within 100 ms, also inside one
long message: the rest of it is not sent, and standard error says how many of
its bytes went.)",
     R"(Exit status: 0 every message sent, 1 nothing sent because a message is bad or
unterminated (or there is none), or stopped by a signal, 2 usage error,
unreadable file or one that is no dump (nothing is sent), no MIDI system, no such port, or a port that went away while
sending.)",
     false, &MakeSendCommand},
    {"receive", "Receive SysEx messages from a MIDI port and check them",
     R"(Every SysEx message that arrives is printed as inspect prints it, with the port
as its file and its arrival time in seconds, then the summary. Receiving stops
after --count messages, --timeout seconds in all, --idle seconds without a byte
once one has arrived, when the port goes away, or on Ctrl+C (SIGINT), SIGTERM or
SIGHUP. Whatever had arrived by then is still delivered: a message begun and not
ended is printed, counted and saved as unterminated.

--output writes each message to FILE as raw .syx the moment it arrives, on its
own path: a standard output nobody reads holds back only the printing (what
waits to be printed is bounded; messages it cannot hold are not printed, and
standard error says how many), and a stop signal ends at once with FILE
complete. FILE is made once the port is open; an existing FILE is refused unless
--append (added to) or --force (replaced when the first message comes). When no
message is written, FILE stays as it was: a new one is not left behind.

--virtual makes a port of kavrel-cli's own for another program to send to.
Realtime bytes inside a message are dropped and counted; other MIDI messages are
counted, not kept; a message longer than --limit bytes is cut there (reason: cut
at the limit of N bytes). Bytes that arrived faster than kavrel-cli could take
them in are counted as lost in the summary and named on standard error.)",
     R"(Exit status: 0 no message bad or unterminated and no byte lost, 1 a message is
bad or unterminated, bytes were lost, or --timeout passed without a complete
message, 2 usage error, no MIDI system, no such port, or a port that went away
(what came before is printed and saved).)",
     false, &MakeReceiveCommand},
    {"request", "Send one SysEx request and check the replies",
     R"(The HEX bytes form one SysEx message (F0 ... F7), sent to --to once the input
--from is open, so that no reply is missed (at most --rate bytes a second).
When the message's checksum is known to be wrong nothing is sent, unless
--force. The replies are received as receive does, until --idle seconds pass
without a byte while no reply is open, or --timeout seconds in all. The default
--idle is 1 second, and for a Roland RQ1 never less than a MIDI cable needs for
the bytes it asked for that have not come; the default --timeout is 5 seconds
plus that cable time.)",
     R"(Exit status: 0 replies without faults, 1 a reply is bad or unterminated, bytes
were lost, the request was refused, or no complete reply came, 2 usage error, no
MIDI system, no such port, or a port that went away.)",
     false, &MakeRequestCommand},
    {"identify", "Ask every MIDI port which instrument is on it",
     R"(The Universal Identity Request (F0 7E dd 06 01 F7, dd 7F: every device, unless
--device) goes to every output port (or --to) at once, while every input port (or
--from) listens, so the whole search takes one --timeout however many ports there
are. kavrel-cli's own ports are never asked. Each Identity Reply is shown on one
line (with --json as one object): the output and input it came through ('?' when
the output is not clear), device ID, maker, family and member codes, the model
where the table of known replies has it, and the version bytes (also as text when
printable). A port that sends the request back is reported as an echo.)",
     R"(Exit status: 0 an instrument answered, 1 none did, 2 usage error, no MIDI
system or no such port.)",
     false, &MakeIdentifyCommand},
    {"backup", "Back up a whole instrument from a file of requests",
     R"(REQUESTS-FILE holds one request in hex per line (F0 ... F7); ';' and '//' start a
comment; 'wait MS' pauses MS milliseconds before the next request; 'expect N'
says how many reply messages each following request brings (0: as many as come).
Every request is checked first: a line that is not one message or whose checksum
is wrong refuses the file, and nothing is sent. Each request is sent to --to and
its replies from --from are taken until --idle seconds pass without one (or N
came), each checked and appended at once to DIR/NNN.syx (001.syx for the first
request) and DIR/all.syx. A request whose replies are bad, short of N or absent
is sent again up to --retries times, then reported. --resume skips the requests
whose file is complete already (every message right, N of them). With
--handshake roland each DAT is answered with ACK, and the transfer ends on EOD
(answered with ACK), ERR or RJC. A verdict line ends the run.)",
     R"(Exit status: 0 every request answered, 1 a request stayed bad or missing, 2
usage error, a request file that is not right (nothing sent), no MIDI system, no
such port, or a port that went away.)",
     false, &MakeBackupCommand},
#endif
};

// Shown in the footer of the general help only. It sums up the exit statuses of the table's
// entries, so a change to one of those may need a change here.
const char* const kExitStatusAll =
    R"(Exit status: 0 complete message, value shown or dump without faults; 1
incomplete or bad line, bad or unterminated message; 2 usage error, invalid
number, input that cannot be read or parsed, output that cannot be written, or
no MIDI system, no such port or a port that went away.)";

// Adjacent literals are joined into one string. The port examples begin with a line break of their
// own, because the literal before them ends without one; a build without the port commands thus
// gets no empty last line.
const char* const kExamples = R"(Run 'kavrel-cli COMMAND --help' for the options of a command.

Examples:
  kavrel-cli value 300
  kavrel-cli value 0x2C
  kavrel-cli checksum F0 41 10 42 12 40 00 7F 00 41 F7
  kavrel-cli checksum --method roland --start 5 F0 41 10 42 12 40 00 7F 00 41 F7
  kavrel-cli --json --verify checksum < dump.txt
  kavrel-cli inspect --only-bad bank.syx song.mid
  kavrel-cli fix --output fixed.syx bank.syx
  kavrel-cli convert --to mid -o bank.mid part1.syx part2.syx
  kavrel-cli split --dir patches bank.syx)"
#if KAVREL_PORT_COMMANDS
                              R"(
  kavrel-cli --api jack ports
  kavrel-cli send --to synth --delay 50 bank.syx
  kavrel-cli request --to synth --from synth F0 41 10 42 11 40 00 00 00 00 7F 41 F7
  kavrel-cli receive --from synth --idle 2 --output dump.syx)"
#endif
    ;

// Shows a positional that the command checks to be a single word as that word ("FILE"), not
// as the list CLI11 collects it into ("[FILE...]"), which lets the command word the error.
class OneWordFormatter : public CLI::Formatter {
public:
    // The usage line gets the bare positional name, without the brackets and dots that CLI11 adds
    // for an optional or repeated one.
    std::string make_option_usage(const CLI::Option* opt) const override {
        return make_option_name(opt, true);
    }
    // CLI11 would put the type and the count of a positional after its name, which would again
    // read as a list. Named options keep their usual description.
    std::string make_option_opts(const CLI::Option* opt) const override {
        return opt->get_positional() ? std::string() : CLI::Formatter::make_option_opts(opt);
    }
};

// The match is exact, with no case folding and no abbreviations, as CLI11's own matching of
// subcommand names is by default.
bool IsCommandName(const std::string& word) {
    for (const auto& entry : kCommands) {
        if (word == entry.name)
            return true;
    }
    return false;
}

// The size test keeps a lone "-", which stands for standard input, among the plain words. "--json"
// and "-5x" count as options, while "-5" parses as an integer and does not.
bool LooksLikeOption(const std::string& word) {
    return word.size() > 1 && word[0] == '-' && !text::TryStrToInt(word); // "-5" is a value
}

// Checks what CLI11 would word differently or accept: the first word that is no option
// must name a command, and a word that reads as an option but is none ("-5x") is an
// unknown option, where CLI11 would take one starting with a digit as a value.
void CheckWords(const std::vector<std::string>& args) {
    // Traced for "--json value -5": "--json" is an option and passes, "value" names a command and
    // sets commandSeen, and "-5" is a plain word after the command, so it passes too. Unknown
    // options that start with a letter or a second dash are not refused here; they are left to the
    // parser.
    bool commandSeen = false;
    bool optionsEnded = false;
    bool valueNext = false; // the word after a global option that takes one
    for (const auto& a : args) {
        // The value is skipped unseen. In "--api jack ports" the word "jack" would otherwise be
        // taken for the command and refused.
        if (valueNext) {
            valueNext = false;
            continue;
        }
        // Only the form with a separate value matters: "--api=jack" is a single word and passes as
        // an option. After the command no skip is needed, since plain words are then accepted
        // anyway. Another global option that takes a value would have to be added to this test.
        if (!commandSeen && !optionsEnded && a == "--api") {
            valueNext = true;
        } else if (!optionsEnded && a == "--") {
            // Only the first "--" ends the options. A later one is a plain word, and if no command
            // has been seen by then it is refused as an unknown command.
            optionsEnded = true;
        } else if (optionsEnded || !LooksLikeOption(a)) {
            // Just the first plain word is held to the table; those after it are the command's own
            // arguments, such as file names or bytes.
            if (!commandSeen && !IsCommandName(a))
                throw UsageError{"unknown command '" + a + "'"};
            commandSeen = true;
        } else if (a[1] >= '0' && a[1] <= '9') {
            // Reading a[1] is within bounds, as LooksLikeOption holds only for words of two
            // characters or more.
            throw UsageError{"unknown option '" + a + "'"};
        }
    }
}

// Builds the parser anew on each call, so nothing is carried over from one run to the next.
// Returns the command's exit status, or kExitOk after help or version text; a wrong command line
// leaves as a UsageError.
int Execute(const std::vector<std::string>& args, Context& ctx) {
    CLI::App app("kavrel-cli: the value notations, SysEx checksums and dump checks of Kavrel "
                 "for scripts.",
                 "kavrel-cli");
    // "/dumps/bank.syx" is a file, not an option, also on Windows.
    app.allow_windows_style_options(false);
    // The settings from here to the formatter's width come before the subcommands are added,
    // because a CLI11 subcommand copies its parent's help flag, fallthrough and formatter at the
    // moment it is made. Moved below the loop, they would not reach the subcommands.
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.set_version_flag("--version", std::string("kavrel-cli ") + KAVREL_VERSION,
                         "Print the version and exit");
    // Zero subcommands are let through, so that a missing command is reported by the throw at the
    // end of this function and not in CLI11's words.
    app.require_subcommand(0, 1);
    // Lets a global option stand after the command as well: an option that the subcommand does not
    // know is offered to the main parser, so "ports --api jack" works like "--api jack ports".
    app.fallthrough();
    app.footer(std::string(kExitStatusAll) + "\n\n" + kExamples);
    app.get_formatter()->column_width(16);
    app.add_flag("--json", ctx.json, "Print each result as one JSON object per line");
    app.add_flag("--verify", ctx.verify, "Exit 1 also when a message's own checksum is wrong");
#if KAVREL_PORT_COMMANDS
    app.add_option("--api", ctx.api,
                   "MIDI system of the port commands: " + midi::CompiledApiNames())
        ->type_name("API");
#endif

    // Holds each command beside its parser. The options point into the command objects, so these
    // must live until Execute returns; the unique_ptr keeps their addresses the same when the
    // vector grows.
    std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
    for (const auto& entry : kCommands) {
        CLI::App* sub = app.add_subcommand(entry.name, entry.summary);
        sub->footer(std::string(entry.details) + "\n\n" + entry.exitStatus);
        // A formatter of its own is needed here, as the inherited one is shared with the main
        // parser and the other subcommands. The column width has to be set again because the new
        // object starts from CLI11's default.
        if (entry.oneWord) {
            auto formatter = std::make_shared<OneWordFormatter>();
            formatter->column_width(16);
            sub->formatter(formatter);
        }
        // Bound to the same field as the global flag, so either place turns it on and the
        // command's own help lists it too. A flag that is not given leaves the field alone, so the
        // two do not undo each other.
        sub->add_flag("--json", ctx.json, "Print each result as one JSON object per line");
        auto command = entry.make();
        command->Declare(*sub, ctx);
        commands.emplace_back(sub, std::move(command));
    }

    // Must come before the parse for its wording to win over CLI11's. It also wins over the help
    // flag: an unknown command followed by --help is an error, not a request for help.
    CheckWords(args);
    // CLI11 takes a vector of arguments last word first and consumes it from the back, hence a
    // reversed copy in place of args itself.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        ctx.out << app.help();
        return kExitOk;
    } catch (const CLI::CallForVersion& e) {
        ctx.out << e.what() << '\n';
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        throw UsageError{e.what()};
    }
    // At most one subcommand can have been parsed, so the first match is the only one. The status
    // it returns is passed on unchanged.
    for (auto& [sub, command] : commands) {
        if (sub->parsed())
            return command->Execute(ctx);
    }
    // Reached with no words at all, or with global options alone, as in "kavrel-cli --json".
    throw UsageError{"no command given"};
}

// Prints a message on standard error; whatever it quotes reaches the terminal escaped.
void PrintError(std::ostream& err, const std::string& message, const char* hint = nullptr) {
    // Only the message is escaped, since it may quote arguments, file names or system texts. The
    // hint goes out as it is and must therefore be fixed text.
    err << TerminalSafe(message) << '\n';
    if (hint)
        err << hint << '\n';
    err.flush();
}

} // namespace

// Returns false at the end of the input and throws when reading fails. A last line without a line
// break is still returned; the call after it gives false.
bool ReadLine(std::istream& in, std::string& line, const std::string& source) {
    try {
        // Without badbit in the mask a failed read would look just like the end of the input, and
        // a cut-off input would pass as a whole one. Setting the mask throws at once when the
        // stream is already bad, which is why it stands inside the try. The mask stays set on the
        // stream afterwards.
        in.exceptions(in.exceptions() | std::ios::badbit);
        return static_cast<bool>(std::getline(in, line));
    } catch (const std::bad_alloc&) {
        // Passed on as it is, so that Run reports lack of memory and not an unreadable source; the
        // general handler below would otherwise catch it.
        throw;
    } catch (const std::system_error& e) {
        throw ReadError{source, e.code().message()};
    } catch (const std::exception& e) {
        throw ReadError{source, e.what()};
    }
}

// Supplies the usual way to open MIDI; the overload that takes an opener lets a caller put another
// in its place. A build without port commands passes an empty one.
int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err) {
#if KAVREL_PORT_COMMANDS
    return Run(args, in, out, err,
               [](midi::Api api) { return midi::OpenRtMidi(api, "kavrel-cli"); });
#else
    return Run(args, in, out, err, MidiOpener{});
#endif
}

int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err, MidiOpener openMidi) {
    // Starts as the error status, so the handlers below only have to print: the value changes only
    // when Execute returns normally.
    int status = kExitError;
    Context ctx{in, out, err};
    ctx.openMidi = std::move(openMidi);
    try {
        status = Execute(args, ctx);
    } catch (const UsageError& e) {
        // Only a wrong command line gets the pointer to --help; for the other failures the help
        // text would be no use.
        PrintError(err, "kavrel-cli: " + e.message, "Try 'kavrel-cli --help'.");
    } catch (const text::ConvertError& e) {
        PrintError(err, e.message());
    } catch (const ReadError& e) {
        PrintError(err, "kavrel-cli: cannot read " + e.source + ": " + e.reason);
    } catch (const WriteError& e) {
        PrintError(err, "kavrel-cli: cannot write " + e.target + ": " + e.reason);
    } catch (const std::bad_alloc&) {
        // Must stand before the std::exception handler, which would catch it too.
        PrintError(err, "kavrel-cli: out of memory");
    } catch (const std::exception& e) { // none is expected; still never an abort
        PrintError(err, std::string("kavrel-cli: ") + e.what());
    }
    if (ctx.outAbandoned)
        return status; // a thread still writes to out: the caller ends the process
    // Buffered output may fail only now, for example on a full disk, so a command that returned 0
    // can still end in kExitError. A write that failed earlier is caught here as well, because the
    // stream keeps its failed state. The flush also runs after an error, so that results printed
    // before it are not lost.
    if (!out.flush()) {
        PrintError(err, "kavrel-cli: cannot write output: " + WriteErrorReason(out.rdbuf()));
        return kExitError;
    }
    return status;
}

// Drops argv[0], the program's name. Copying the words can itself run out of memory, and this
// happens before the other overload's handlers are in place, so it needs a handler of its own.
int Run(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err) {
    std::vector<std::string> args;
    try {
        for (int i = 1; i < argc; ++i)
            args.emplace_back(argv[i]);
    } catch (const std::bad_alloc&) {
        PrintError(err, "kavrel-cli: out of memory");
        return kExitError;
    }
    return Run(args, in, out, err);
}

} // namespace kavrel::cli
