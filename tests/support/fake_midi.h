#pragma once
// A MIDI system in memory for tests: ports that are scripted, inputs that deliver bytes on a
// thread of their own (as a real backend does) in events of any size, ports that vanish,
// sends that fail, and every event sent recorded with its time. One FakeMidi is the system;
// Opener() hands out backends that all look at it, so a test keeps it while the program
// under test opens and closes backends as it likes.

#include "midi/Midi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kavrel::testing {

class FakeMidi {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Clock = std::chrono::steady_clock;

    struct Sent {
        std::string port;
        Bytes bytes;
        Clock::time_point time;
    };

    FakeMidi() : state_(std::make_shared<State>()) {}

    // The ports listed, per direction, numbered in order.
    void SetPorts(midi::Direction direction, const std::vector<std::string>& names) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        auto& list = direction == midi::Direction::In ? state_->in : state_->out;
        list.clear();
        for (const std::string& name : names)
            list.push_back(midi::PortInfo{static_cast<unsigned>(list.size()), name, {}, false});
    }
    // Sets the address or the own flag of a listed port.
    void SetAddress(midi::Direction direction, const std::string& name, std::string address) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        for (auto& p : direction == midi::Direction::In ? state_->in : state_->out) {
            if (p.name == name)
                p.address = std::move(address);
        }
    }
    void SetOwn(midi::Direction direction, const std::string& name) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        for (auto& p : direction == midi::Direction::In ? state_->in : state_->out) {
            if (p.name == name)
                p.own = true;
        }
    }
    // No system at all: every open fails with this NoSystem error.
    void SetNoSystem(std::string text) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->noSystem = std::move(text);
    }
    // How outputs take SysEx.
    void SetTraits(midi::OutputTraits traits) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->traits = traits;
    }
    // Sends fail with this error from the `after`-th event on (0: the first).
    void FailSends(std::string text, std::size_t after = 0) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->sendError = std::move(text);
        state_->failAfter = after;
    }

    // Called with every event sent, after it was recorded, on the sending thread and outside
    // the system's lock: an instrument that answers what it is sent (by calling Arrive).
    using Responder = std::function<void(const std::string& port, const Bytes& event)>;
    void SetResponder(Responder responder) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->responder = std::move(responder);
    }

    // The system's word that it dropped events for `port` without saying how many bytes: an
    // event with no bytes.
    void Dropped(const std::string& port) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->incoming.push_back(Incoming{port, Bytes{}, std::chrono::microseconds(0)});
        state_->changed.notify_all();
    }

    // Bytes that arrive on the open inputs of port `port`, in events of `event` bytes
    // (0: one event), `gap` apart, on the input's own thread. Queued until an input of that
    // port is open; arrive in order.
    void Arrive(const std::string& port, const Bytes& bytes, std::size_t event = 0,
                std::chrono::microseconds gap = std::chrono::microseconds(0)) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        const std::size_t step = event == 0 ? std::max<std::size_t>(bytes.size(), 1) : event;
        for (std::size_t at = 0; at < bytes.size(); at += step) {
            const std::size_t n = std::min(step, bytes.size() - at);
            state_->incoming.push_back(
                Incoming{port,
                         Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                               bytes.begin() + static_cast<std::ptrdiff_t>(at + n)),
                         gap});
        }
        state_->changed.notify_all();
    }
    // Waits until every byte given to Arrive has been handed to an input's sink.
    bool WaitDelivered(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(state_->mutex);
        return state_->changed.wait_for(lock, timeout,
                                        [&] { return state_->incoming.empty() && !state_->busy; });
    }
    // The port goes away: it leaves the lists, and inputs and outputs on it are no longer
    // alive.
    void Vanish(const std::string& port) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        for (auto* list : {&state_->in, &state_->out}) {
            list->erase(std::remove_if(list->begin(), list->end(),
                                       [&](const midi::PortInfo& p) { return p.name == port; }),
                        list->end());
            for (std::size_t i = 0; i < list->size(); ++i)
                (*list)[i].number = static_cast<unsigned>(i);
        }
        state_->gone.push_back(port);
    }

    // Every event sent so far.
    std::vector<Sent> sent() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->sent;
    }
    // The bytes sent to `port`, joined.
    Bytes SentTo(const std::string& port) const {
        Bytes all;
        for (const Sent& s : sent()) {
            if (s.port == port)
                all.insert(all.end(), s.bytes.begin(), s.bytes.end());
        }
        return all;
    }
    // Inputs open now.
    int OpenInputs() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->openInputs;
    }
    // The APIs the program asked for, in order.
    std::vector<midi::Api> ApisAsked() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->apis;
    }

    // What a program takes as its MIDI system.
    midi::BackendOpener Opener() {
        auto state = state_;
        return [state](midi::Api api) -> midi::Result<std::unique_ptr<midi::Backend>> {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->apis.push_back(api);
            if (!state->noSystem.empty())
                return midi::Error{midi::ErrorKind::NoSystem, state->noSystem};
            return std::unique_ptr<midi::Backend>(std::make_unique<Backend>(state));
        };
    }

