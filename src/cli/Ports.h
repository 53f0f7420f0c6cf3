#pragma once

#include "cli/Command.h"
#include "midi/Midi.h"
#include "midi/Receiver.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// What the port commands (ports, send, receive, request, identify, backup) share: the MIDI system,
// the .syx file that received messages go to, and the receive loop.
namespace kavrel::cli {

// The MIDI system --api names (or the environment, or the default). A bad --api or
// KAVREL_MIDI_API throws UsageError; a system that cannot start comes back as its Error.
midi::Result<std::unique_ptr<midi::Backend>> OpenMidi(Context& ctx);

// Prints "kavrel-cli: <error>" on ctx.err after what ctx.out holds, and returns 2.
int ReportMidiError(Context& ctx, const midi::Error& error);

// The number given to `option` as a whole number from `min` to `max`. Throws UsageError with a
// short line naming the option ("--count needs a whole number from 1 up, not '0'").
std::uint64_t WholeNumber(const char* option, const std::string& text, std::uint64_t min,
                          std::uint64_t max);
// The seconds given to `option`: a number, 0 or more (decimals allowed). Throws UsageError.
double SecondsOption(const char* option, const std::string& text);

// The --rate word: bytes a second, or "din" for a MIDI cable; 0 for none given. Throws
// UsageError.
std::size_t RateOption(const std::string& text);

// What --output does with a file that exists already.
enum class Existing {
    Refuse,  // an error: nothing is touched
    Append,  // --append: messages are added after what it holds
    Replace, // --force: emptied when the first message is written
};

// A raw .syx file that every received message is appended to at once, unbuffered, so that
// what came is on disk whenever the program ends. Nothing written leaves no trace: a file
// made here and never written to is removed again, and one that is replaced or appended to
// is left as it was.
class SyxFile {
public:
    // Refuses an existing `path` (UsageError) unless `existing` allows it. Opens nothing:
    // for the moment before the ports open, so that a file in the way is named at once.
    static void Check(const std::string& path, Existing existing);
    // Opens `path` for writing, creating it when there is none. Throws UsageError for an
    // existing file that `existing` refuses, WriteError when it cannot be opened.
    SyxFile(const std::string& path, Existing existing);
    ~SyxFile();
    SyxFile(const SyxFile&) = delete;
    SyxFile& operator=(const SyxFile&) = delete;
    // Throws WriteError.
    void Append(const std::uint8_t* data, std::size_t size);
    const std::string& path() const { return path_; }
    std::uint64_t written() const { return written_; }

private:
    std::string path_;
    int fd_ = -1;
    bool created_ = false;  // made here: removed again when nothing was written
    bool truncate_ = false; // Replace: emptied before the first write
    std::uint64_t written_ = 0;
};

struct ReceiveLimits {
    std::optional<std::uint64_t> count;
    std::optional<double> timeout; // seconds in all
    std::optional<double> idle;    // seconds without a byte, once one came
    // Bytes still to come that the request announced (a Roland RQ1's size): while they have
    // not all come, --idle's default waits at least as long as a MIDI cable takes for them.
    std::uint64_t announced = 0;
    // --idle does not end receiving while a message is open (request: a reply is coming).
    bool idleWaitsForOpen = false;
    bool onlyBad = false;
    std::size_t limit = midi::kDefaultLimit; // the Receiver's, for the reason of a cut message
};

// Takes messages from `receiver` until a limit, a stop signal or the port going away; an open
// message is then delivered as unterminated. Each message is appended to `file` (when there
// is one) the moment it is taken, and printed as inspect does (plus its time) by a thread of
// its own from a bounded queue, so that a blocked standard output never holds up the file,
// the stop signals or memory; then the summary. Returns the exit status.
int ReceiveMessages(Context& ctx, midi::Receiver& receiver, const ReceiveLimits& limits,
                    SyxFile* file);

} // namespace kavrel::cli
