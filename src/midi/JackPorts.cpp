#include "midi/JackPorts.h"

#include "midi/EventRing.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kavrel::midi::jack {

namespace {

using Clock = std::chrono::steady_clock;

Error NoServer() {
    return Error{ErrorKind::NoSystem, "no MIDI system: no JACK server is running; start one "
                                      "(or let the desktop's sound settings start it)"};
}

// What the hub runs for one port each period, on JACK's process thread. The hub sets the
// port before the first period can reach the endpoint.
class Endpoint {
public:
    virtual void Process(jack_nframes_t frames) = 0;
    jack_port_t* port = nullptr;

protected:
    ~Endpoint() = default;
};

} // namespace

// One client of ours and the ports on it. Ports come and go while it runs: each has a slot
// the process callback reads without a lock; a port leaves by emptying its slot and waiting
// out a period that may still hold it.
class Hub {
public:
    static constexpr std::size_t kSlots = 1024;

    ~Hub() {
        if (handle_)
            jack_client_close(handle_); // deactivates it first
    }

    std::optional<Error> Open(const std::string& name) {
        handle_ = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
        if (!handle_)
            return NoServer();
        jack_set_process_callback(handle_, &Hub::Process, this);
        jack_on_shutdown(handle_, &Hub::Shutdown, this);
        if (jack_activate(handle_) != 0)
            return Error{ErrorKind::Failed, "the JACK server refused to start our client"};
        const jack_nframes_t rate = jack_get_sample_rate(handle_);
        const jack_nframes_t frames = jack_get_buffer_size(handle_);
        if (rate > 0)
            period_ =
                std::chrono::microseconds(static_cast<std::int64_t>(frames) * 1000000 / rate + 1);
        return std::nullopt;
    }

    jack_client_t* client() const { return handle_; }
    bool Down() const { return down_.load(); }
    // One period of the server (how close together events arrive together).
    std::chrono::microseconds period() const { return period_; }

    struct Port {
        jack_port_t* port = nullptr;
        std::size_t slot = 0;
        std::string shortName;
    };

    // Makes a port `base` (or "base-2" and so on while that is in use) and calls `endpoint`
    // each period from then on.
    Result<Port> Add(const std::string& base, unsigned long flags, Endpoint* endpoint) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (down_.load())
            return Error{ErrorKind::Vanished, "the JACK server went away"};
        std::size_t slot = 0;
        while (slot < kSlots && slots_[slot].load() != nullptr)
            ++slot;
        if (slot == kSlots)
            return Error{ErrorKind::Failed,
                         "too many JACK ports open at once (" + std::to_string(kSlots) + ")"};
        std::string name = base;
        for (int n = 2; names_.count(name) > 0; ++n)
            name = base + "-" + std::to_string(n);
        jack_port_t* port =
            jack_port_register(handle_, name.c_str(), JACK_DEFAULT_MIDI_TYPE, flags, 0);
        if (!port)
            return Error{ErrorKind::Failed, "cannot make the JACK port '" + name + "'"};
        names_.insert(name);
        endpoint->port = port;
        slots_[slot].store(endpoint);
        if (slot >= used_.load())
            used_.store(slot + 1);
        return Port{port, slot, name};
    }

    // Stops calling the port's endpoint (once this returns, no period holds it) and removes
    // the port. Its connections go first: an output whose buffer nobody clears any more must
    // not repeat its last events to anyone.
    void Remove(const Port& port) {
        std::lock_guard<std::mutex> lock(mutex_);
        jack_port_disconnect(handle_, port.port);
        slots_[port.slot].store(nullptr);
        const std::uint64_t cycle = cycle_.load();
        if (cycle % 2 == 1) {
            while (cycle_.load() == cycle && !down_.load())
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        jack_port_unregister(handle_, port.port);
        names_.erase(port.shortName);
    }

    std::optional<Error> Connect(const std::string& from, const std::string& to,
                                 const std::string& peer) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (jack_connect(handle_, from.c_str(), to.c_str()) != 0)
            return Error{ErrorKind::Failed, "cannot connect to '" + peer + "'"};
        return std::nullopt;
    }

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<Hub*>(arg);
        self->cycle_.fetch_add(1); // odd while a period runs
        const std::size_t used = self->used_.load();
        for (std::size_t i = 0; i < used; ++i) {
            if (Endpoint* e = self->slots_[i].load())
                e->Process(frames);
        }
        self->cycle_.fetch_add(1);
        return 0;
    }

    static void Shutdown(void* arg) { static_cast<Hub*>(arg)->down_.store(true); }

    jack_client_t* handle_ = nullptr;
    std::chrono::microseconds period_{0};
    std::atomic<bool> down_{false};
    std::atomic<std::uint64_t> cycle_{0};
    std::atomic<std::size_t> used_{0}; // slots at or past this were never filled
    std::array<std::atomic<Endpoint*>, kSlots> slots_{};
    std::mutex mutex_; // ports coming and going; never taken by the process callback
    std::set<std::string> names_;
};

