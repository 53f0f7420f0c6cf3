/*
 * Turns --method and --start into a checksum method, prints messages, summaries and warnings, and
 * opens the files that a command reads or replaces. A replacement has a fixed order: the
 * constructor follows links, creates a temporary file and arms the signal handler; the caller
 * writes to stream(); Prepare flushes, syncs and closes; Commit renames. Destruction without
 * Commit removes the temporary file. The handler works on g_temp, g_armed and g_previous, which
 * exist once per process, so the rule is one armed ReplacementFile at a time. File failures leave
 * as ReadError or WriteError.
 */
#include "cli/DumpFiles.h"

#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/Streams.h"
#include "text/IntText.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel::cli {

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

// count() tells an option that was given from one left out, so Declare must have run and the
// arguments must be parsed before this.
std::optional<dump::FixedMethod> MethodOptions::Resolve() const {
    const bool given = method_->count() > 0;
    // A start byte alone asks for a sum from there: roland, as the main window's default.
    const bool startOnly = !given && start_->count() > 0 && !autoDefault_;
    // With --start 5 alone, name becomes roland when autoDefault_ is false and the sum starts at
    // byte 5; when it is true, name is auto and the check below refuses the start.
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
        // F0 counts as byte 0, so the default 6 is the seventh byte of the message. A text of " 5
        // " gives 5, and -1 passes only if negativeStart_ is set.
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

Record MessageRecord(bool json, const std::string& file, const dump::Message& m,
                     const dump::Recognition& r) {
    Record rec;
    rec.Text("file", file);
    rec.Number("message", static_cast<std::int64_t>(m.number));
    rec.Number("offset", static_cast<std::int64_t>(m.offset));
    rec.Number("length", static_cast<std::int64_t>(m.size));
    rec.OptionalText("maker", dump::MakerText(r));
    if (json || r.modelSize > 0)
        rec.OptionalText("model", dump::ModelText(r));
    if (json || r.command)
        rec.OptionalText("command", dump::CommandText(r));
    rec.OptionalText("convention", r.convention);
    // A range of 5 and 10 prints as 5..10 in plain text and as the array [5,10] in JSON.
    if (const auto range = r.Range()) {
        const std::string first = std::to_string(range->first);
        const std::string last = std::to_string(range->second);
        rec.Literal("range", first + ".." + last, "[" + first + "," + last + "]");
    } else {
        rec.Literal("range", "-", "null");
    }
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
    return "";
}

void PrintNotes(std::ostream& err, const std::string& source, const dump::InspectResult& result) {
    for (const std::string& note : result.notes)
        err << "kavrel-cli: " << TerminalSafe(source + " " + note) << '\n';
    err.flush();
}

InputFile::InputFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        throw ReadError{path, std::strerror(errno)};
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        // The destructor does not run when a constructor throws, so each failure from here on
        // closes fd_ itself. errno is saved first because close may change it.
        const int e = errno;
        ::close(fd_);
        throw ReadError{path, std::strerror(e)};
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd_);
        throw ReadError{path, std::strerror(EISDIR)};
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    mode_ = st.st_mode & 07777;
    regular_ = S_ISREG(st.st_mode);
}

InputFile::~InputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// Gives "." for a.syx, "/" for /a.syx and "x/y" for x/y/a.syx.
std::string Folder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path names: symbolic links are followed one by one, so that a link to a file
// that does not exist yet names that file. Throws WriteError (ELOOP) for a loop.
std::string FollowLinks(const std::string& target) {
    std::string path = target;
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string link(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0)
            throw WriteError{target, std::strerror(errno)};
        link.resize(static_cast<std::size_t>(n));
        // A relative link counts from the folder of the link itself: d/a pointing to b gives d/b.
        // An absolute one replaces the path.
        path = link.rfind('/', 0) == 0 ? link : Folder(path) + "/" + link;
    }
    throw WriteError{target, std::strerror(ELOOP)};
}

// The temporary file being written, removed by the signal handler below. A fixed buffer:
// the handler may only call async-signal-safe functions.
char g_temp[PATH_MAX + 1];
volatile std::sig_atomic_t g_armed = 0;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[std::size(kStopSignals)];

// Removes the temporary file, puts the earlier action back and raises the signal again. The signal
// is blocked while its handler runs, so the second one arrives on return and meets the earlier
// action, by default ending the program with the status of a signal.
extern "C" void RemoveTempAndStop(int signal) {
    if (g_armed)
        ::unlink(g_temp);
    g_armed = 0;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        if (kStopSignals[i] == signal)
            ::sigaction(signal, &g_previous[i], nullptr);
    }
    ::raise(signal);
}

// Removes `temp` when a stop signal arrives, unless the signal was ignored.
void Arm(const std::string& temp) {
    if (temp.size() > PATH_MAX)
        return;
    // The name is complete before g_armed is set, and both before a handler is installed, so the
    // handler cannot meet half a path.
    std::memcpy(g_temp, temp.c_str(), temp.size() + 1);
    g_armed = 1;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        struct sigaction now {};
        ::sigaction(kStopSignals[i], nullptr, &g_previous[i]);
        if (g_previous[i].sa_handler == SIG_IGN)
            continue;
        now.sa_handler = &RemoveTempAndStop;
        sigemptyset(&now.sa_mask);
        ::sigaction(kStopSignals[i], &now, nullptr);
    }
}

