/*
 * Turns --method and --start into a fixed checksum method, builds the printed forms of messages,
 * summaries and read failures, and opens dumps for reading or replacing. MessageRecord picks the
 * fields and PrintMessage only prints them. For a replacement, the constructor chooses between a
 * temporary file and writing straight through, the caller writes to stream(), and Commit finishes,
 * running Prepare first if needed. An empty temp_ marks straight-through writing, and later steps
 * test it to skip syncing, renaming and removal. Failed system calls leave as ReadError or
 * WriteError carrying the text of errno.
 */
#include "cli/DumpFiles.h"

#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/Streams.h"
#include "dump/NotDump.h"
#include "text/IntText.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <system_error>

namespace kavrel::cli {

// Must run before Resolve, which reads the two option pointers set here. The texts stay strings
// until then, so a bad method or number is reported by Resolve and not by the parser.
void MethodOptions::Declare(CLI::App& app, bool autoDefault, bool negativeStart) {
    autoDefault_ = autoDefault;
    negativeStart_ = negativeStart;
    method_ = app.add_option("--method", methodName_,
                             autoDefault ? "auto (the default), sum, roland or xor"
                                         : "auto (the default; roland when only --start is "
                                           "given), sum, roland or xor")
                  ->type_name("M")
                  ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    start_ = app.add_option("--start", startText_,
                            "With sum or roland: first byte summed, from 0 at F0; default 6")
                 ->type_name("N")
                 ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

std::optional<dump::FixedMethod> MethodOptions::Resolve() const {
    const bool given = method_->count() > 0;
    // A start byte alone asks for a sum from there: roland, as the main window's default.
    const bool startOnly = !given && start_->count() > 0 && !autoDefault_;
    // With autoDefault_ false, "--start 8" alone becomes roland from byte 8. With autoDefault_
    // true the same words give auto, which the next branch refuses.
    const std::string name = given ? methodName_ : (startOnly ? "roland" : "auto");
    dump::FixedMethod fixed;
    if (name == "auto") {
        if (start_->count() > 0)
            throw UsageError{"--start needs --method sum or roland"};
        return std::nullopt;
    }
    if (name == "sum")
        fixed.method = sysex::Method::SumOfData;
    else if (name == "roland")
        fixed.method = sysex::Method::ComplementOfSum;
    else if (name == "xor")
        fixed.method = sysex::Method::XorOfData;
    else
        throw UsageError{"unknown method '" + name + "' (auto, sum, roland or xor)"};
    if (fixed.method == sysex::Method::XorOfData) {
        if (start_->count() > 0)
            throw UsageError{"--start cannot be used with --method xor, which always starts "
                             "after F0"};
        fixed.startByte = 0;
    } else {
        // A negative number parses normally and is refused only afterwards, when Declare was told
        // so; without --start the first byte summed is 6.
        fixed.startByte = start_->count() > 0 ? text::StrToInt(text::Trim(startText_)) : 6;
        if (fixed.startByte < 0 && !negativeStart_)
            throw UsageError{"--start must be 0 or more, not " + std::to_string(fixed.startByte)};
    }
    return fixed;
}

void PrintMessage(std::ostream& out, bool json, const std::string& file, const dump::Message& m,
                  const dump::Recognition& r) {
    MessageRecord(json, file, m, r).Print(out, json);
}

// With json true the same keys are set for every message; plain text leaves out model, command and
// reason where they do not apply. The record must be printed with the same json flag it was built
// with, as PrintMessage does.
Record MessageRecord(bool json, const std::string& file, const dump::Message& m,
                     const dump::Recognition& r) {
    Record rec;
    rec.Text("file", file);
    rec.Number("message", static_cast<std::int64_t>(m.number));
    rec.Number("offset", static_cast<std::int64_t>(m.offset));
    rec.Number("length", static_cast<std::int64_t>(m.size));
    rec.OptionalText("maker", dump::MakerText(r));
    // The plain line keeps the model's hex and adds its name; JSON has them apart.
    if (json) {
        rec.OptionalText("model", dump::ModelText(r));
        rec.OptionalText("model_name", dump::ModelName(r));
    } else if (r.modelSize > 0) {
        rec.Text("model", dump::ModelTextWithName(r));
    }
    if (json || r.command)
        rec.OptionalText("command", dump::CommandText(r));
    rec.OptionalText("convention", r.convention);
    if (const auto range = r.Range()) {
        const std::string first = std::to_string(range->first);
        const std::string last = std::to_string(range->second);
        // Both ends are given in two spellings: a range from 6 to 9 is "6..9" in plain text and
        // the array [6,9] in JSON.
        rec.Literal("range", first + ".." + last, "[" + first + "," + last + "]");
    } else {
        rec.Literal("range", "-", "null");
    }
    // Null when the recognition has no check to show; the empty texts passed below then stand for
    // absent values.
    const dump::ChecksumCheck* shown = r.Shown();
    rec.OptionalText("stored", shown ? dump::ChecksumText(shown->stored, r.Digits()) : "");
    rec.OptionalText("computed", shown ? dump::ChecksumText(shown->computed, r.Digits()) : "");
    rec.Text("status", dump::StatusName(r.status));
    // Why an unknown message was not checked; JSON carries the field (null) for every message.
    if (json || r.status == dump::Status::Unknown)
        rec.OptionalText("reason", dump::ReasonText(r));
    return rec;
}

void PrintSummary(std::ostream& out, bool json, const std::string& file, const dump::Summary& s) {
    if (json) {
        // The object is assembled by hand: the counts go in as bare numbers, while the file name
        // needs JsonString for its quotes and escapes.
        out << "{\"file\":" << JsonString(file) << ",\"summary\":{\"messages\":" << s.messages
            << ",\"ok\":" << s.ok << ",\"bad\":" << s.bad << ",\"none\":" << s.none
            << ",\"unknown\":" << s.unknown << ",\"unterminated\":" << s.unterminated
            << ",\"skipped\":" << s.skipped << ",\"realtime\":" << s.realtime << "}}\n";
        return;
    }
    out << "summary: " << s.Text() << '\n';
}

void WarnDoubts(std::ostream& err, const std::string& file,
                const std::vector<dump::RuleDoubt>& doubts) {
    for (const dump::RuleDoubt& d : doubts)
        err << "kavrel-cli: warning: " << TerminalSafe(file + ": " + dump::DoubtText(d)) << '\n';
}

const char* FormatText(dump::Format format) {
    switch (format) {
    case dump::Format::Raw:
        return "raw .syx";
    case dump::Format::Midi:
        return "MIDI file";
    case dump::Format::HexText:
        return "hex text";
    }
    // Reached only by a value outside the three enumerators; a new format needs its own case above
    // or messages will show an empty name.
    return "";
}

std::string ReadFailureText(const std::string& source, const dump::ReadStats& stats) {
    // A file that is no dump at all gets its own sentence, ahead of any parse error.
    if (stats.notADump)
        return dump::NotADumpText(source, *stats.notADump);
    return "cannot parse " + source + " (" + FormatText(stats.format) +
           "): " + (stats.error ? stats.error->text : std::string("unknown error"));
}

// The order of the handlers matters. ReadError has no base class, so the std::exception handler
// would miss it, and it names its own source. bad_alloc and system_error both derive from
// std::exception and must come before it, or memory exhaustion would be returned as a read
// failure.
std::string ReadFailure(const std::string& source, const std::function<void()>& read) {
    try {
        read();
    } catch (const ReadError& e) {
        return "cannot read " + e.source + ": " + e.reason;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::system_error& e) {
        return "cannot read " + source + ": " + e.code().message();
    } catch (const std::exception& e) {
        return "cannot read " + source + ": " + e.what();
    }
    return {};
}

void PrintNotes(std::ostream& err, const std::string& source, const dump::InspectResult& result) {
    for (const std::string& note : result.notes)
        err << "kavrel-cli: " << TerminalSafe(source + " " + note) << '\n';
    err.flush();
}

InputFile::InputFile(const std::string& path) {
    fd_ = platform::OpenRead(path);
    if (fd_ < 0)
        throw ReadError{path, std::strerror(errno)};
    platform::FileInfo info;
    if (!platform::Describe(fd_, info)) {
        // Saved first because closing may change errno. The close is done by hand since a
        // constructor that throws gets no destructor call.
        const int e = errno;
        Close();
        throw ReadError{path, std::strerror(e)};
    }
    id_ = info.id;
    regular_ = info.kind == platform::Kind::Regular;
}

InputFile::~InputFile() {
    Close();
}

void InputFile::Close() {
    if (fd_ >= 0)
        platform::Close(fd_);
    // Makes a second call harmless, so the destructor may follow an early Close.
    fd_ = -1;
}

namespace {

// The first `size` bytes of a UTF-8 name, less a character cut in two.
std::string Shortened(const std::string& name, std::size_t size) {
    if (name.size() <= size)
        return name;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back until it stands
    // before a first byte. Cutting "aé" (61 C3 A9) to 2 bytes finds A9 at the cut, steps back to
    // C3 and returns "a". Indexing name[size] is in range because shorter names have returned
    // above.
    while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xC0) == 0x80)
        --size;
    return name.substr(0, size);
}

} // namespace