namespace {

// The JACK MIDI ports that send (for an input) or take (for an output), in JACK's order.
std::vector<PortInfo> Listed(jack_client_t* client, Direction direction) {
    std::vector<PortInfo> ports;
    const unsigned long flags = direction == Direction::In ? JackPortIsOutput : JackPortIsInput;
    const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    if (!names)
        return ports;
    for (unsigned i = 0; names[i]; ++i)
        ports.push_back(PortInfo{i, names[i], {}, false});
    jack_free(names);
    return ports;
}

// One port of ours on a hub, the port it talks to (or none: a virtual port), and whether it
// is still there. Shared by the input and the output.
class HubPort {
public:
    explicit HubPort(std::shared_ptr<Hub> hub) : hub_(std::move(hub)) {}
    ~HubPort() { Close(); }
    HubPort(const HubPort&) = delete;
    HubPort& operator=(const HubPort&) = delete;

    std::optional<Error> Open(const std::string& base, unsigned long flags, Endpoint* endpoint) {
        auto port = hub_->Add(base, flags, endpoint);
        if (!port)
            return port.error();
        port_ = port.value();
        return std::nullopt;
    }
    // Once this returns the endpoint is called no more.
    void Close() {
        if (port_) {
            hub_->Remove(*port_);
            port_.reset();
        }
    }
    bool Opened() const { return port_.has_value(); }
    Hub& hub() const { return *hub_; }
    std::string fullName() const { return jack_port_name(port_->port); }
    bool Down() const { return hub_->Down(); }

    void SetPeer(std::string name, bool isVirtual) {
        name_ = std::move(name);
        virtual_ = isVirtual;
    }
    const std::string& name() const { return name_; }
    bool Alive() const {
        if (hub_->Down())
            return false;
        return virtual_ || jack_port_by_name(hub_->client(), name_.c_str()) != nullptr;
    }

private:
    std::shared_ptr<Hub> hub_;
    std::optional<Hub::Port> port_;
    std::string name_;
    bool virtual_ = false;
};

class JackInput : public Input, Endpoint {
public:
    JackInput(std::shared_ptr<Hub> hub, EventSink sink)
        : sink_(std::move(sink)), start_(Clock::now()), jack_(std::move(hub)) {}

    // Leaving the hub waits out a period that runs: no call reaches the sink after it.
    ~JackInput() override { jack_.Close(); }

    std::optional<Error> Start(const std::string& portName) {
        return jack_.Open(portName, JackPortIsInput, this);
    }

    HubPort& jack() { return jack_; }
    const std::string& name() const override { return jack_.name(); }
    bool Alive() override { return jack_.Alive(); }

private:
    void Process(jack_nframes_t frames) override {
        void* buffer = jack_port_get_buffer(port, frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        if (count == 0)
            return;
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) == 0 && event.size > 0)
                sink_(event.buffer, event.size, seconds);
        }
    }

    EventSink sink_;
    Clock::time_point start_;
    HubPort jack_; // after sink_: closed (in the destructor) before it goes
};

// Events from the sending thread wait in a ring; each period takes as many as the port's
// buffer has room for, in order, and leaves the rest for the next.
class JackOutput : public Output, Endpoint {
public:
    explicit JackOutput(std::shared_ptr<Hub> hub) : ring_(kRing), jack_(std::move(hub)) {}

