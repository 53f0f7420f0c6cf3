#pragma once

#include "midi/Assembler.h"
#include "midi/EventRing.h"
#include "midi/Midi.h"
#include "midi/Platform.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// An input port whose events wait in a lock-free ring, filled on the backend's thread, until
// the caller's thread takes them: the assembly of SysEx messages and everything after it runs
// there, never on the MIDI system's thread.
//
// Thread contract: the backend's thread only copies each event into the ring and posts a
// wakeup (see EventRing). Every member function is called from one thread at a time (the
// consumer): the CLI's main thread, or the window's receiving thread once Open returned.
namespace kavrel::midi {

class Receiver {
public:
    struct Options {
        std::size_t limit = kDefaultLimit; // see Assembler
        // Bytes the ring holds while the consumer is busy; 0: the limit plus 1 MiB, so that a
        // whole message as large as the limit fits in one event.
        std::size_t ring = 0;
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
    // False once the port went away (or after Close). May list the ports: ask now and then.
    bool Alive() { return input_ && input_->Alive(); }

    // The next message, waiting until `deadline` at most; nothing when none came by then.
    std::optional<Received> Next(std::chrono::steady_clock::time_point deadline);
    // Stops listening: the input closes first (its thread ends), then every event still in the
    // ring is taken, and an open message ends unterminated and joins the queue.
    void Close();
    // Counts of what was taken from the ring so far, and the bytes the ring lost.
    ReceiveCounts counts() const;
    // Bytes of a message that has begun and not ended yet; 0 when none is open.
    std::size_t OpenBytes() const { return assembler_.OpenSize(); }
    // When the consumer last took a byte other than a realtime one (clock, active sensing);
    // when the input opened, before any came.
    std::chrono::steady_clock::time_point LastByte() const { return lastByte_; }

private:
    explicit Receiver(Options options);
    // Runs every event waiting in the ring through the assembler.
    void Take();

    EventRing ring_;
    Wakeup wake_;
    std::vector<std::uint8_t> event_; // the event being taken
    std::deque<Received> queue_;
    Assembler assembler_;
    std::chrono::steady_clock::time_point lastByte_;
    std::string name_;
    std::unique_ptr<Input> input_; // last: closed first, before what its thread touches
};

} // namespace kavrel::midi
