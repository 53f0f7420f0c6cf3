#pragma once
// A JACK server of the test's own with the dummy driver: no sound hardware, no realtime
// rights. Its name is one no running server has and no other test program is about to take,
// so test programs running side by side never share one; JACK_DEFAULT_SERVER points this
// process (and programs it starts) at it.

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
        // A server that ends at once could not take its name (one that another program
        // started without claiming it): then the next name.
        for (int attempt = 0; attempt < 3 && !ready_; ++attempt)
            Start(period);
    }
    ~JackServer() {
        Stop();
        Release();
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
        Stop();
        Release();
        name_ = FreeName(lock_);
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
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        // Ready once its socket answers: jack_lsp fails until then. A machine busy with other
        // builds and servers can take many seconds to start one; the wait ends once it answers.
        const std::string probe = "jack_lsp >/dev/null 2>&1";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ready_ && std::chrono::steady_clock::now() < deadline) {
            if (Ended())
                return;
            ready_ = std::system(probe.c_str()) == 0;
            if (!ready_)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The answer must come from our server: one that refused a name in use ends within
        // moments, while the other server answers for it.
        for (int i = 0; ready_ && i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ready_ = !Ended();
        }
    }

    // Whether our server has ended (and is reaped).
    bool Ended() {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_)
            pid_ = -1;
        return pid_ <= 0;
    }

    void Release() {
        if (lock_ >= 0)
            ::close(lock_);
        lock_ = -1;
    }

    // JACK keeps a list of at most 8 servers in shared memory, and a place there is freed only
    // when a server of the same name starts again: a server that died (a killed test run)
    // would hold its place for good under a name used once. So the names come from a small
    // set, and a test takes the first that it can claim and no running server answers to.
    // The claim is a lock on a file of that name, held while the server runs (the system
    // drops it when the test dies): two test programs that looked at the same moment would
    // otherwise both find a name free and start two servers under it.
    static std::string FreeName(int& lock) {
        for (int i = 0; i < 8; ++i) {
            const std::string name = "kavrel-test-" + std::to_string(i);
            // In /tmp whatever TMPDIR says: the claim is for the whole machine, as JACK's list.
            const int fd =
                ::open(("/tmp/" + name + ".jack-lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                continue;
            }
            const std::string probe =
                "JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=" + name + " jack_lsp >/dev/null 2>&1";
            if (std::system(probe.c_str()) != 0) {
                lock = fd; // -1 where no lock file can be made: the answer alone decides
                return name;
            }
            if (fd >= 0)
                ::close(fd);
        }
        return "kavrel-test-" + std::to_string(::getpid());
    }

    std::string name_;
    pid_t pid_ = -1;
    int lock_ = -1; // the claim on name_
    bool ready_ = false;
};

} // namespace kavrel::testing