    // Lets the events still waiting go out first (at most a few seconds: a server that stops
    // taking them would otherwise hold the caller forever), then a period for the last ones.
    ~JackOutput() override {
        if (jack_.Opened()) {
            const auto until = Clock::now() + std::chrono::seconds(5);
            while (!ring_.Empty() && !jack_.Down() && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(traits_.granularity);
        }
        jack_.Close();
    }

    std::optional<Error> Start(const std::string& portName) {
        if (auto error = jack_.Open(portName, JackPortIsOutput, this))
            return error;
        traits_.granularity = jack_.hub().period();
        return std::nullopt;
    }

    HubPort& jack() { return jack_; }

    const std::string& name() const override { return jack_.name(); }
    OutputTraits traits() const override { return traits_; }

    // Waits while the ring is full; JACK empties it a period at a time.
    std::optional<Error> Send(const std::uint8_t* data, std::size_t size) override {
        if (size > traits_.maxEvent)
            return Error{ErrorKind::Failed, "an event of " + std::to_string(size) +
                                                " bytes is larger than JACK takes"};
        while (ring_.Room() < size) {
            if (jack_.Down())
                return Error{ErrorKind::Vanished, "the JACK server went away"};
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ring_.Push(data, size, 0);
        return std::nullopt;
    }

    bool Alive() override { return jack_.Alive(); }

private:
    static constexpr std::size_t kRing = 64 * 1024;

    void Process(jack_nframes_t frames) override {
        void* buffer = jack_port_get_buffer(port, frames);
        jack_midi_clear_buffer(buffer);
        while (const auto size = ring_.NextSize()) {
            if (jack_midi_max_event_size(buffer) < *size)
                break; // the rest goes in the next period
            jack_midi_data_t* room = jack_midi_event_reserve(buffer, 0, *size);
            if (!room)
                break;
            ring_.PopTo(room);
        }
    }

    EventRing ring_;
    OutputTraits traits_ = [] {
        OutputTraits t;
        t.maxEvent = 256;
        t.bytesPerSecond = 512 * 1024;
        return t;
    }();
    HubPort jack_; // after ring_: closed (in the destructor) before it goes
};

} // namespace

Result<std::shared_ptr<Hub>> OpenHub(const std::string& client) {
    auto hub = std::make_shared<Hub>();
    if (auto error = hub->Open(client))
        return *error;
    return hub;
}

bool Running(const Hub& hub) {
    return !hub.Down();
}

std::vector<PortInfo> Ports(Hub& hub, Direction direction) {
    return Listed(hub.client(), direction);
}

Result<std::unique_ptr<Output>> OpenOutput(const std::shared_ptr<Hub>& hub,
                                           const std::string& wanted) {
    auto port = MatchPort(Listed(hub->client(), Direction::Out), wanted, Direction::Out);
    if (!port)
        return port.error();
    auto output = std::make_unique<JackOutput>(hub);
    if (auto error = output->Start("out"))
        return *error;
    output->jack().SetPeer(port.value().name, false);
    if (auto error = hub->Connect(output->jack().fullName(), port.value().name, port.value().name))
        return *error;
    return std::unique_ptr<Output>(std::move(output));
}

Result<std::unique_ptr<Output>> OpenVirtualOutput(const std::shared_ptr<Hub>& hub,
                                                  const std::string& name) {
    auto output = std::make_unique<JackOutput>(hub);
    if (auto error = output->Start(name))
        return *error;
    output->jack().SetPeer(output->jack().fullName(), true);
    return std::unique_ptr<Output>(std::move(output));
}

Result<std::unique_ptr<Input>> OpenInput(const std::shared_ptr<Hub>& hub, const std::string& wanted,
                                         EventSink sink) {
    auto port = MatchPort(Listed(hub->client(), Direction::In), wanted, Direction::In);
    if (!port)
        return port.error();
    auto input = std::make_unique<JackInput>(hub, std::move(sink));
    if (auto error = input->Start("in"))
        return *error;
    input->jack().SetPeer(port.value().name, false);
    if (auto error = hub->Connect(port.value().name, input->jack().fullName(), port.value().name))
        return *error;
    return std::unique_ptr<Input>(std::move(input));
}

Result<std::unique_ptr<Input>> OpenVirtualInput(const std::shared_ptr<Hub>& hub,
                                                const std::string& name, EventSink sink) {
    auto input = std::make_unique<JackInput>(hub, std::move(sink));
    if (auto error = input->Start(name))
        return *error;
    input->jack().SetPeer(input->jack().fullName(), true);
    return std::unique_ptr<Input>(std::move(input));
}

} // namespace kavrel::midi::jack
