// The Backend over RtMidi. RtMidi reports failures by exception or, once an error callback
// is set, through that callback; both end here as Error values.
#include "midi/Midi.h"

#include <rtmidi/RtMidi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace kavrel::midi {

namespace {

// What RtMidi passed to its error callback since the last Take().
class ErrorTrap {
public:
    static void Callback(RtMidiError::Type type, const std::string& text, void* self) {
        auto* trap = static_cast<ErrorTrap*>(self);
        std::lock_guard<std::mutex> lock(trap->mutex_);
        if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) {
            if (trap->warning_.empty())
                trap->warning_ = text;
            return;
        }
        if (trap->error_.empty())
            trap->error_ = text;
    }
    // The first error since the last call, else the first warning, else nothing.
    std::optional<std::string> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string text = error_.empty() ? warning_ : error_;
        error_.clear();
        warning_.clear();
        if (text.empty())
            return std::nullopt;
        return text;
    }

private:
    std::mutex mutex_;
    std::string error_;
    std::string warning_;
};

// Standard error sent to /dev/null while RtMidi and the libraries below it start: they print
// their own complaints there (RtMidi its warnings, the ALSA and JACK libraries theirs), and
// the user should see one clear line from us instead.
class QuietStderr {
public:
    QuietStderr() {
        std::cerr.flush();
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0)
            ::dup2(null, STDERR_FILENO);
        if (null >= 0)
            ::close(null);
    }
    ~QuietStderr() {
        std::cerr.flush();
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

RtMidi::Api ToRtMidi(Api api) {
    switch (api) {
    case Api::Alsa:
        return RtMidi::LINUX_ALSA;
    case Api::Jack:
        return RtMidi::UNIX_JACK;
    case Api::Default:
        break;
    }
    return RtMidi::UNSPECIFIED;
}

bool Mentions(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

// The user's words for RtMidi's failure to start `api`.
Error NoSystem(RtMidi::Api api, const std::string& text) {
    const bool alsa = api == RtMidi::LINUX_ALSA || Mentions(text, "Alsa") || Mentions(text, "ALSA");
    const bool jack = api == RtMidi::UNIX_JACK || Mentions(text, "Jack") || Mentions(text, "JACK");
    if (alsa)
        return Error{ErrorKind::NoSystem, "no MIDI system: the ALSA sequencer is not available; "
                                          "start a JACK server or use --api jack"};
    if (jack)
        return Error{ErrorKind::NoSystem,
                     "no MIDI system: no JACK server is running (JACK_DEFAULT_SERVER picks one "
                     "by name); start one or use --api alsa"};
    return Error{ErrorKind::NoSystem, "no MIDI system: " + text};
}

Error Failure(const std::string& what, const std::string& text) {
    return Error{ErrorKind::Failed, what + ": " + text};
}

// One RtMidiIn or RtMidiOut with its error trap. RtMidi::Api is fixed once made.
template <class Rt> struct Endpoint {
    std::unique_ptr<Rt> rt;
    ErrorTrap trap;
};

template <class Rt>
Result<std::unique_ptr<Endpoint<Rt>>> TryEndpoint(RtMidi::Api api, const std::string& client) {
    auto end = std::make_unique<Endpoint<Rt>>();
    try {
        QuietStderr quiet;
        end->rt = std::make_unique<Rt>(api, client);
        end->rt->setErrorCallback(&ErrorTrap::Callback, &end->trap);
        // JACK connects lazily and only warns when no server answers: ask now.
        end->rt->getPortCount();
    } catch (const RtMidiError& e) {
        return NoSystem(api, e.getMessage());
    } catch (const std::exception& e) {
        return NoSystem(api, e.what());
    }
    if (const auto text = end->trap.Take()) {
        if (Mentions(*text, "server not running") || Mentions(*text, "initialize"))
            return NoSystem(end->rt->getCurrentApi(), *text);
    }
    return end;
}

// A busy JACK server may not answer a new client in time: try again before giving up.
template <class Rt>
Result<std::unique_ptr<Endpoint<Rt>>> MakeEndpoint(RtMidi::Api api, const std::string& client) {
    auto end = TryEndpoint<Rt>(api, client);
    for (int retry = 0; retry < 2 && !end && api == RtMidi::UNIX_JACK; ++retry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        end = TryEndpoint<Rt>(api, client);
    }
    return end;
}

template <class Rt> Result<std::vector<PortInfo>> ListPorts(Endpoint<Rt>& end) {
    std::vector<PortInfo> ports;
    try {
        const unsigned count = end.rt->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            std::string name = end.rt->getPortName(i);
            if (end.trap.Take())
                continue; // gone between the count and the name
            ports.push_back(PortInfo{i, std::move(name)});
        }
    } catch (const std::exception& e) {
        return Failure("cannot list the MIDI ports", e.what());
    }
    return ports;
}

template <class Rt> bool Listed(Endpoint<Rt>& end, const std::string& name) {
    auto ports = ListPorts(end);
    if (!ports)
        return false;
    for (const PortInfo& p : ports.value()) {
        if (p.name == name)
            return true;
    }
    return false;
}

// A port of ours as others see it: the listed name that is new since `before` and ends in
// ":name" (JACK: "client:port"), else `name` itself.
std::string OwnPortName(const std::vector<PortInfo>& before, const std::vector<PortInfo>& after,
                        const std::string& name) {
    const std::string tail = ":" + name;
    for (const PortInfo& p : after) {
        bool old = false;
        for (const PortInfo& b : before)
            old = old || b.name == p.name;
        if (!old && p.name.size() >= tail.size() &&
            p.name.compare(p.name.size() - tail.size(), tail.size(), tail) == 0)
            return p.name;
    }
    for (const PortInfo& p : after) {
        if (p.name == name)
            return p.name;
    }
    return name;
}

// The name others see for a virtual port of ours: the ports `lister` lists before the port
// is made and after it. Without a lister, or a list, the name stays as given.
template <class Rt> class VirtualName {
public:
    explicit VirtualName(Result<std::unique_ptr<Endpoint<Rt>>> lister)
        : lister_(std::move(lister)), before_(List().value_or(std::vector<PortInfo>{})) {}

    std::string Shown(const std::string& name) {
        const auto after = List();
        return after ? OwnPortName(before_, *after, name) : name;
    }

private:
    std::optional<std::vector<PortInfo>> List() {
        if (!lister_)
            return std::nullopt;
        auto ports = ListPorts(*lister_.value());
        if (!ports)
            return std::nullopt;
        return ports.value();
    }

    Result<std::unique_ptr<Endpoint<Rt>>> lister_;
    std::vector<PortInfo> before_;
};

// Makes the virtual port `name` on `end`, after `first` (an input starts listening first);
// what RtMidi throws or reports becomes the error.
template <class Rt, class First>
std::optional<Error> MakeVirtual(Endpoint<Rt>& end, const std::string& name, First&& first) {
    const std::string what = "cannot make the virtual port '" + name + "'";
    try {
        first();
        end.rt->openVirtualPort(name);
    } catch (const std::exception& e) {
        return Failure(what, e.what());
    }
    if (const auto text = end.trap.Take())
        return Failure(what, *text);
    return std::nullopt;
}

// JACK takes about 32 bytes of MIDI per frame into one period's port buffer (32 KiB at 1024
// frames, 2 KiB at 64) and drops what does not fit, while RtMidi's output hands over all it
// holds (up to 16 KiB) at once. Small events at a steady rate well below 32 bytes per frame
// fit any period from 16 frames up; MIDI cables carry 3,125 bytes/s, so instruments lose
// nothing by it.
constexpr std::size_t kMaxEvent = 256;
constexpr std::size_t kBytesPerSecond = 512 * 1024;

class RtOutput : public Output {
public:
    RtOutput(std::unique_ptr<Endpoint<RtMidiOut>> end, std::string name, bool isVirtual)
        : end_(std::move(end)), name_(std::move(name)), virtual_(isVirtual) {}
    ~RtOutput() override {
        try {
            end_->rt->closePort();
        } catch (...) { // closing is best effort
        }
    }
    const std::string& name() const override { return name_; }
    std::size_t maxEvent() const override { return kMaxEvent; }
    std::optional<Error> Send(const std::uint8_t* data, std::size_t size) override {
        try {
            end_->rt->sendMessage(data, size);
        } catch (const std::exception& e) {
            return Failure("cannot send to '" + name_ + "'", e.what());
        }
        if (size >= 64) // never more than the steady rate, and no catching up in bursts
            std::this_thread::sleep_for(
                std::chrono::microseconds(size * 1000000 / kBytesPerSecond));
        if (const auto text = end_->trap.Take())
            return Failure("cannot send to '" + name_ + "'", *text);
        return std::nullopt;
    }
    bool Alive() override { return virtual_ || Listed(*end_, name_); }

private:
    std::unique_ptr<Endpoint<RtMidiOut>> end_;
    std::string name_;
    bool virtual_;
};

class RtInput : public Input {
public:
    RtInput(std::unique_ptr<Endpoint<RtMidiIn>> end, EventSink sink)
        : end_(std::move(end)), sink_(std::move(sink)), start_(std::chrono::steady_clock::now()) {}
    ~RtInput() override {
        try {
            end_->rt->cancelCallback();
            end_->rt->closePort();
        } catch (...) { // closing is best effort
        }
    }
    // Starts the events coming; before the port opens so that none is missed.
    void Listen() {
        end_->rt->ignoreTypes(false, false, false);
        end_->rt->setCallback(&RtInput::Callback, this);
    }
    void SetName(std::string name, bool isVirtual) {
        name_ = std::move(name);
        virtual_ = isVirtual;
    }
    Endpoint<RtMidiIn>& end() { return *end_; }
    const std::string& name() const override { return name_; }
    bool Alive() override { return virtual_ || Listed(*end_, name_); }

private:
    static void Callback(double, std::vector<unsigned char>* message, void* self) {
        auto* in = static_cast<RtInput*>(self);
        if (!message || message->empty())
            return;
        const std::chrono::duration<double> since = std::chrono::steady_clock::now() - in->start_;
        try {
            in->sink_(message->data(), message->size(), since.count());
        } catch (...) { // nothing may cross into the backend's thread
        }
    }

    std::unique_ptr<Endpoint<RtMidiIn>> end_;
    EventSink sink_;
    std::chrono::steady_clock::time_point start_;
    std::string name_;
    bool virtual_ = false;
};

class RtBackend : public Backend {
public:
    RtBackend(RtMidi::Api api, std::string client) : api_(api), client_(std::move(client)) {}

    // Checks that the API starts, so that the first error is the clear one.
    std::optional<Error> Probe() {
        auto end = MakeEndpoint<RtMidiIn>(api_, client_);
        if (!end)
            return end.error();
        api_ = end.value()->rt->getCurrentApi();
        return std::nullopt;
    }

    Result<std::vector<PortInfo>> Ports(Direction direction) override {
        if (direction == Direction::In) {
            auto end = MakeEndpoint<RtMidiIn>(api_, client_);
            if (!end)
                return end.error();
            return ListPorts(*end.value());
        }
        auto end = MakeEndpoint<RtMidiOut>(api_, client_);
        if (!end)
            return end.error();
        return ListPorts(*end.value());
    }

    Result<std::unique_ptr<Output>> OpenOutput(const std::string& wanted) override {
        auto made = MakeEndpoint<RtMidiOut>(api_, client_);
        if (!made)
            return made.error();
        auto& end = *made.value();
        auto ports = ListPorts(end);
        if (!ports)
            return ports.error();
        auto port = MatchPort(ports.value(), wanted, Direction::Out);
        if (!port)
            return port.error();
        try {
            end.rt->openPort(port.value().number, "out");
        } catch (const std::exception& e) {
            return Failure("cannot open '" + port.value().name + "'", e.what());
        }
        if (const auto text = end.trap.Take())
            return Failure("cannot open '" + port.value().name + "'", *text);
        return std::unique_ptr<Output>(
            std::make_unique<RtOutput>(std::move(made.value()), port.value().name, false));
    }

    Result<std::unique_ptr<Input>> OpenInput(const std::string& wanted, EventSink sink) override {
        auto made = MakeEndpoint<RtMidiIn>(api_, client_);
        if (!made)
            return made.error();
        auto ports = ListPorts(*made.value());
        if (!ports)
            return ports.error();
        auto port = MatchPort(ports.value(), wanted, Direction::In);
        if (!port)
            return port.error();
        auto input = std::make_unique<RtInput>(std::move(made.value()), std::move(sink));
        input->SetName(port.value().name, false);
        auto& end = input->end();
        try {
            input->Listen();
            end.rt->openPort(port.value().number, "in");
        } catch (const std::exception& e) {
            return Failure("cannot open '" + port.value().name + "'", e.what());
        }
        if (const auto text = end.trap.Take())
            return Failure("cannot open '" + port.value().name + "'", *text);
        return std::unique_ptr<Input>(std::move(input));
    }

    Result<std::unique_ptr<Output>> OpenVirtualOutput(const std::string& name) override {
        auto made = MakeEndpoint<RtMidiOut>(api_, client_);
        if (!made)
            return made.error();
        // Others see an output of ours among the ports they receive from.
        VirtualName<RtMidiIn> seen(MakeEndpoint<RtMidiIn>(api_, client_ + "-list"));
        if (auto error = MakeVirtual(*made.value(), name, [] {}))
            return *error;
        return std::unique_ptr<Output>(
            std::make_unique<RtOutput>(std::move(made.value()), seen.Shown(name), true));
    }

    Result<std::unique_ptr<Input>> OpenVirtualInput(const std::string& name,
                                                    EventSink sink) override {
        auto made = MakeEndpoint<RtMidiIn>(api_, client_);
        if (!made)
            return made.error();
        VirtualName<RtMidiOut> seen(MakeEndpoint<RtMidiOut>(api_, client_ + "-list"));
        auto input = std::make_unique<RtInput>(std::move(made.value()), std::move(sink));
        if (auto error = MakeVirtual(input->end(), name, [&input] { input->Listen(); }))
            return *error;
        input->SetName(seen.Shown(name), true);
        return std::unique_ptr<Input>(std::move(input));
    }

private:
    RtMidi::Api api_;
    std::string client_;
};

} // namespace

Result<std::unique_ptr<Backend>> OpenRtMidi(Api api, const std::string& client) {
    // A JACK client would otherwise start a server of its own when none runs.
    ::setenv("JACK_NO_START_SERVER", "1", 0);
    auto backend = std::make_unique<RtBackend>(ToRtMidi(api), client);
    if (auto error = backend->Probe())
        return *error;
    return std::unique_ptr<Backend>(std::move(backend));
}

std::string RtMidiVersion() {
    return RtMidi::getVersion();
}

} // namespace kavrel::midi