void Disarmed() {
    if (!g_armed)
        return;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        if (g_previous[i].sa_handler != SIG_IGN)
            ::sigaction(kStopSignals[i], &g_previous[i], nullptr);
    }
    g_armed = 0;
}

// A device, FIFO or socket: written straight through, never replaced.
bool IsSpecial(mode_t mode) {
    return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

} // namespace

ReplacementFile::ReplacementFile(const std::string& target)
    : target_(target), path_(FollowLinks(target)) {
    struct stat st {};
    const bool exists = ::stat(path_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        throw WriteError{target_, std::strerror(EISDIR)};
    if (exists && IsSpecial(st.st_mode)) {
        // Without O_CREAT or O_TRUNC an existing device is just opened; O_NOCTTY keeps a terminal
        // from becoming the controlling one. temp_ stays empty, which tells Prepare to skip the
        // sync and Commit to skip the rename.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0)
            throw WriteError{target_, std::strerror(errno)};
        buffer_ = std::make_unique<FdWriteBuf>(fd_, 1 << 20);
        stream_ = std::make_unique<std::ostream>(buffer_.get());
        return;
    }
    // A name of our own beside the target, so that the rename stays on one file system; the
    // target's name is shortened so that the whole name fits NAME_MAX.
    std::random_device random;
    const std::string folder = Folder(path_);
    const std::string suffix = ".kavrel-";
    // With a NAME_MAX of 255 this leaves 255 - 1 - 8 - 6 = 240 bytes for the target's name: one
    // goes to the leading dot, eight to the suffix and six to the digits.
    const std::size_t room = NAME_MAX - 1 - suffix.size() - 6;
    const std::string base = BaseName(path_).substr(0, room);
    // O_EXCL makes open fail with EEXIST if the name is taken, and another number is tried, up to
    // 101 names in all. A different error ends the loop at once. Numbers are padded, so 42 gives
    // 000042.
    for (int attempt = 0; fd_ < 0; ++attempt) {
        std::string number = std::to_string(random() % 1000000);
        number.insert(0, 6 - number.size(), '0');
        temp_ = folder + "/." + base + suffix + number;
        // 0666 less the umask, as any new file; the target's own bits are set below.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && (errno != EEXIST || attempt >= 100)) {
            const int e = errno;
            temp_.clear();
            throw WriteError{target_, std::strerror(e)};
        }
    }
    // Armed only once the file is ours: earlier, a signal could remove somebody else's file of
    // that name.
    Arm(temp_);
    if (exists) {
        // Owner and group first: changing them may clear the set-user-ID bits set next.
        if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
            // Giving a file to another owner usually needs privileges, while a group the user
            // belongs to can be set, so the group is tried alone; -1 leaves the owner as it is.
            warning_ = ::fchown(fd_, static_cast<uid_t>(-1), st.st_gid) == 0
                           ? "its owner"
                           : "its owner and group";
        }
        if (::fchmod(fd_, st.st_mode & 07777) != 0) {
            // The destructor will not run after this throw, so the file is closed and removed
            // here, and the signal handlers are put back.
            const int e = errno;
            ::close(fd_);
            fd_ = -1;
            ::unlink(temp_.c_str());
            Disarmed();
            throw WriteError{target_, std::strerror(e)};
        }
    }
    buffer_ = std::make_unique<FdWriteBuf>(fd_, 1 << 20);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
}

ReplacementFile::~ReplacementFile() {
    // The stream and its buffer go before the descriptor, since the buffer may still write to it.
    // After Prepare fd_ is -1, so it is not closed twice.
    stream_.reset();
    buffer_.reset(); // its last write goes to the temporary file, which is removed anyway
    if (fd_ >= 0)
        ::close(fd_);
    Disarm();
}

void ReplacementFile::Disarm() {
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
    Disarmed();
}

std::string ReplacementFile::FailureReason() const {
    return WriteErrorReason(buffer_.get());
}

void ReplacementFile::Prepare() {
    if (prepared_)
        return;
    stream_->flush();
    if (!*stream_)
        throw WriteError{target_, FailureReason()};
    // A device or FIFO cannot be synced; what was written is what it took.
    int e = temp_.empty() ? 0 : (::fsync(fd_) == 0 ? 0 : errno);
    if (::close(fd_) != 0 && e == 0)
        e = errno;
    fd_ = -1;
    if (e != 0)
        throw WriteError{target_, std::strerror(e)};
    // Set on success alone. Commit calls Prepare again, and the early return above keeps it from
    // using the closed descriptor.
    prepared_ = true;
}

void ReplacementFile::Commit() {
    Prepare();
    if (temp_.empty())
        return;
    // rename swaps the name in one step, so a reader opens either the old file or the new one. If
    // it fails, temp_ is still set and the destructor removes the temporary file.
    if (::rename(temp_.c_str(), path_.c_str()) != 0)
        throw WriteError{target_, std::strerror(errno)};
    temp_.clear();
    Disarmed();
}

} // namespace kavrel::cli
