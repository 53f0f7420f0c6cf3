/*
 * Carries out file, standard stream and stop-request operations through either Windows or POSIX
 * calls, one half chosen at compile time. Files travel as integer descriptors in both halves; the
 * Windows half fetches the handle behind a descriptor when it needs one, passes path names through
 * NativePath and turns Windows errors into errno through Fail. Stops arrive in handlers that share
 * state with the rest: g_armed and g_temp tell which file to delete, and g_stopRequested records
 * that a stop came. A file stays armed from RemoveOnStop until KeepOnStop or a stop, so KeepOnStop
 * must run before that name holds something worth keeping.
 */
#include "cli/Platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <iterator>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kavrel::cli::platform {

namespace {
// Atomic because a signal handler or a console handler thread sets it while other code reads it.
// It is shared by the whole process, not held per StopRequests object.
std::atomic<bool> g_stopRequested{false};
} // namespace

const std::atomic<bool>& StopRequests::Flag() {
    return g_stopRequested;
}

#if defined(_WIN32)
// ---------------------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------------------

namespace {

// The length is passed explicitly, so the first call counts no terminating NUL: the two bytes of
// "é" give n = 1. The cap keeps the size within the int that the API takes.
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(std::min<std::size_t>(utf8.size(), INT_MAX));
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
    return wide;
}

// With length -1 the API counts the terminating NUL too: "ab" gives n = 3, and pop_back leaves two
// bytes. So n = 1 is an empty string and n = 0 a failure, and both come back empty.
std::string Narrow(const wchar_t* wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), n, nullptr, nullptr);
    utf8.pop_back(); // the terminating NUL
    return utf8;
}

// The path as the Windows API takes it: `\` separates (as Windows reads `/` itself; Wine would
// take a leading `/` for a path of its host), and a long path becomes an absolute \\?\ path,
// which no 260-character limit applies to, whether or not long paths are enabled.
std::wstring NativePath(const std::string& utf8) {
    std::wstring path = Wide(utf8);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    constexpr std::size_t kShortEnough = MAX_PATH - 12; // the limit of a folder's own name
    if (path.size() < kShortEnough || path.rfind(L"\\\\?\\", 0) == 0 ||
        path.rfind(L"\\\\.\\", 0) == 0)
        return path;
    const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (need == 0)
        return path;
    std::wstring full(need, L'\0');
    const DWORD got = GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
    // On success the result is the length without the NUL, so it is below need. A larger value
    // means the buffer no longer fits, as when the current folder changed between the two calls;
    // the plain path is used then.
    if (got == 0 || got >= need)
        return path;
    full.resize(got);
    // A network path takes another prefix: \\server\share\f becomes \\?\UNC\server\share\f, with
    // its two leading backslashes dropped.
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Several Windows errors fold into one errno, so callers can test for ENOENT or EEXIST on both
// systems. An error that is not listed becomes EIO.
int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    default:
        return EIO;
    }
}

// Gives -1 so that a failing call can set errno and return in one statement. Take GetLastError
// before any other API call, which may overwrite it.
int Fail(DWORD error) {
    errno = ErrnoOf(error);
    return -1;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Windows says "path not found" when a folder on the way is a file; POSIX's "not a folder"
// tells the user what is wrong.
int MissingOrNotFolder(const std::string& path, DWORD error) {
    if (error == ERROR_PATH_NOT_FOUND) {
        // Walks up until something exists. For "a/f.txt/b/c" with f.txt a file, "a/f.txt/b" has no
        // attributes, then "a/f.txt" is found not to be a folder, and errno becomes ENOTDIR. If
        // the nearest existing entry is a folder, the original error stands.
        for (std::string up = Folder(path); !up.empty(); up = Folder(up)) {
            const DWORD attributes = GetFileAttributesW(NativePath(up).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES) {
                if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                    errno = ENOTDIR;
                    return -1;
                }
                break;
            }
            // Folder gives back its own argument for a root or ".", so without this check the walk
            // would never end.
            if (up == Folder(up))
                break;
        }
    }
    return Fail(error);
}

// Callers have to test for both INVALID_HANDLE_VALUE and null; errno is already EBADF in either
// case. The descriptor still owns the handle, so it must not be closed here.
HANDLE HandleOf(int fd) {
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        errno = EBADF;
    return h;
}

