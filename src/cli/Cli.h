#pragma once

#include "midi/Midi.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

// kavrel-cli as a library: the whole program behind one call, so that it can be run and
// tested in-process on string streams.
namespace kavrel::cli {

constexpr int kExitOk = 0;     // a complete message, or a value shown
constexpr int kExitFailed = 1; // an incomplete or bad line
constexpr int kExitError = 2;  // a usage error, an invalid number, or input or output failed

// Runs kavrel-cli with the words of a command line (without the program name): reads
// standard input from in, writes results to out and messages to err, and returns the exit
// status. Never throws. Output that cannot be written is reported on err (status 2); in is
// read with its exception mask including badbit, so that a failing stream buffer shows as a
// read error instead of the end of the input.
//
// One case leaves work behind: when SIGINT, SIGTERM or SIGHUP stops receive or request while
// out is blocked (a pipe nobody reads), Run returns at once, with every message in the
// --output file, and leaves a thread blocked in writing to out. That thread never touches
// out again once its write returns, but out must outlive it: main() keeps the streams for
// the life of the process.
int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err);

// Opens the MIDI system for the port commands.
using MidiOpener = std::function<midi::Result<std::unique_ptr<midi::Backend>>(midi::Api)>;

// The same with the MIDI system opened by `openMidi` instead of RtMidi (a fake in tests).
int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err, MidiOpener openMidi);

// The same with main()'s arguments; argv[0] is the program name and is skipped.
int Run(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err);

} // namespace kavrel::cli
