#pragma once
// A JACK server of the test's own with the dummy driver: no sound hardware, no realtime
// rights. Its name is one no running server has, so test programs running side by side
// never share one; JACK_DEFAULT_SERVER points this process (and programs it starts) at it.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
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
        // Test programs of other checkouts may pick the same free name at the same moment:
        // then the second server ends at once (the name is taken) and jack_lsp answers for
        // the first. A server counts as ours only while it still runs once it answers;
        // otherwise the next free name is tried.
        for (int attempt = 0; attempt < 8 && !ready_; ++attempt) {
            ready_ = Start(period);
            if (!ready_ && pid_ > 0) {
                Stop(); // still running but never answered: no use trying another name
                break;
            }
        }
    }
    ~JackServer() { Stop(); }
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
    bool Start(int period) {
        name_ = FreeName();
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
        while (std::chrono::steady_clock::now() < deadline) {
            if (!Running())
                return false;
            if (std::system(probe.c_str()) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                return Running();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Whether our jackd still runs; forgets it once it ended.
    bool Running() {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_)
            pid_ = -1;
        return pid_ > 0;
    }

    // JACK keeps a list of at most 8 servers in shared memory, and a place there is freed only
    // when a server of the same name starts again: a server that died (a killed test run)
    // would hold its place for good under a name used once. So the names come from a small
    // set, and a test takes the first that no running server answers to.
    static std::string FreeName() {
        for (int i = 0; i < 8; ++i) {
            const std::string name = "kavrel-test-" + std::to_string(i);
            const std::string probe =
                "JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=" + name + " jack_lsp >/dev/null 2>&1";
            if (std::system(probe.c_str()) != 0)
                return name;
        }
        return "kavrel-test-" + std::to_string(::getpid());
    }

    std::string name_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

} // namespace kavrel::testing
