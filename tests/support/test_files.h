/*
 * Gives tests one set of file functions with two implementations, chosen by _WIN32, and a
 * temporary folder class on top that works with either. Failures come back as false, 0 or
 * something empty, while RemoveAll reports nothing. On Windows each path passes through WidePath
 * before it reaches the system. TempDir makes its folder when constructed and hands it to
 * RemoveAll when destroyed, which walks down the tree with Names.
 */
#pragma once
// Files and folders for tests, by UTF-8 names, on POSIX and on Windows (where names go to the
// system as UTF-16, long ones as \\?\ paths, so that any name and length can be set up).

#include "under_wine.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "text/Utf16.h"
#else
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kavrel::testing {

#if defined(_WIN32)
constexpr char kSeparator = '\\';

inline std::wstring WidePath(const std::string& utf8) {
    std::wstring w = text::Utf8ToWide(utf8);
    std::replace(w.begin(), w.end(), L'/', L'\\');
    // rfind from position 0 can match only at the start, so it is a prefix test. The size is
    // tested before w[1] is read.
    if (w.rfind(L"\\\\", 0) == 0 || w.size() < 2 || w[1] != L':')
        return w; // already \\?\, a UNC path or a relative one
    return L"\\\\?\\" + w;
}

inline std::string Utf8(const std::wstring& w) {
    return text::WideToUtf8(w);
}

inline bool WriteFile(const std::string& path, const std::string& bytes) {
    // CREATE_ALWAYS empties a file that already exists. Share mode 0 makes the call fail while
    // another handle has the file open for reading or writing.
    const HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD put = 0;
    // The leading :: picks the system's function instead of this one of the same name. Empty
    // content needs no write, as creating the file was enough; otherwise a short write counts as
    // failure.
    const bool ok = bytes.empty() || (::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()),
                                                  &put, nullptr) &&
                                      put == bytes.size());
    CloseHandle(h);
    return ok;
}

// The whole file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    // Sharing reads, writes and deletion lets a test look at a file that the program under test
    // still holds open, if that program's own share mode permits reading.
    const HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string bytes;
    if (h == INVALID_HANDLE_VALUE)
        return bytes;
    char buffer[65536];
    DWORD got = 0;
    // A successful read of zero bytes marks the end of the file.
    while (::ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(h);
    return bytes;
}

// Makes one level only, so the parent must exist. An existing folder gives false, which
// NewTempFolder relies on to notice a name that is taken.
inline bool MakeDir(const std::string& path) {
    return CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0;
}

inline bool Exists(const std::string& path) {
    return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The names in a folder, sorted.
inline std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    const HANDLE h = FindFirstFileW((WidePath(folder) + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileW has already delivered the first entry, so the body runs before the next one
    // is fetched.
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(Utf8(name));
    } while (FindNextFileW(h, &found));
    FindClose(h);
    // The order in which a folder is listed depends on the file system; sorting by bytes lets
    // tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

inline void RemoveAll(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // Names returns a finished list, so deleting entries does not disturb the listing. The
        // children go first because RemoveDirectoryW takes only an empty folder.
        for (const std::string& name : Names(path))
            RemoveAll(path + kSeparator + name);
        RemoveDirectoryW(WidePath(path).c_str());
    } else {
        // DeleteFileW refuses a read-only file, so that attribute is cleared first.
        SetFileAttributesW(WidePath(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(WidePath(path).c_str());
    }
}

inline std::string NewTempFolder() {
    wchar_t base[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, base);
    std::string folder = Utf8(std::wstring(base, n));
    // The system returns the path with a trailing backslash, which would be doubled by the join
    // below.
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    std::random_device random;
    for (;;) {
        const std::string path = folder + "\\kavrel-test-" + std::to_string(random() % 100000000);
        // Creating the folder is itself the test for a free name, so two test programs running at
        // once cannot end up with the same one.
        if (MakeDir(path))
            return path;
        // Only a taken name is worth another try; with an error such as a missing parent the loop
        // would never end.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return {};
    }
}

inline bool MakeHardLink(const std::string& existing, const std::string& link) {
    // CreateHardLinkW wants the new name first, the reverse of this function's order.
    return CreateHardLinkW(WidePath(link).c_str(), WidePath(existing).c_str(), nullptr) != 0;
}

// What tells one file from another on its volume (0 when there is no such file): a file
// replaced by another has another.
inline unsigned long long FileIdentity(const std::string& path) {
    // Access 0 is enough to ask for a file's data without reading it, and
    // FILE_FLAG_BACKUP_SEMANTICS is what allows a folder to be opened too.
    const HANDLE h = CreateFileW(WidePath(path).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION about{};
    const bool ok = GetFileInformationByHandle(h, &about) != 0;
    CloseHandle(h);
    // Joins two 32-bit halves: high 1 and low 2 give 4294967298. The cast comes before the shift,
    // which would otherwise exceed the 32-bit type.
    return ok ? (static_cast<unsigned long long>(about.nFileIndexHigh) << 32) | about.nFileIndexLow
              : 0;
}

#else
constexpr char kSeparator = '/';

inline bool WriteFile(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that it runs even after a failed write. Its result counts because
    // buffered bytes may reach the system only then.
    return std::fclose(f) == 0 && ok;
}

inline std::string ReadFile(const std::string& path) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, got);
    std::fclose(f);
    return bytes;
}

inline bool MakeDir(const std::string& path) {
    return ::mkdir(path.c_str(), 0755) == 0;
}

inline bool Exists(const std::string& path) {
    struct stat st {};
    // lstat looks at a link itself, so a symbolic link whose target is gone still exists here.
    return ::lstat(path.c_str(), &st) == 0;
}

inline std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline void RemoveAll(const std::string& path) {
    struct stat st {};
    // With lstat a symbolic link to a folder is not taken for a folder: the link is removed and
    // its target keeps its contents.
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), 0755); // a test may have taken its rights away
        for (const std::string& name : Names(path))
            RemoveAll(path + "/" + name);
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

inline bool MakeHardLink(const std::string& existing, const std::string& link) {
    return ::link(existing.c_str(), link.c_str()) == 0;
}

inline unsigned long long FileIdentity(const std::string& path) {
    struct stat st {};
    // Unlike Exists, stat follows symbolic links, so a link has its target's identity.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.st_ino) : 0;
}

inline std::string NewTempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavrel-test-XXXXXX";
    // mkdtemp replaces the six X in place and creates the folder, so name then holds the real
    // path.
    return ::mkdtemp(name.data()) ? name : std::string();
}

#endif

// A folder of its own under the system's temporary folder, removed with what it holds.
class TempDir {
public:
    TempDir() : path_(NewTempFolder()) {}
    ~TempDir() { RemoveAll(path_); }
    // A copy would remove the same folder a second time, or while the other object still uses it.
    // Deleting the copy operations also rules out moves.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // `name` in the folder, joined with the system's own separator.
    std::string operator/(const std::string& name) const { return path_ + kSeparator + name; }
    const std::string& path() const { return path_; }
    // The names in the folder, sorted.
    std::vector<std::string> Names() const { return testing::Names(path_); }

private:
    // Empty when no folder could be made; RemoveAll then finds nothing at that path and returns.
    std::string path_;
};

} // namespace kavrel::testing
