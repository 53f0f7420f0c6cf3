#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Everything kavrel-cli asks of the operating system about files, standard streams and stop
// requests, with the POSIX and the Windows half side by side in Platform.cpp. File names are
// UTF-8 strings everywhere else; here they become UTF-16 at the Windows API. Failures set
// errno (Windows errors are mapped to it), so that the callers word them with strerror alike.
namespace kavrel::cli::platform {

// The process's arguments as UTF-8, without the program name: on Windows from the UTF-16
// command line, so that any name survives whatever the code page is.
std::vector<std::string> Arguments(int argc, const char* const* argv);

// Standard input, output and error carry bytes as they are (no CR LF or Ctrl+Z translation on
// Windows), the console shows UTF-8, and a file size limit fails a write instead of ending
// the program. Undone, where it changes the console, when the object goes.
class ProcessSetup {
public:
    ProcessSetup();
    ~ProcessSetup();
    ProcessSetup(const ProcessSetup&) = delete;
    ProcessSetup& operator=(const ProcessSetup&) = delete;

private:
#if defined(_WIN32)
    unsigned consoleOutput_ = 0; // the console's code page before, put back at the end
#endif
};

// Reads up to n bytes; 0 at the end (a closed pipe is the end). Retries when interrupted.
// Returns -1 with errno set on failure.
long long ReadSome(int fd, char* s, std::size_t n);
// Reads up to n bytes at `offset` without moving the file position; safe from several
// threads at once. Returns -1 with errno set on failure.
long long ReadSomeAt(int fd, std::uint64_t offset, char* s, std::size_t n);
// Writes up to n bytes; returns how many, or -1 with errno set (EPIPE for a pipe no one
// reads, on Windows too).
long long WriteSome(int fd, const char* s, std::size_t n);
// Closes a descriptor opened here; -1 with errno set when the close reported an error.
int Close(int fd);

// What a path or an open file is.
enum class Kind { Missing, Directory, Regular, Special }; // Special: device, FIFO, socket

// The identity of a file: two paths name the same file when their ids are equal (device and
// inode on POSIX, volume serial number and file index on Windows).
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileId& o) const { return volume == o.volume && index == o.index; }
    // Known for a file or folder; not for nothing, nor on Windows for a device or pipe.
    bool Known() const { return volume != 0 || index != 0; }
};

struct FileInfo {
    Kind kind = Kind::Missing;
    FileId id;
    // POSIX permission bits, owner and group; 0 on Windows, which has none of them.
    unsigned mode = 0;
    std::uint64_t owner = 0;
    std::uint64_t group = 0;
};

// Opens an existing file for reading (binary, not inherited by child processes, and on
// Windows shared so that it can still be replaced). -1 with errno set (EISDIR for a folder).
int OpenRead(const std::string& path);
// Opens an existing file, device or FIFO for writing (each write at its end with `append`).
// -1 with errno set.
int OpenExisting(const std::string& path, bool append = false);
// Creates a new file for writing; EEXIST when it exists. POSIX gives it 0666 less the umask.
int CreateNew(const std::string& path);
// Empties a file open for writing and writes on from its start. -1 with errno set (a device
// or FIFO cannot be emptied).
int Empty(int fd);

// What `path` names, following links; `Kind::Missing` when nothing is there. Returns false
// with errno set when it cannot be told (a folder on the way that cannot be searched).
bool Describe(const std::string& path, FileInfo& info);
// The same for an open file.
bool Describe(int fd, FileInfo& info);

// The file a path names with symbolic links followed one by one, so that a link to a file
// that does not exist yet names that file. Empty with errno set (ELOOP for a loop). Windows
// keeps the path as it is: its links need rights a user rarely has, and it replaces a
// linked file in place of the link.
std::optional<std::string> FollowLinks(const std::string& path);

// Gives the file open on fd the owner, group and permission bits of `from`. Returns an empty
// string when all was kept, else what was not ("its owner" or "its owner and group"); -1 in
// `error` (with errno) when the permission bits could not be set. Nothing to do on Windows.
std::string CopyOwnerAndMode(int fd, const FileInfo& from, int& error);

// Writes what the system still holds of the file to the drive: fsync on POSIX, F_FULLFSYNC
// on macOS (fsync there leaves it in the drive's cache), FlushFileBuffers on Windows.
// -1 with errno set on failure.
int Sync(int fd);
// Puts `from` in the place of `to` at once, replacing it when it exists. -1 with errno set.
int Replace(const std::string& from, const std::string& to);
// Removes a file; -1 with errno set.
int Remove(const std::string& path);
// Makes a folder (POSIX: 0777 less the umask); -1 with errno set (EEXIST when it is there).
int MakeFolder(const std::string& path);

// The folder a path is in, and its last part; `\` separates as well as `/` on Windows.
std::string Folder(const std::string& path);
std::string BaseName(const std::string& path);
// `name` in `folder`, joined with the separator the path already uses.
std::string InFolder(const std::string& folder, const std::string& name);
// The longest name a folder entry may have, in bytes of UTF-8 (every system takes 255).
constexpr std::size_t kNameMax = 255;

// While armed, a stop request (SIGINT, SIGTERM or SIGHUP; Ctrl+C, Ctrl+Break or closing the
// console on Windows) removes the file named before the program ends as the request asks.
// One file at a time; arming again names another.
void RemoveOnStop(const std::string& path);
void KeepOnStop();

// While one lives, SIGINT, SIGTERM and SIGHUP (Ctrl+C, Ctrl+Break or closing the console on
// Windows) set Flag() instead of ending the program. For commands that stop cleanly when asked.
class StopRequests {
public:
    StopRequests();
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;
    static bool Raised() { return Flag().load(); }
    static const std::atomic<bool>& Flag();

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// Whether fd is a terminal (or the Windows console).
bool IsTerminal(int fd);

} // namespace kavrel::cli::platform
