#include "midi/JackPorts.h"

#include "midi/EventRing.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kavrel::midi::jack {

namespace {

using Clock = std::chrono::steady_clock;

// A client of ours, closed with its object.
struct Client {
    jack_client_t* handle = nullptr;
    explicit Client(const std::string& name) {
        handle = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
    }
    ~Client() {
        if (handle)
            jack_client_close(handle);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
};

Error NoServer() {
    return Error{ErrorKind::NoSystem, "no MIDI system: no JACK server is running; start one "
                                      "(or let the desktop's sound settings start it)"};
}

// One client of ours with one MIDI port, the port it talks to (or none: a virtual port), and
// whether the server has gone. Shared by the input and the output.
class PortClient {
public:
    // Opens the client, makes the port, and starts `process` with `arg` each period.
    std::optional<Error> Open(const std::string& clientName, const std::string& portName,
                              unsigned long flags, JackProcessCallback process, void* arg,
                              const char* what) {
        client_ = std::make_unique<Client>(clientName);
        if (!client_->handle)
            return NoServer();
        port_ =
            jack_port_register(client_->handle, portName.c_str(), JACK_DEFAULT_MIDI_TYPE, flags, 0);
        if (!port_)
            return Error{ErrorKind::Failed, "cannot make the JACK port '" + portName + "'"};
        jack_set_process_callback(client_->handle, process, arg);
        jack_on_shutdown(client_->handle, &PortClient::Shutdown, this);
        if (jack_activate(client_->handle) != 0)
            return Error{ErrorKind::Failed,
                         std::string("the JACK server refused to start our ") + what};
        return std::nullopt;
    }
    // Stops the process callback (waiting for one that runs) and closes the client.
    void Close() {
        if (client_ && client_->handle)
            jack_deactivate(client_->handle);
        client_.reset();
    }
    bool Opened() const { return client_ && client_->handle; }
    jack_client_t* client() const { return client_->handle; }
    jack_port_t* port() const { return port_; }
    bool Down() const { return down_.load(); }

    void SetPeer(std::string name, bool isVirtual) {
        name_ = std::move(name);
        virtual_ = isVirtual;
    }
    const std::string& name() const { return name_; }
    bool Alive() const {
        if (down_.load())
            return false;
        return virtual_ || jack_port_by_name(client_->handle, name_.c_str()) != nullptr;
    }

private:
    static void Shutdown(void* arg) { static_cast<PortClient*>(arg)->down_.store(true); }

    std::unique_ptr<Client> client_;
    jack_port_t* port_ = nullptr;
    std::string name_;
    bool virtual_ = false;
    std::atomic<bool> down_{false};
};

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

class JackInput : public Input {
public:
    JackInput(EventSink sink) : sink_(std::move(sink)), start_(Clock::now()) {}

    // Deactivating waits for a running process cycle: no call reaches the sink after it.
    ~JackInput() override { jack_.Close(); }

    std::optional<Error> Start(const std::string& clientName, const std::string& portName) {
        return jack_.Open(clientName, portName, JackPortIsInput, &JackInput::Process, this,
                          "input");
    }

    PortClient& jack() { return jack_; }
    const std::string& name() const override { return jack_.name(); }
    bool Alive() override { return jack_.Alive(); }

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackInput*>(arg);
        void* buffer = jack_port_get_buffer(self->jack_.port(), frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        if (count == 0)
            return 0;
        const double seconds = std::chrono::duration<double>(Clock::now() - self->start_).count();
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) == 0 && event.size > 0)
                self->sink_(event.buffer, event.size, seconds);
        }
        return 0;
    }

    EventSink sink_;
    Clock::time_point start_;
    PortClient jack_; // after sink_: closed (in the destructor) before it goes
};

// Events from the sending thread wait in a ring; each period takes as many as the port's
// buffer has room for, in order, and leaves the rest for the next.
class JackOutput : public Output {
public:
    JackOutput() : ring_(kRing) {}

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