private:
    struct Incoming {
        std::string port;
        Bytes bytes;
        std::chrono::microseconds gap;
    };
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::vector<midi::PortInfo> in{{0, "synth:out", {}, false}};
        std::vector<midi::PortInfo> out{{0, "synth:in", {}, false}};
        std::vector<std::string> gone;
        std::string noSystem;
        midi::OutputTraits traits;
        std::string sendError;
        std::size_t failAfter = 0;
        std::size_t sends = 0;
        std::deque<Incoming> incoming;
        bool busy = false; // an input thread is handing an event over
        std::vector<Sent> sent;
        int openInputs = 0;
        std::vector<midi::Api> apis;
        Responder responder;

        bool Gone(const std::string& port) const {
            return std::find(gone.begin(), gone.end(), port) != gone.end();
        }
    };

    class Output : public midi::Output {
    public:
        Output(std::shared_ptr<State> state, std::string name)
            : state_(std::move(state)), name_(std::move(name)) {}
        const std::string& name() const override { return name_; }
        midi::OutputTraits traits() const override {
            std::lock_guard<std::mutex> lock(state_->mutex);
            return state_->traits;
        }
        std::optional<midi::Error> Send(const std::uint8_t* data, std::size_t size) override {
            Responder responder;
            {
                std::lock_guard<std::mutex> lock(state_->mutex);
                if (!state_->sendError.empty() && state_->sends >= state_->failAfter)
                    return midi::Error{midi::ErrorKind::Failed, state_->sendError};
                ++state_->sends;
                state_->sent.push_back(Sent{name_, Bytes(data, data + size), Clock::now()});
                responder = state_->responder;
            }
            if (responder)
                responder(name_, Bytes(data, data + size));
            return std::nullopt;
        }
        bool Alive() override {
            std::lock_guard<std::mutex> lock(state_->mutex);
            return !state_->Gone(name_);
        }

    private:
        std::shared_ptr<State> state_;
        std::string name_;
    };

    // Delivers what arrives for its port on a thread of its own until it is destroyed; the
    // destructor joins, so the sink is never called after it.
    class Input : public midi::Input {
    public:
        Input(std::shared_ptr<State> state, std::string name, midi::EventSink sink)
            : state_(std::move(state)), name_(std::move(name)), sink_(std::move(sink)),
              start_(Clock::now()) {
            {
                std::lock_guard<std::mutex> lock(state_->mutex);
                ++state_->openInputs;
            }
            thread_ = std::thread([this] { Run(); });
        }
        ~Input() override {
            {
                std::lock_guard<std::mutex> lock(state_->mutex);
                stop_ = true;
                --state_->openInputs;
            }
            state_->changed.notify_all();
            thread_.join();
        }
        const std::string& name() const override { return name_; }
        bool Alive() override {
            std::lock_guard<std::mutex> lock(state_->mutex);
            return !state_->Gone(name_);
        }

    private:
        void Run() {
            std::unique_lock<std::mutex> lock(state_->mutex);
            for (;;) {
                state_->changed.wait(lock,
                                     [&] { return stop_ || Next() != state_->incoming.end(); });
                if (stop_)
                    return;
                const auto next = Next();
                Incoming event = std::move(*next);
                state_->incoming.erase(next);
                state_->busy = true;
                lock.unlock();
                const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
                sink_(event.bytes.data(), event.bytes.size(), seconds);
                if (event.gap.count() > 0)
                    std::this_thread::sleep_for(event.gap);
                lock.lock();
                state_->busy = false;
                state_->changed.notify_all();
            }
        }
        // The first event waiting for this port (under the lock).
        std::deque<Incoming>::iterator Next() {
            return std::find_if(state_->incoming.begin(), state_->incoming.end(),
                                [&](const Incoming& i) { return i.port == name_; });
        }

        std::shared_ptr<State> state_;
        std::string name_;
        midi::EventSink sink_;
        Clock::time_point start_;
        bool stop_ = false; // under the state's lock
        std::thread thread_;
    };

    class Backend : public midi::Backend {
    public:
        explicit Backend(std::shared_ptr<State> state) : state_(std::move(state)) {}
        midi::Result<std::vector<midi::PortInfo>> Ports(midi::Direction direction) override {
            std::lock_guard<std::mutex> lock(state_->mutex);
            return direction == midi::Direction::In ? state_->in : state_->out;
        }
        midi::Result<std::unique_ptr<midi::Output>> OpenOutput(const std::string& wanted) override {
            auto port = Match(wanted, midi::Direction::Out);
            if (!port)
                return port.error();
            return std::unique_ptr<midi::Output>(
                std::make_unique<Output>(state_, port.value().name));
        }
        midi::Result<std::unique_ptr<midi::Input>> OpenInput(const std::string& wanted,
                                                             midi::EventSink sink) override {
            auto port = Match(wanted, midi::Direction::In);
            if (!port)
                return port.error();
            return std::unique_ptr<midi::Input>(
                std::make_unique<Input>(state_, port.value().name, std::move(sink)));
        }
        midi::Result<std::unique_ptr<midi::Output>>
        OpenVirtualOutput(const std::string& name) override {
            return std::unique_ptr<midi::Output>(std::make_unique<Output>(state_, "fake:" + name));
        }
        midi::Result<std::unique_ptr<midi::Input>> OpenVirtualInput(const std::string& name,
                                                                    midi::EventSink sink) override {
            return std::unique_ptr<midi::Input>(
                std::make_unique<Input>(state_, "fake:" + name, std::move(sink)));
        }

    private:
        midi::Result<midi::PortInfo> Match(const std::string& wanted, midi::Direction direction) {
            std::vector<midi::PortInfo> ports;
            {
                std::lock_guard<std::mutex> lock(state_->mutex);
                ports = direction == midi::Direction::In ? state_->in : state_->out;
            }
            return midi::MatchPort(ports, wanted, direction);
        }

        std::shared_ptr<State> state_;
    };

    std::shared_ptr<State> state_;
};

} // namespace kavrel::testing
