#pragma once

#include "cli/Command.h"
#include "midi/Midi.h"
#include "midi/Receiver.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// What the port commands (ports, send, receive, request) share: the MIDI system, the stop
// signals, the .syx file that received messages go to, and the receive loop.
namespace kavrel::cli {

// The MIDI system --api names (or the environment, or the default). A bad --api or
// KAVREL_MIDI_API throws UsageError; a system that cannot start comes back as its Error.
midi::Result<std::unique_ptr<midi::Backend>> OpenMidi(Context& ctx);

// Prints "kavrel-cli: <error>" on ctx.err after what ctx.out holds, and returns 2.
int ReportMidiError(Context& ctx, const midi::Error& error);

// While one lives, SIGINT and SIGTERM set a flag instead of ending the program.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    static bool Raised();
    // The flag itself, for code that takes a cancel flag.
    static const std::atomic<bool>* Flag();

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// A raw .syx file that every received message is appended to at once, unbuffered, so that
// what came is on disk whenever the program ends.
class SyxFile {
public:
    // Creates path; an existing file is refused (UsageError) unless `replace`. Throws
    // WriteError when it cannot be made.
    SyxFile(const std::string& path, bool replace);
    ~SyxFile();
    SyxFile(const SyxFile&) = delete;
    SyxFile& operator=(const SyxFile&) = delete;
    // Throws WriteError.
    void Append(const std::uint8_t* data, std::size_t size);

private:
    std::string path_;
    int fd_ = -1;
};

struct ReceiveLimits {
    std::optional<std::uint64_t> count;
    std::optional<double> timeout; // seconds in all
    std::optional<double> idle;    // seconds without a message, once one came
    bool onlyBad = false;
};

// Takes messages from `receiver` until a limit or a stop signal, printing each as inspect
// does (plus its time) and appending it to `file` when there is one; then the summary.
// Returns the exit status.
int ReceiveMessages(Context& ctx, midi::Receiver& receiver, const ReceiveLimits& limits,
                    SyxFile* file);

} // namespace kavrel::cli
