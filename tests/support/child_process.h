#pragma once
// Runs a program with its arguments as given (no shell in between), feeds its standard input
// and captures what it prints, on POSIX (fork and exec) and on Windows (CreateProcessW, the
// arguments quoted as the C runtime splits them). Not named process.h: Windows' C library has
// a header of that name.

#include <algorithm>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kavrel::testing {

struct ProcessOptions {
    std::string input;                     // standard input, which ends after it
    std::optional<std::string> inputFile;  // standard input from this file (or folder) instead
    bool closedInput = false;              // no standard input at all
    std::optional<std::string> outputFile; // standard output into this file instead
    bool closedOutput = false;             // no standard output at all
    bool readOutputMyself = false;         // standard output read through ReadOutput()
    bool brokenOutput = false;       // POSIX: standard output a pipe whose reading end is closed
    bool mergeError = false;         // standard error into the output, as 2>&1
    bool keepSigpipeIgnored = false; // POSIX: the program starts with SIGPIPE ignored
    std::string workDir;             // empty: the test's own
    // Windows: the program that sends Ctrl+C (send_ctrl_c.cpp) for Stop; the program run then
    // gets a console of its own, hidden, for Ctrl+C to reach it alone.
    std::string ctrlCSender;
    std::vector<std::pair<std::string, std::string>> environment; // added or replaced
    // POSIX resource limits in bytes, 0 for none: address space, and the largest file written.
    long long addressSpaceLimit = 0;
    long long fileSizeLimit = 0;
};

struct ProcessResult {
    std::string out;
    std::string err;
    int status = -1; // the exit status; -1 when a signal ended the program
    int signal = 0;  // POSIX: that signal
};

class Process {
public:
    Process(const std::string& program, const std::vector<std::string>& args,
            const ProcessOptions& options = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return started_; }
    // With readOutputMyself: up to n bytes of standard output, "" at its end.
    std::string ReadOutput(std::size_t n);
    // With readOutputMyself: closes the reading end, so that the next write fails.
    void CloseOutput();
    // Asks the program to stop: the signal on POSIX; Ctrl+C in its own console on Windows,
    // whatever the signal (through ProcessOptions::ctrlCSender). False when it cannot be asked.
    bool Stop(int signal);
    // Waits for the end and returns what it printed.
    ProcessResult Wait();

private:
    void Start(const std::string& program, const std::vector<std::string>& args,
               const ProcessOptions& options);

    bool started_ = false;
    bool waited_ = false;
    ProcessResult result_;
    std::thread feeder_, outReader_, errReader_;
#if defined(_WIN32)
    std::string ctrlCSender_;
    PROCESS_INFORMATION info_{};
    HANDLE out_ = nullptr; // our end of the output pipe, when read by ReadOutput
#else
    pid_t pid_ = -1;
    int out_ = -1;
#endif
};

inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                const ProcessOptions& options = {}) {
    Process p(program, args, options);
    return p.Wait();
}

// The words of a command line split at spaces, for tests that write arguments as one string.
inline std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : line) {
        if (c == ' ') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

#if defined(_WIN32)

namespace detail {

inline std::wstring Wide(const std::string& s) {
    std::wstring w(s.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(),
                                      static_cast<int>(w.size()));
    w.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return w;
}

// One argument as CommandLineToArgvW and the C runtime read it back: quotes around it when it
// holds a blank or a quote, backslashes doubled before a quote.
inline std::wstring Quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring q = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            q.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"')
            q.append(backslashes * 2 + 1, L'\\');
        else
            q.append(backslashes, L'\\');
        q.push_back(arg[i]);
    }
    q.push_back(L'"');
    return q;
}

inline void Drain(HANDLE h, std::string& into) {
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
        into.append(buffer, got);
    CloseHandle(h);
}

// A pipe whose `childEnd` (0: reading, 1: writing) is inherited and whose other end is not.
inline bool Pipe(HANDLE ends[2], int childEnd) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&ends[0], &ends[1], &inherit, 0))
        return false;
    SetHandleInformation(ends[1 - childEnd], HANDLE_FLAG_INHERIT, 0);
    return true;
}