// A CRT descriptor owning `h`, or -1 (and `h` closed).
int Adopt(HANDLE h, int flags) {
    // On success the descriptor owns the handle, and closing the descriptor closes both. On
    // failure nobody else would close it, hence the CloseHandle.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

int Open(const std::string& path, DWORD access, DWORD share, DWORD disposition, int flags) {
    const HANDLE h = CreateFileW(NativePath(path).c_str(), access, share, nullptr, disposition,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // CreateFileW refuses a folder with "access denied" when FILE_FLAG_BACKUP_SEMANTICS is not
        // given. Looking at the attributes tells that case, EISDIR, from a real lack of rights.
        if (error == ERROR_ACCESS_DENIED) {
            const DWORD attributes = GetFileAttributesW(NativePath(path).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                errno = EISDIR;
                return -1;
            }
        }
        return MissingOrNotFolder(path, error);
    }
    return Adopt(h, flags);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool DescribeHandle(HANDLE h, FileInfo& info) {
    info = FileInfo{};
    const DWORD type = GetFileType(h);
    // FILE_TYPE_UNKNOWN is also a valid answer, so only the last error tells whether the call
    // failed.
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
        Fail(GetLastError());
        return false;
    }
    if (type != FILE_TYPE_DISK) {
        info.kind = Kind::Special; // a console, NUL or a pipe
        return true;
    }
    BY_HANDLE_FILE_INFORMATION about{};
    if (!GetFileInformationByHandle(h, &about)) {
        Fail(GetLastError());
        return false;
    }
    info.kind =
        (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Directory : Kind::Regular;
    info.id.volume = about.dwVolumeSerialNumber;
    // Joins the two 32-bit halves: high 1 and low 5 give 0x100000005. Widening before the shift
    // matters, as shifting a 32-bit value by 32 is undefined.
    info.id.index = (std::uint64_t{about.nFileIndexHigh} << 32) | about.nFileIndexLow;
    return true;
}

// The file armed for removal on a stop, as a fixed buffer: the handler runs on a thread of
// its own while the program goes on.
wchar_t g_temp[32768 + 16];
// Nonzero while g_temp holds a complete name to delete. Both sides change it with
// InterlockedExchange, as the handler runs on another thread.
volatile LONG g_armed = 0;

BOOL WINAPI RemoveTempOnStop(DWORD) {
    // The exchange tests and disarms in one step, so an armed file is deleted by one handler call
    // at most.
    if (InterlockedExchange(&g_armed, 0) != 0)
        DeleteFileW(g_temp); // marked now, gone once the program's own handle is closed
    return FALSE;            // then the next handler: by default the program ends
}

// TRUE ends the search for further handlers, so the default one does not end the program on
// Ctrl+C. Other events, such as logoff, pass on to the next handler.
BOOL WINAPI RaiseStopFlag(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        g_stopRequested.store(true);
        return TRUE;
    }
    return FALSE;
}

} // namespace

std::vector<std::string> Arguments(int argc, const char* const* argv) {
    std::vector<std::string> args;
    int count = 0;
    // The plain argv serves only as a fallback when the command line cannot be split. Both loops
    // start at 1 to leave out the program name.
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            args.push_back(Narrow(wide[i]));
        // The pointer array and its strings are one block, so a single LocalFree releases them
        // all, after the last Narrow.
        LocalFree(wide);
        return args;
    }
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return args;
}

ProcessSetup::ProcessSetup() {
    for (const int fd : {0, 1, 2})
        _setmode(fd, _O_BINARY);
    // A console takes bytes in its output code page; UTF-8 shows every name as it is.
    if (const UINT page = GetConsoleOutputCP(); page != 0 && page != CP_UTF8) {
        // The old page is remembered only when the switch worked; zero tells the destructor that
        // there is nothing to put back.
        if (SetConsoleOutputCP(CP_UTF8))
            consoleOutput_ = page;
    }
}

ProcessSetup::~ProcessSetup() {
    if (consoleOutput_ != 0)
        SetConsoleOutputCP(consoleOutput_);
}

