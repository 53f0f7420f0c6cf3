#pragma once

#include "midi/Assembler.h"
#include "midi/Midi.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// An input port whose SysEx messages are assembled on the backend's thread and wait in a
// thread-safe queue until the caller takes them.
namespace kavrel::midi {

class Receiver {
public:
    struct Options {
        std::size_t limit = kDefaultLimit; // see Assembler
    };

    // Opens the port `wanted` names, or a virtual port called `wanted` when `virtualPort`.
    static Result<std::unique_ptr<Receiver>> Open(Backend& backend, const std::string& wanted,
                                                  bool virtualPort, Options options);
    static Result<std::unique_ptr<Receiver>> Open(Backend& backend, const std::string& wanted,
                                                  bool virtualPort) {
        return Open(backend, wanted, virtualPort, Options{});
    }
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    const std::string& name() const { return name_; }
    // False once the port went away (or after Close).
    bool Alive() { return input_ && input_->Alive(); }

    // The next message, waiting until `deadline` at most; nothing when none came by then.
    std::optional<Received> Next(std::chrono::steady_clock::time_point deadline);
    // Stops listening and ends an open message unterminated; it joins the queue.
    void Close();
    ReceiveCounts counts() const;

private:
    explicit Receiver(Options options);
    void OnEvent(const std::uint8_t* data, std::size_t size, double seconds);

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Received> queue_;
    Assembler assembler_;
    std::string name_;
    std::unique_ptr<Input> input_; // last: closed first
};

} // namespace kavrel::midi