inline HANDLE InheritedFile(const std::string& path, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(Wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// This process's environment with `changes` made, as CreateProcessW takes it.
inline std::wstring Environment(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1)
            entries.emplace_back(p);
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : changes) {
        const std::wstring key = Wide(name) + L"=";
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const std::wstring& e) {
                                         return _wcsnicmp(e.c_str(), key.c_str(), key.size()) == 0;
                                     }),
                      entries.end());
        entries.push_back(key + Wide(value));
    }
    std::wstring block;
    for (const std::wstring& e : entries)
        block += e + L'\0';
    return block + L'\0';
}

} // namespace detail

inline Process::Process(const std::string& program, const std::vector<std::string>& args,
                        const ProcessOptions& options) {
    Start(program, args, options);
}

inline void Process::Start(const std::string& program, const std::vector<std::string>& args,
                           const ProcessOptions& o) {
    std::wstring line = detail::Quoted(detail::Wide(program));
    for (const std::string& a : args)
        line += L" " + detail::Quoted(detail::Wide(a));

    HANDLE in[2] = {nullptr, nullptr}, out[2] = {nullptr, nullptr}, err[2] = {nullptr, nullptr};
    HANDLE child[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    if (o.inputFile) {
        child[0] = detail::InheritedFile(*o.inputFile, false);
    } else if (!o.closedInput && detail::Pipe(in, 0)) {
        child[0] = in[0];
    }
    if (o.outputFile) {
        child[1] = detail::InheritedFile(*o.outputFile, true);
    } else if (!o.closedOutput && detail::Pipe(out, 1)) {
        child[1] = out[1];
    }
    if (o.mergeError) {
        child[2] = child[1];
    } else if (detail::Pipe(err, 1)) {
        child[2] = err[1];
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = child[0];
    startup.hStdOutput = child[1];
    startup.hStdError = child[2];
    std::wstring environment = detail::Environment(o.environment);
    const std::wstring dir = detail::Wide(o.workDir);
    ctrlCSender_ = o.ctrlCSender;
    const DWORD console = ctrlCSender_.empty() ? 0 : CREATE_NEW_CONSOLE;
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                              console | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                              dir.empty() ? nullptr : dir.c_str(), &startup, &info_) != 0;
    for (int i = 0; i < 3; ++i) {
        if (child[i] != INVALID_HANDLE_VALUE && child[i] != nullptr && (i < 2 || !o.mergeError))
            CloseHandle(child[i]);
    }
    if (in[1]) {
        feeder_ = std::thread([h = in[1], input = o.input] {
            DWORD put = 0;
            std::size_t done = 0;
            while (done < input.size() && ::WriteFile(h, input.data() + done,
                                                      static_cast<DWORD>(std::min<std::size_t>(
                                                          input.size() - done, 65536)),
                                                      &put, nullptr))
                done += put;
            CloseHandle(h);
        });
    }
    if (out[0]) {
        if (o.readOutputMyself)
            out_ = out[0];
        else
            outReader_ = std::thread([this, h = out[0]] { detail::Drain(h, result_.out); });
    }
    if (err[0])
        errReader_ = std::thread([this, h = err[0]] { detail::Drain(h, result_.err); });
}

inline std::string Process::ReadOutput(std::size_t n) {
    std::string s(n, '\0');
    DWORD got = 0;
    if (!out_ || !::ReadFile(out_, s.data(), static_cast<DWORD>(n), &got, nullptr))
        got = 0;
    s.resize(got);
    return s;
}

inline void Process::CloseOutput() {
    if (out_)
        CloseHandle(out_);
    out_ = nullptr;
}

inline bool Process::Stop(int) {
    if (!started_ || ctrlCSender_.empty())
        return false;
    return RunProcess(ctrlCSender_, {std::to_string(info_.dwProcessId)}).status == 0;
}

inline ProcessResult Process::Wait() {
    if (waited_)
        return result_;
    waited_ = true;
    if (started_) {
        WaitForSingleObject(info_.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(info_.hProcess, &code);
        result_.status = static_cast<int>(code);
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
    }
    if (feeder_.joinable())
        feeder_.join();
    if (outReader_.joinable())
        outReader_.join();
    if (errReader_.joinable())
        errReader_.join();
    CloseOutput();
    return result_;
}

inline Process::~Process() {
    if (!waited_ && started_)
        TerminateProcess(info_.hProcess, 1);
    Wait();
}

#else

namespace detail {

inline void Drain(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            into.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
}

} // namespace detail

inline Process::Process(const std::string& program, const std::vector<std::string>& args,
                        const ProcessOptions& options) {
    Start(program, args, options);
}

inline void Process::Start(const std::string& program, const std::vector<std::string>& args,
                           const ProcessOptions& o) {
    // Everything the child needs is made before fork: after it, only calls that are safe in a
    // copy of a threaded process.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> assignments;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : o.environment)
            replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced)
            assignments.push_back(entry);
    }
    for (const auto& [name, value] : o.environment)
        assignments.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& a : assignments)
        envp.push_back(a.data());
    envp.push_back(nullptr);

    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    int inFile = -1, outFile = -1;
    if (o.inputFile)
        inFile = ::open(o.inputFile->c_str(), O_RDONLY | O_CLOEXEC);
    else if (!o.closedInput && ::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (o.outputFile)
        outFile = ::open(o.outputFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    else if (!o.closedOutput && ::pipe2(out, O_CLOEXEC) != 0)
        return;
    if (o.brokenOutput && out[0] >= 0) {
        ::close(out[0]); // the first write already finds no reader
        out[0] = -1;
    }
    if (!o.mergeError && ::pipe2(err, O_CLOEXEC) != 0)
        return;
    // Writing to a program that ended must fail here, not end the test.
    std::signal(SIGPIPE, SIG_IGN);

    pid_ = ::fork();
    if (pid_ == 0) {
        const int childIn = o.inputFile ? inFile : in[0];
        const int childOut = o.outputFile ? outFile : out[1];
        if (childIn >= 0)
            ::dup2(childIn, 0);
        else
            ::close(0);
        if (childOut >= 0)
            ::dup2(childOut, 1);
        else
            ::close(1);
        if (o.mergeError)
            childOut >= 0 ? ::dup2(childOut, 2) : ::close(2);
        else
            ::dup2(err[1], 2);
        if (!o.keepSigpipeIgnored)
            ::signal(SIGPIPE, SIG_DFL);
        for (const int s : {SIGINT, SIGTERM, SIGHUP})
            ::signal(s, SIG_DFL);
        if (o.addressSpaceLimit > 0) {
            rlimit limit{static_cast<rlim_t>(o.addressSpaceLimit),
                         static_cast<rlim_t>(o.addressSpaceLimit)};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (o.fileSizeLimit > 0) {
            rlimit limit{static_cast<rlim_t>(o.fileSizeLimit),
                         static_cast<rlim_t>(o.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (!o.workDir.empty() && ::chdir(o.workDir.c_str()) != 0)
            ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    started_ = pid_ > 0;
    for (const int fd : {in[0], out[1], err[1], inFile, outFile}) {
        if (fd >= 0)
            ::close(fd);
    }
    if (in[1] >= 0) {
        feeder_ = std::thread([fd = in[1], input = o.input] {
            std::size_t done = 0;
            while (done < input.size()) {
                const ssize_t put = ::write(fd, input.data() + done, input.size() - done);
                if (put > 0)
                    done += static_cast<std::size_t>(put);
                else if (put < 0 && errno != EINTR)
                    break; // the program stopped reading
            }
            ::close(fd);
        });
    }
    if (out[0] >= 0) {
        if (o.readOutputMyself)
            out_ = out[0];
        else
            outReader_ = std::thread([this, fd = out[0]] { detail::Drain(fd, result_.out); });
    }
    if (err[0] >= 0)
        errReader_ = std::thread([this, fd = err[0]] { detail::Drain(fd, result_.err); });
}

inline std::string Process::ReadOutput(std::size_t n) {
    std::string s(n, '\0');
    ssize_t got = -1;
    while (out_ >= 0 && (got = ::read(out_, s.data(), n)) < 0 && errno == EINTR) {
    }
    s.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return s;
}

inline void Process::CloseOutput() {
    if (out_ >= 0)
        ::close(out_);
    out_ = -1;
}

inline bool Process::Stop(int signal) {
    return started_ && ::kill(pid_, signal) == 0;
}

inline ProcessResult Process::Wait() {
    if (waited_)
        return result_;
    waited_ = true;
    if (started_) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) {
            result_.status = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result_.signal = WTERMSIG(status);
        }
    }
    if (feeder_.joinable())
        feeder_.join();
    if (outReader_.joinable())
        outReader_.join();
    if (errReader_.joinable())
        errReader_.join();
    CloseOutput();
    return result_;
}

inline Process::~Process() {
    if (!waited_ && started_)
        ::kill(pid_, SIGKILL);
    Wait();
}

#endif

} // namespace kavrel::testing