// Three ways lead to an open stream: a copy of a descriptor the target names, an existing special
// file opened as it is, or a new temporary file. The first two leave temp_ empty.
ReplacementFile::ReplacementFile(const std::string& target) : target_(target) {
    // A descriptor already open (standard output appending to a log, a pipe) is written
    // through: opening the file it names anew would write from its start or replace it.
    if (const auto named = platform::NamedDescriptor(target)) {
        path_ = target;
        // A duplicate, because this object closes fd_ itself and must not close the descriptor the
        // rest of the program uses.
        fd_ = platform::Duplicate(*named);
        if (fd_ < 0)
            throw WriteError{target_, std::strerror(errno)};
        buffer_ = std::make_unique<FdWriteBuf>(fd_, 1 << 20);
        stream_ = std::make_unique<std::ostream>(buffer_.get());
        return;
    }
    const auto followed = platform::FollowLinks(target);
    if (!followed)
        throw WriteError{target_, std::strerror(errno)};
    path_ = *followed;
    platform::FileInfo info;
    if (!platform::Describe(path_, info))
        throw WriteError{target_, std::strerror(errno)};
    // Describe has succeeded here, so errno says nothing useful and the error is named outright.
    if (info.kind == platform::Kind::Directory)
        throw WriteError{target_, std::strerror(EISDIR)};
    if (info.kind == platform::Kind::Special) {
        fd_ = platform::OpenExisting(path_);
        if (fd_ < 0)
            throw WriteError{target_, std::strerror(errno)};
        buffer_ = std::make_unique<FdWriteBuf>(fd_, 1 << 20);
        stream_ = std::make_unique<std::ostream>(buffer_.get());
        return;
    }
    // A name of our own beside the target, so that the replacement stays on one file system;
    // the target's name is shortened so that the whole name fits the longest name allowed.
    std::random_device random;
    const std::string folder = platform::Folder(path_);
    const std::string suffix = ".kavrel-";
    // The name is a dot, the base, the 8 characters of the suffix and 6 digits, so 15 bytes are
    // set aside; a limit of 255 would leave 240 for the base.
    const std::size_t room = platform::kNameMax - 1 - suffix.size() - 6;
    const std::string base = Shortened(platform::BaseName(path_), room);
    // Only a name already taken is tried again, with a new number, for at most 101 tries; other
    // errors end the loop at once.
    for (int attempt = 0; fd_ < 0; ++attempt) {
        std::string number = std::to_string(random() % 1000000);
        // Pads to the six digits counted in room: 42 becomes "000042". The remainder has at most
        // six digits, so the subtraction cannot wrap.
        number.insert(0, 6 - number.size(), '0');
        temp_ = platform::InFolder(folder, "." + base + suffix + number);
        fd_ = platform::CreateNew(temp_);
        if (fd_ < 0 && (errno != EEXIST || attempt >= 100)) {
            const int e = errno;
            temp_.clear();
            throw WriteError{target_, std::strerror(e)};
        }
    }
    // Registered only after CreateNew succeeded, when the name is known to belong to this object.
    platform::RemoveOnStop(temp_);
    if (info.kind == platform::Kind::Regular) {
        int error = 0;
        warning_ = platform::CopyOwnerAndMode(fd_, info, error);
        if (error != 0) {
            const int e = errno;
            // The destructor will not run for a constructor that throws, so the descriptor and the
            // temporary file are given up here.
            platform::Close(fd_);
            fd_ = -1;
            Disarm();
            throw WriteError{target_, std::strerror(e)};
        }
    }
    buffer_ = std::make_unique<FdWriteBuf>(fd_, 1 << 20);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
}

