#pragma once

#include "cli/Cli.h"
#include "midi/Midi.h"

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <memory>
#include <string>

// What the subcommands of kavrel-cli share. Each subcommand is a Command made by one factory
// and listed once in Cli.cpp; it declares its own options (and so its own help) on its own
// CLI11 subcommand.
namespace kavrel::cli {

// What every subcommand runs with: the streams and the options that may stand before or
// after the subcommand's name.
struct Context {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool json = false;     // one JSON object per result instead of "name: value" lines
    bool verify = false;   // a wrong checksum of a complete message is a failure
    std::string api{};     // --api: alsa, jack or empty for the default
    MidiOpener openMidi{}; // the MIDI system; RtMidi unless a test puts a fake here
    // A stop signal ended a command while a thread of its was still blocked writing to `out`
    // (standard output not read): nothing may flush or write `out` any more, and the caller
    // must keep it alive (see Run).
    bool outAbandoned = false;
};

// A usage error: printed after "kavrel-cli: " with a hint to --help, exit status 2.
struct UsageError {
    std::string message;
};

// Reading failed: printed as "kavrel-cli: cannot read <source>: <reason>", exit status 2.
struct ReadError {
    std::string source; // "standard input" or a file name
    std::string reason; // the system's message
};

// Writing a file failed: printed as "kavrel-cli: cannot write <target>: <reason>", exit
// status 2.
struct WriteError {
    std::string target;
    std::string reason;
};

class Command {
public:
    virtual ~Command() = default;
    // Declares the subcommand's positionals and options on app, its own CLI11 subcommand,
    // bound to members that Execute reads. --json is declared on every subcommand by the
    // caller; a command that honours another global flag (--verify) declares it bound to
    // ctx, so that it shows in the command's help. Global flags also work before the command.
    virtual void Declare(CLI::App& app, Context& ctx) = 0;
    // Runs after the arguments are parsed and returns the exit status. May throw
    // UsageError, text::ConvertError, ReadError, WriteError and std::bad_alloc; Run(...)
    // reports them.
    // A command that writes a lot stops early once ctx.out has failed.
    virtual int Execute(Context& ctx) = 0;
};

std::unique_ptr<Command> MakeValueCommand();
std::unique_ptr<Command> MakeChecksumCommand();
std::unique_ptr<Command> MakeInspectCommand();
std::unique_ptr<Command> MakeFixCommand();
std::unique_ptr<Command> MakeConvertCommand();
std::unique_ptr<Command> MakeSplitCommand();
std::unique_ptr<Command> MakePortsCommand();
std::unique_ptr<Command> MakeSendCommand();
std::unique_ptr<Command> MakeReceiveCommand();
std::unique_ptr<Command> MakeRequestCommand();
std::unique_ptr<Command> MakeIdentifyCommand();
std::unique_ptr<Command> MakeBackupCommand();

// Reads the next line of in; false at the end of the input. Throws ReadError naming source
// when reading fails, std::bad_alloc when the line does not fit in memory. Adds badbit to
// in's exception mask, so that the stream buffer's own exception comes through.
bool ReadLine(std::istream& in, std::string& line, const std::string& source = "standard input");

} // namespace kavrel::cli
