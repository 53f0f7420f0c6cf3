#pragma once
// A JACK server of the test's own with the dummy driver: no sound hardware, no realtime
// rights. Its name is one no running server has and no other test program holds, so test
// programs running side by side never share one; JACK_DEFAULT_SERVER points this process
// (and programs it starts) at it.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kavrel::testing {

class JackServer {
public:
    // period: frames per period; events are handed over once per period (1024 frames at
    // 48 kHz: 21 ms). Small periods measure timing better but drop data when a loaded
    // machine makes the server miss one.
    explicit JackServer(int period = 1024) {
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        // A server that cannot take its name (a test program without the lock started one of
        // that name a moment before) ends at once: then the next name is tried.
        for (int attempt = 0; attempt < 8 && !ready_; ++attempt) {
            name_ = FreeName();
            Start(period);
            ready_ = WaitUntilItAnswers() && StillOurs();
            if (!ready_)
                Stop();
            if (!ready_ && lock_ >= 0) {
                ::close(lock_);
                lock_ = -1;
            }
        }
    }
    ~JackServer() {
        Stop();
        if (lock_ >= 0)
            ::close(lock_); // the name is free for the next server
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }

    void Stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    void Start(int period) {
        pid_ = ::fork();
        if (pid_ == 0) {
#if defined(__linux__)
            // A test that dies (a sanitizer halting it) takes its server along: servers left
            // running would keep new ones from starting.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            const std::string frames = std::to_string(period);
            // A long client timeout: on a loaded machine a client's start can take seconds.
            ::execlp("jackd", "jackd", "--no-realtime", "--sync", "-t", "10000", "-n",
                     name_.c_str(), "-d", "dummy", "-r", "48000", "-p", frames.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    }

    // Ready once its socket answers: jack_lsp fails until then. A machine busy with other
    // builds and servers can take many seconds to start one; the wait ends once it answers,
    // or once the server has ended.
    bool WaitUntilItAnswers() {
        const std::string probe = "jack_lsp >/dev/null 2>&1";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!StillRunning())
                return false;
            if (std::system(probe.c_str()) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // What answered may be another program's server of the same name, found before ours gave
    // up on the name: ours is still running a moment later only when the name is its own.
    bool StillOurs() {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return StillRunning();
    }

    bool StillRunning() {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_)
            pid_ = -1;
        return pid_ > 0;
    }

    // JACK keeps a list of at most 8 servers in shared memory, and a place there is freed only
    // when a server of the same name starts again: a server that died (a killed test run)
    // would hold its place for good under a name used once. So the names come from a small
    // set, and a test takes the first that no running server answers to. Test programs of
    // other build trees on the machine pick from the same set at the same moments: a name is
    // also locked while its server lives (the lock goes with the process, however it ends),
    // or two programs would take one name, the second's server would fail to start, and it
    // would talk to the first's until that one stopped.
    std::string FreeName() {
        for (int i = 0; i < 8; ++i) {
            const std::string name = "kavrel-test-" + std::to_string(i);
            const int lock = LockName(name);
            if (lock < 0)
                continue;
            const std::string probe =
                "JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=" + name + " jack_lsp >/dev/null 2>&1";
            if (std::system(probe.c_str()) != 0) {
                lock_ = lock;
                return name;
            }
            ::close(lock); // a server that holds no lock: one of a run that did not take one
        }
        return "kavrel-test-" + std::to_string(::getpid());
    }

    // An exclusive lock on a file named after the server, or -1 when another holds it. In
    // /tmp whatever TMPDIR says: every test program on the machine must see the same file.
    static int LockName(const std::string& name) {
        const std::string path = "/tmp/" + name + ".lock";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    std::string name_;
    pid_t pid_ = -1;
    bool ready_ = false;
    int lock_ = -1; // held while the server of name_ lives
};

} // namespace kavrel::testing