long long ReadSome(int fd, char* s, std::size_t n) {
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return -1;
    DWORD got = 0;
    // ReadFile takes a 32-bit count. Without the cap, a request of exactly 4 GiB would be cut to 0
    // and its result would look like the end of the input.
    const auto want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    if (!ReadFile(h, s, want, &got, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF)
            return 0; // the writer closed its end: the end of the input
        return Fail(error);
    }
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console, so bytes from files and pipes are left
    // untouched. The test of got comes first because s[0] is read below.
    if (got > 0 && GetConsoleMode(h, &mode)) {
        // Typed at the console: Ctrl+Z at the start of a line ends the input, lines end in LF.
        if (s[0] == '\x1A')
            return 0;
        // Moves the kept bytes together in place and returns their count: "ab", CR, LF is four
        // bytes read and three returned.
        char* end = std::remove(s, s + got, '\r');
        return end - s;
    }
    return got;
}

long long ReadSomeAt(int fd, std::uint64_t offset, char* s, std::size_t n) {
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return -1;
    OVERLAPPED at{};
    // The offset goes in as two 32-bit halves: 0x100000005 becomes Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    if (!ReadFile(h, s, want, &got, &at)) {
        const DWORD error = GetLastError();
        // With an explicit offset, reading at or past the end of a file is reported as an error,
        // so it is turned into the usual 0 here.
        return error == ERROR_HANDLE_EOF ? 0 : Fail(error);
    }
    return got;
}

// May write less than asked, at most 1 GiB per call, so the caller has to go on with the rest from
// the returned count.
long long WriteSome(int fd, const char* s, std::size_t n) {
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return -1;
    DWORD put = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    if (!WriteFile(h, s, want, &put, nullptr))
        return Fail(GetLastError());
    return put;
}

int Close(int fd) {
    return _close(fd);
}

int OpenRead(const std::string& path) {
    return Open(path, GENERIC_READ, kShareAll, OPEN_EXISTING, _O_RDONLY);
}

int OpenExisting(const std::string& path, bool append) {
    // Append-only access makes every write go to the end, as O_APPEND does.
    const DWORD access = append ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_WRITE;
    // Deletion is not shared, so nobody can remove or rename the file while this descriptor is
    // open. OPEN_EXISTING makes a missing file fail and keeps the old contents; Empty clears them.
    return Open(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                append ? _O_APPEND : 0);
}

int CreateNew(const std::string& path) {
    // Shared for deletion, so that a stop can remove it while it is open.
    return Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW, 0);
}

int Empty(int fd) {
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return -1;
    // SetEndOfFile cuts at the current position, so the move to the start has to come first. It
    // also makes the next write begin at 0.
    if (!SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !SetEndOfFile(h))
        return Fail(GetLastError());
    return 0;
}

bool Describe(const std::string& path, FileInfo& info) {
    info = FileInfo{};
    // The device namespace (\\.\pipe\..., \\.\COM1): opening one to look would take it.
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) {
        info.kind = Kind::Special;
        return true;
    }
    // Access 0 asks for the file's properties only, so a file that cannot be read can often still
    // be described. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder.
    const HANDLE h = CreateFileW(NativePath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return true; // Missing
        // A missing folder on the way still counts as Missing and gives true; a file standing
        // where a folder should be gives false with ENOTDIR.
        if (error == ERROR_PATH_NOT_FOUND)
            return !(MissingOrNotFolder(path, error) < 0 && errno == ENOTDIR);
        Fail(error);
        return false;
    }
    const bool ok = DescribeHandle(h, info);
    CloseHandle(h);
    return ok;
}

bool Describe(int fd, FileInfo& info) {
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return false;
    return DescribeHandle(h, info);
}

std::optional<std::string> FollowLinks(const std::string& path) {
    return path;
}

std::string CopyOwnerAndMode(int, const FileInfo&, int& error) {
    error = 0; // the new file takes the folder's permissions, as any file made there
    return {};
}

// FlushFileBuffers needs write access, so a descriptor from OpenRead fails here with EACCES.
int Sync(int fd) {
    const HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return -1;
    return FlushFileBuffers(h) ? 0 : Fail(GetLastError());
}