    std::optional<Error> Start(const std::string& clientName, const std::string& portName) {
        if (auto error = jack_.Open(clientName, portName, JackPortIsOutput, &JackOutput::Process,
                                    this, "output"))
            return error;
        const jack_nframes_t rate = jack_get_sample_rate(jack_.client());
        const jack_nframes_t frames = jack_get_buffer_size(jack_.client());
        if (rate > 0)
            traits_.granularity =
                std::chrono::microseconds(static_cast<std::int64_t>(frames) * 1000000 / rate + 1);
        return std::nullopt;
    }

    PortClient& jack() { return jack_; }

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

    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackOutput*>(arg);
        void* buffer = jack_port_get_buffer(self->jack_.port(), frames);
        jack_midi_clear_buffer(buffer);
        while (const auto size = self->ring_.NextSize()) {
            if (jack_midi_max_event_size(buffer) < *size)
                break; // the rest goes in the next period
            jack_midi_data_t* room = jack_midi_event_reserve(buffer, 0, *size);
            if (!room)
                break;
            self->ring_.PopTo(room);
        }
        return 0;
    }

    EventRing ring_;
    OutputTraits traits_ = [] {
        OutputTraits t;
        t.maxEvent = 256;
        t.bytesPerSecond = 512 * 1024;
        return t;
    }();
    PortClient jack_;
};

} // namespace

bool ServerRunning(const std::string& client) {
    Client probe(client);
    return probe.handle != nullptr;
}

Result<std::vector<PortInfo>> Ports(const std::string& client, Direction direction) {
    Client lister(client);
    if (!lister.handle)
        return NoServer();
    return Listed(lister.handle, direction);
}

Result<std::unique_ptr<Output>> OpenOutput(const std::string& client, const std::string& wanted) {
    auto output = std::make_unique<JackOutput>();
    if (auto error = output->Start(client, "out"))
        return *error;
    auto port = MatchPort(Listed(output->jack().client(), Direction::Out), wanted, Direction::Out);
    if (!port)
        return port.error();
    output->jack().SetPeer(port.value().name, false);
    if (jack_connect(output->jack().client(), jack_port_name(output->jack().port()),
                     port.value().name.c_str()) != 0)
        return Error{ErrorKind::Failed, "cannot connect to '" + port.value().name + "'"};
    return std::unique_ptr<Output>(std::move(output));
}

Result<std::unique_ptr<Output>> OpenVirtualOutput(const std::string& client,
                                                  const std::string& name) {
    auto output = std::make_unique<JackOutput>();
    if (auto error = output->Start(client, name))
        return *error;
    output->jack().SetPeer(jack_port_name(output->jack().port()), true);
    return std::unique_ptr<Output>(std::move(output));
}

Result<std::unique_ptr<Input>> OpenInput(const std::string& client, const std::string& wanted,
                                         EventSink sink) {
    auto input = std::make_unique<JackInput>(std::move(sink));
    if (auto error = input->Start(client, "in"))
        return *error;
    auto port = MatchPort(Listed(input->jack().client(), Direction::In), wanted, Direction::In);
    if (!port)
        return port.error();
    input->jack().SetPeer(port.value().name, false);
    if (jack_connect(input->jack().client(), port.value().name.c_str(),
                     jack_port_name(input->jack().port())) != 0)
        return Error{ErrorKind::Failed, "cannot connect to '" + port.value().name + "'"};
    return std::unique_ptr<Input>(std::move(input));
}

Result<std::unique_ptr<Input>> OpenVirtualInput(const std::string& client, const std::string& name,
                                                EventSink sink) {
    auto input = std::make_unique<JackInput>(std::move(sink));
    if (auto error = input->Start(client, name))
        return *error;
    input->jack().SetPeer(jack_port_name(input->jack().port()), true);
    return std::unique_ptr<Input>(std::move(input));
}

} // namespace kavrel::midi::jack