ReplacementFile::~ReplacementFile() {
    // The stream goes before the buffer it points to, and the buffer before the descriptor it
    // writes to.
    stream_.reset();
    buffer_.reset(); // its last write goes to the temporary file, which is removed anyway
    if (fd_ >= 0)
        platform::Close(fd_);
    Disarm();
}

void ReplacementFile::Disarm() {
    // Removal comes before the stop handling lets go of the name, so a stop in between leaves no
    // file behind. After a successful Commit temp_ is empty and nothing is removed.
    if (!temp_.empty())
        platform::Remove(temp_);
    temp_.clear();
    platform::KeepOnStop();
}

std::string ReplacementFile::folder() const {
    // Also empty once Commit has succeeded, since that clears temp_.
    return temp_.empty() ? std::string() : platform::Folder(temp_);
}

std::string ReplacementFile::FailureReason() const {
    // The stream itself keeps only a failed state; the reason has to come from the buffer.
    return WriteErrorReason(buffer_.get());
}

void ReplacementFile::Prepare() {
    // A second call must do nothing, as the descriptor is already closed.
    if (prepared_)
        return;
    stream_->flush();
    if (!*stream_)
        throw WriteError{target_, FailureReason()};
    // A device or FIFO cannot be synced; what was written is what it took.
    int e = temp_.empty() ? 0 : (platform::Sync(fd_) == 0 ? 0 : errno);
    // Closing is checked too, because some file systems report a failed write only then. An
    // earlier sync error is kept as the first cause.
    if (platform::Close(fd_) != 0 && e == 0)
        e = errno;
    // Cleared even when closing failed, so the destructor does not close the number again. Nothing
    // may be written to stream() from here on, since its buffer was built on this descriptor.
    fd_ = -1;
    if (e != 0)
        throw WriteError{target_, std::strerror(e)};
    prepared_ = true;
}

void ReplacementFile::Commit() {
    Prepare();
    if (temp_.empty())
        return;
    // On failure temp_ stays set, so the destructor still removes the temporary file.
    if (platform::Replace(temp_, path_) != 0)
        throw WriteError{target_, std::strerror(errno)};
    // The temporary name no longer exists after the replacement, so neither the destructor nor a
    // stop should remove it.
    temp_.clear();
    platform::KeepOnStop();
}

} // namespace kavrel::cli
