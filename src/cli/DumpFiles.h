#pragma once

#include "cli/Output.h"
#include "cli/Platform.h"
#include "dump/Dump.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>

// What inspect and fix share: the --method and --start options, the printed forms of a
// message and of a file's summary, and files opened for reading or replaced through a
// temporary file.
namespace kavrel::cli {

// --method auto|sum|roland|xor and --start N on one command.
class MethodOptions {
public:
    // autoDefault: auto is the default method, also with --start alone (refused then);
    // otherwise auto is the default but --start alone means roland from that byte.
    // negativeStart: a start below 0 (from F0, as the window's field allows) is taken;
    // otherwise it is refused.
    void Declare(CLI::App& app, bool autoDefault, bool negativeStart = true);
    // The fixed method and start byte, or nothing for auto. Blanks around the start byte are
    // ignored. Throws UsageError for an unknown method, --start with xor or with auto, or a
    // refused negative start; text::ConvertError for a bad start byte.
    std::optional<dump::FixedMethod> Resolve() const;

private:
    bool autoDefault_ = true;
    bool negativeStart_ = true;
    CLI::Option* method_ = nullptr;
    CLI::Option* start_ = nullptr;
    std::string methodName_;
    std::string startText_;
};

// The message's record: file, message, offset, length, maker, model and command (plain
// text: only where the convention defines them), convention, range, stored, computed,
// status. Absent values are "-" in plain text, null in JSON.
void PrintMessage(std::ostream& out, bool json, const std::string& file, const dump::Message& m,
                  const dump::Recognition& r);
// The same record unprinted, for a command that adds fields of its own.
Record MessageRecord(bool json, const std::string& file, const dump::Message& m,
                     const dump::Recognition& r);

// "summary: 2 messages, 1 ok, ..." or {"file": ..., "summary": {...}}, then a line end.
void PrintSummary(std::ostream& out, bool json, const std::string& file,
                  const dump::Summary& summary);

// "kavrel-cli: warning: FILE: 99 of 100 Behringer Wave messages look wrong. ..." on `err`,
// one line per convention that most of the file's messages fail.
void WarnDoubts(std::ostream& err, const std::string& file,
                const std::vector<dump::RuleDoubt>& doubts);

// "raw .syx", "MIDI file" or "hex text", for messages.
const char* FormatText(dump::Format format);

// Why the dump `source` could not be read to its end, for "kavrel-cli: ..." on standard
// error: "FILE does not look like a SysEx dump (...)" or "cannot parse FILE (hex text): ...".
// Only for a read that ended with an error.
std::string ReadFailureText(const std::string& source, const dump::ReadStats& stats);

// Runs `read`, which reads the dump `source`: what kept it from reading, as
// "cannot read FILE: reason", or empty when nothing did. Running out of memory is no read
// failure: it goes on to the caller.
std::string ReadFailure(const std::string& source, const std::function<void()>& read);

// The notes of a dump on err, one "kavrel-cli: FILE <note>" line each.
void PrintNotes(std::ostream& err, const std::string& source, const dump::InspectResult& result);

// A file opened for reading. Throws ReadError naming the file when it cannot be opened or
// is a directory.
class InputFile {
public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    int fd() const { return fd_; }
    // The file's identity, to tell whether another path names the same file.
    const platform::FileId& id() const { return id_; }
    // A regular file: it can be read at any offset.
    bool regular() const { return regular_; }
    // Closes the file early: Windows replaces no file that is open.
    void Close();

private:
    int fd_ = -1;
    platform::FileId id_;
    bool regular_ = false;
};

// A new version of a file. A regular file (or none yet) is written to a temporary file in
// the target's folder and put in its place by Commit(), so that the target is either
// untouched or wholly replaced; the temporary file is removed when the ReplacementFile is
// destroyed uncommitted and when a stop request (SIGINT, SIGTERM, SIGHUP; Ctrl+C on Windows)
// ends the program. A device, FIFO or socket is written straight through instead (it cannot
// be replaced), and so is a descriptor already open that the target names (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N): what it takes before a failure stays written.
class ReplacementFile {
public:
    // target: the path to replace. Symbolic links are followed (not on Windows), so the file
    // a link names is written and the link kept, also when that file does not exist yet; a
    // loop of links is an error. On POSIX the new file gets the permission bits, owner and
    // group of the file it replaces (the owner and group as far as allowed: see warning()),
    // or 0666 less the umask when there is none. Throws WriteError.
    explicit ReplacementFile(const std::string& target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    std::ostream& stream() { return *stream_; }
    // Why writing the stream failed.
    std::string FailureReason() const;
    // The folder the temporary file is in; empty when the target is written straight through.
    std::string folder() const;
    // What could not be kept of the file replaced ("the owner"), empty when everything was.
    const std::string& warning() const { return warning_; }
    // Flushes and syncs what was written; after it only the replacement by Commit can fail.
    // Throws WriteError.
    void Prepare();
    // Prepares if that was not done, then puts the temporary file in the target's place.
    // Throws WriteError.
    void Commit();

private:
    void Disarm();

    std::string target_; // as given, for messages
    std::string path_;   // the file replaced (links followed)
    std::string temp_;   // empty when writing straight through
    int fd_ = -1;
    bool prepared_ = false;
    std::string warning_;
    std::unique_ptr<std::streambuf> buffer_;
    std::unique_ptr<std::ostream> stream_;
};

} // namespace kavrel::cli