// Copying is not allowed as a substitute for the move, so another volume gives EXDEV. The
// temporary file therefore belongs on the target's volume.
int Replace(const std::string& from, const std::string& to) {
    if (MoveFileExW(NativePath(from).c_str(), NativePath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return Fail(GetLastError());
}

int Remove(const std::string& path) {
    return DeleteFileW(NativePath(path).c_str()) ? 0 : Fail(GetLastError());
}

// Makes the last part only; the folders above it must exist already.
int MakeFolder(const std::string& path) {
    return CreateDirectoryW(NativePath(path).c_str(), nullptr) ? 0 : Fail(GetLastError());
}

// "C:\a\b" gives "C:\a", "C:\a" gives "C:\", "C:a" gives "C:" and "a" gives ".". The result is
// never empty, and repeated separators before the last part are dropped: "a//b" gives "a".
std::string Folder(const std::string& path) {
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    const std::size_t root = drive ? 2 : 0; // "C:" alone is the current folder of drive C
    const auto last = path.find_last_of("/\\");
    if (last == std::string::npos || last < root)
        return drive ? path.substr(0, 2) : ".";
    if (last == root)
        return path.substr(0, root + 1); // "/", "\" or "C:\"
    std::size_t end = last;
    while (end > root + 1 && IsSeparator(path[end - 1]))
        --end;
    return path.substr(0, end);
}

std::string BaseName(const std::string& path) {
    auto last = path.find_last_of("/\\");
    // In "C:a" the colon ends the folder part, so the name is "a". A path that ends in a separator
    // has an empty name.
    if (last == std::string::npos && path.size() >= 2 && path[1] == ':')
        last = 1;
    return last == std::string::npos ? path : path.substr(last + 1);
}

std::string InFolder(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    const char last = folder.back();
    // No separator goes after "C:", because "C:a" is a file in the drive's current folder while
    // "C:\a" is one in its root.
    if (IsSeparator(last) || (folder.size() == 2 && last == ':'))
        return folder + name;
    const bool backslash = folder.find('\\') != std::string::npos;
    return folder + (backslash ? '\\' : '/') + name;
}

void RemoveOnStop(const std::string& path) {
    // The static registers the handler once per process. It stays registered after KeepOnStop and
    // does nothing while g_armed is 0.
    static const bool installed = SetConsoleCtrlHandler(&RemoveTempOnStop, TRUE) != 0;
    const std::wstring wide = NativePath(path);
    // Disarmed before the buffer changes and armed after the copy, so a stop during the copy finds
    // nothing to delete. A name that does not fit leaves the file unarmed.
    InterlockedExchange(&g_armed, 0);
    if (!installed || wide.size() >= std::size(g_temp))
        return;
    std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, g_temp);
    InterlockedExchange(&g_armed, 1);
}

void KeepOnStop() {
    InterlockedExchange(&g_armed, 0);
}

// Nothing needs saving on Windows, but the unique_ptr member needs a complete type where it is
// destroyed.
struct StopRequests::Saved {};

// Clears a stop left from an earlier object before listening. Windows calls the handler added last
// first, so this one runs ahead of those registered before it.
StopRequests::StopRequests() {
    g_stopRequested.store(false);
    SetConsoleCtrlHandler(&RaiseStopFlag, TRUE);
}

StopRequests::~StopRequests() {
    SetConsoleCtrlHandler(&RaiseStopFlag, FALSE);
}

// Asks for the console mode, which fails for files, pipes and the NUL device.
bool IsTerminal(int fd) {
    const HANDLE h = HandleOf(fd);
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

#else
// ---------------------------------------------------------------------------------------
// POSIX
// ---------------------------------------------------------------------------------------

namespace {

// Tries again when a signal interrupts the open, as can happen while a FIFO waits for its other
// end. The mode 0666 counts only with O_CREAT, and O_CLOEXEC keeps the descriptor from programs
// started later.
int Open(const std::string& path, int flags) {
    int fd;
    do
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

void Fill(const struct stat& st, FileInfo& info) {
    if (S_ISDIR(st.st_mode))
        info.kind = Kind::Directory;
    else if (S_ISREG(st.st_mode))
        info.kind = Kind::Regular;
    else
        info.kind = Kind::Special;
    info.id.volume = static_cast<std::uint64_t>(st.st_dev);
    info.id.index = static_cast<std::uint64_t>(st.st_ino);
    // 07777 keeps the set-user-ID, set-group-ID and sticky bits beside the nine permission bits
    // and drops the file type.
    info.mode = static_cast<unsigned>(st.st_mode & 07777);
    info.owner = static_cast<std::uint64_t>(st.st_uid);
    info.group = static_cast<std::uint64_t>(st.st_gid);
}

// The file armed for removal on a stop, as a fixed buffer: the handler may only call
// async-signal-safe functions.
char g_temp[PATH_MAX + 1];
// A type that a signal handler may read and write whole. It is 1 only while g_temp holds a
// complete name.
volatile std::sig_atomic_t g_armed = 0;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Parallel to kStopSignals by index. The entries hold the earlier actions while g_handlersSet is
// true.
struct sigaction g_previous[std::size(kStopSignals)];
bool g_handlersSet = false;

// Deletes the armed file, puts back the earlier action for this signal and raises it again. The
// signal is blocked while its handler runs, so the raised one arrives on return and gets the
// earlier treatment: by default the program ends with that signal as its cause.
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

extern "C" void RaiseStopFlag(int) {
    g_stopRequested.store(true);
}

} // namespace

std::vector<std::string> Arguments(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return args;
}

ProcessSetup::ProcessSetup() {
    // A file size limit makes a write fail with EFBIG, reported like any other write error,
    // instead of killing the program with a temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
}

ProcessSetup::~ProcessSetup() = default;

// Without the retry, a signal that merely sets the stop flag would look like a read error. The
// flag has to be looked at between calls.
long long ReadSome(int fd, char* s, std::size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd, s, n);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

long long ReadSomeAt(int fd, std::uint64_t offset, char* s, std::size_t n) {
    for (;;) {
        // pread takes its own offset and leaves the shared file position alone, so threads can
        // read from one descriptor without disturbing each other.
        const ssize_t got = ::pread(fd, s, n, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

long long WriteSome(int fd, const char* s, std::size_t n) {
    for (;;) {
        const ssize_t put = ::write(fd, s, n);
        if (put >= 0 || errno != EINTR)
            return put;
    }
}

// Not retried on EINTR, unlike reads and writes: the descriptor may already be released, and its
// number could by then belong to another file.
int Close(int fd) {
    return ::close(fd);
}

int OpenRead(const std::string& path) {
    const int fd = Open(path, O_RDONLY);
    FileInfo info;
    // POSIX opens a folder for reading without complaint, and only the read would fail. Checking
    // here gives EISDIR at once, as on Windows.
    if (fd >= 0 && Describe(fd, info) && info.kind == Kind::Directory) {
        ::close(fd);
        // Set after the close, which may change errno itself.
        errno = EISDIR;
        return -1;
    }
    return fd;
}

int OpenExisting(const std::string& path, bool append) {
    // Without O_CREAT a missing file fails with ENOENT, and without O_TRUNC the old contents stay
    // until Empty. O_NOCTTY keeps a terminal opened by name from becoming the process's
    // controlling terminal.
    return Open(path, O_WRONLY | O_NOCTTY | (append ? O_APPEND : 0));
}

int CreateNew(const std::string& path) {
    // O_EXCL makes the check and the creation one step, so two processes cannot both create the
    // name. A symbolic link there also gives EEXIST, even one that leads nowhere.
    return Open(path, O_WRONLY | O_CREAT | O_EXCL);
}

int Empty(int fd) {
    if (::ftruncate(fd, 0) != 0)
        return -1;
    // ftruncate does not move the file position. Without the seek, a write after 100 earlier bytes
    // would land at offset 100 behind a gap of zeros.
    return ::lseek(fd, 0, SEEK_SET) < 0 ? -1 : 0;
}

bool Describe(const std::string& path, FileInfo& info) {
    info = FileInfo{};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        Fill(st, info);
        return true;
    }
    return errno == ENOENT; // Missing; anything else cannot be told
}

bool Describe(int fd, FileInfo& info) {
    info = FileInfo{};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    Fill(st, info);
    return true;
}

std::optional<std::string> FollowLinks(const std::string& target) {
    std::string path = target;
    // Follows up to 41 links, then gives ELOOP. A path that is not a link, or that lstat cannot
    // look at, ends the walk and is returned as it stands.
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        // Some file systems report size 0 for a link, so PATH_MAX is used then. readlink adds no
        // NUL, and the resize below sets the true length.
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0)
            return std::nullopt;
        link.resize(static_cast<std::size_t>(n));
        // A relative link counts from the folder that holds it: /d/a pointing to "b" leads to
        // /d/b, whatever the current folder is.
        path = link.rfind('/', 0) == 0 ? link : InFolder(Folder(path), link);
    }
    errno = ELOOP;
    return std::nullopt;
}

std::string CopyOwnerAndMode(int fd, const FileInfo& from, int& error) {
    error = 0;
    std::string lost;
    // Owner and group first: changing them may clear the set-user-ID bits set next.
    const auto owner = static_cast<uid_t>(from.owner);
    const auto group = static_cast<gid_t>(from.group);
    // An ordinary user may not give a file away but may set a group they belong to. So when both
    // together fail, the group is tried alone; an owner of -1 means "leave as it is".
    if (::fchown(fd, owner, group) != 0)
        lost =
            ::fchown(fd, static_cast<uid_t>(-1), group) == 0 ? "its owner" : "its owner and group";
    if (::fchmod(fd, static_cast<mode_t>(from.mode)) != 0)
        error = -1;
    return lost;
}

int Sync(int fd) {
#if defined(__APPLE__)
    // fsync leaves the data in the drive's own cache there; not every file system takes this.
    if (::fcntl(fd, F_FULLFSYNC) == 0)
        return 0;
#endif
    return ::fsync(fd);
}

// rename puts the new file in place in one step, so the name leads to either the old or the new
// file at any moment. Across file systems it fails with EXDEV.
int Replace(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str());
}

int Remove(const std::string& path) {
    return ::unlink(path.c_str());
}

int MakeFolder(const std::string& path) {
    return ::mkdir(path.c_str(), 0777);
}

// "a//b" gives "a", "/a" gives "/" and "a" gives ".". The loop drops repeated slashes, and
// reaching 0 means that only the root is left.
std::string Folder(const std::string& path) {
    const auto last = path.rfind('/');
    if (last == std::string::npos)
        return ".";
    std::size_t end = last;
    while (end > 0 && path[end - 1] == '/')
        --end;
    return end == 0 ? "/" : path.substr(0, end);
}

std::string BaseName(const std::string& path) {
    const auto last = path.rfind('/');
    return last == std::string::npos ? path : path.substr(last + 1);
}

std::string InFolder(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void RemoveOnStop(const std::string& path) {
    // Disarmed first, so a signal during the copy does not delete a half-written name. A path of
    // up to PATH_MAX bytes fits with its NUL; a longer one stays unarmed.
    g_armed = 0;
    if (path.size() > PATH_MAX)
        return;
    std::memcpy(g_temp, path.c_str(), path.size() + 1);
    // Arming again must not save the actions a second time: g_previous would then hold
    // RemoveTempAndStop itself, and its raise would call it over and over.
    if (!g_handlersSet) {
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            ::sigaction(kStopSignals[i], nullptr, &g_previous[i]);
            if (g_previous[i].sa_handler == SIG_IGN)
                continue; // an ignored stop stays ignored
            struct sigaction now {};
            now.sa_handler = &RemoveTempAndStop;
            sigemptyset(&now.sa_mask);
            ::sigaction(kStopSignals[i], &now, nullptr);
        }
        g_handlersSet = true;
    }
    g_armed = 1;
}

void KeepOnStop() {
    // Without handlers set, g_previous holds nothing to restore.
    if (!g_handlersSet)
        return;
    g_armed = 0;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        // Signals that were ignored never got the handler, so they are skipped here as well.
        // Clearing g_handlersSet afterwards lets the next RemoveOnStop save the actions afresh.
        if (g_previous[i].sa_handler != SIG_IGN)
            ::sigaction(kStopSignals[i], &g_previous[i], nullptr);
    }
    g_handlersSet = false;
}

// The actions in force before the constructor, one for each signal, for the destructor to put
// back.
struct StopRequests::Saved {
    struct sigaction interrupt {};
    struct sigaction terminate {};
    struct sigaction hangUp {};
};

// The flag is cleared before the handlers go in, so a stop that comes right after they are set is
// not lost.
StopRequests::StopRequests() : saved_(std::make_unique<Saved>()) {
    g_stopRequested.store(false);
    struct sigaction action {};
    action.sa_handler = &RaiseStopFlag;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &saved_->interrupt);
    ::sigaction(SIGTERM, &action, &saved_->terminate);
    ::sigaction(SIGHUP, &action, &saved_->hangUp);
}

// Puts back what the constructor found, so objects and RemoveOnStop/KeepOnStop pairs that overlap
// have to end in the reverse order of their start. The flag keeps its value.
StopRequests::~StopRequests() {
    ::sigaction(SIGINT, &saved_->interrupt, nullptr);
    ::sigaction(SIGTERM, &saved_->terminate, nullptr);
    ::sigaction(SIGHUP, &saved_->hangUp, nullptr);
}

bool IsTerminal(int fd) {
    return ::isatty(fd) == 1;
}

#endif

} // namespace kavrel::cli::platform
