// The Backend over RtMidi. RtMidi reports failures by exception or, once an error callback
// is set, through that callback; both end here as Error values.
#include "midi/Midi.h"
#include "midi/Platform.h"

#if __has_include(<rtmidi/RtMidi.h>)
#include <rtmidi/RtMidi.h>
#else
#include <RtMidi.h>
#endif

#if defined(KAVREL_HAVE_JACK)
#include "midi/JackPorts.h"

#include <jack/jack.h>
#endif
#if defined(KAVREL_HAVE_ALSA)
#include "midi/AlsaPorts.h"

#include <alsa/asoundlib.h>
#endif

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

#if defined(KAVREL_HAVE_JACK)
extern "C" void QuietJack(const char*) {}
#endif
#if defined(KAVREL_HAVE_ALSA)
extern "C" void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif

namespace kavrel::midi {

namespace {

// Quiets what the ALSA and JACK libraries print on standard error when no system answers;
// the caller reports the failure in its own words. Called once, before any thread starts.
void QuietSystemLibraries() {
#if defined(KAVREL_HAVE_JACK)
    jack_set_error_function(&QuietJack);
    jack_set_info_function(&QuietJack);
#endif
#if defined(KAVREL_HAVE_ALSA)
    snd_lib_error_set_handler(&QuietAlsa);
#endif
}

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

RtMidi::Api ToRtMidi(Api api) {
    switch (api) {
    case Api::Alsa:
        return RtMidi::LINUX_ALSA;
    case Api::Jack:
        return RtMidi::UNIX_JACK;
    case Api::Core:
        return RtMidi::MACOSX_CORE;
    case Api::WinMM:
        return RtMidi::WINDOWS_MM;
    case Api::Default:
        break;
    }
    return RtMidi::UNSPECIFIED;
}

std::optional<Api> FromRtMidi(RtMidi::Api api) {
    switch (api) {
    case RtMidi::LINUX_ALSA:
        return Api::Alsa;
    case RtMidi::UNIX_JACK:
        return Api::Jack;
    case RtMidi::MACOSX_CORE:
        return Api::Core;
    case RtMidi::WINDOWS_MM:
        return Api::WinMM;
    default:
        return std::nullopt;
    }
}

// The user's words for RtMidi's failure to start `api`: what to do on a desktop, with no
// command-line option in it (the command line adds its own).
Error NoSystem(RtMidi::Api api, const std::string& text) {
    switch (api) {
    case RtMidi::LINUX_ALSA:
#if defined(KAVREL_HAVE_ALSA)
        return alsa::NoSequencer();
#else
        return Error{ErrorKind::NoSystem,
                     "no MIDI system: the ALSA sequencer is not available (is the snd-seq "
                     "kernel module loaded, and may this user open /dev/snd/seq?); or start a "
                     "JACK server"};
#endif
    case RtMidi::UNIX_JACK:
        return Error{ErrorKind::NoSystem, "no MIDI system: no JACK server is running; start one "
                                          "(or let the desktop's sound settings start it)"};
    default:
        return Error{ErrorKind::NoSystem, "no MIDI system: " + text};
    }
}

bool Mentions(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

Error Failure(const std::string& what, const std::string& text) {
    return Error{ErrorKind::Failed, what + ": " + text};
}

// "Synth:MIDI 1 20:0", as RtMidi names an ALSA port: the trailing "client:port" numbers.
std::string AlsaAddress(const std::string& name) {
    const std::size_t space = name.rfind(' ');
    if (space == std::string::npos)
        return {};
    const std::string tail = name.substr(space + 1);
    const std::size_t colon = tail.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == tail.size())
        return {};
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (i != colon && (tail[i] < '0' || tail[i] > '9'))
            return {};
    }
    return tail;
}

// Whether `name` is a port of a client we made: "client:...", "client-NN:..." (JACK's name for
// a second client of the same name) and RtMidi's ALSA form "client:...".
bool OwnPort(const std::string& name, const std::string& client) {
    if (name.compare(0, client.size(), client) != 0)
        return false;
    std::size_t i = client.size();
    if (i < name.size() && name[i] == '-') {
        std::size_t digits = 0;
        for (++i; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
            ++digits;
        if (digits == 0)
            return false;
    }
    return i < name.size() && name[i] == ':';
}

// Whether the system has no port at all in `direction`, where that can be told without RtMidi:
// its Windows multimedia API prints a warning on standard error when it is opened with none.
bool NoPorts(RtMidi::Api api, Direction direction) {
    if (api != RtMidi::WINDOWS_MM)
        return false;
    const auto count = WindowsDeviceCount(direction == Direction::In);
    return count && *count == 0;
}

// One RtMidiIn or RtMidiOut with its error trap. RtMidi::Api is fixed once made.
template <class Rt> struct Endpoint {
    ErrorTrap trap; // before rt: RtMidi may report into it while it closes
    std::unique_ptr<Rt> rt;
};

template <class Rt>
Result<std::unique_ptr<Endpoint<Rt>>> TryEndpoint(RtMidi::Api api, const std::string& client) {
    auto end = std::make_unique<Endpoint<Rt>>();
    try {
        end->rt = std::make_unique<Rt>(api, client);
        end->rt->setErrorCallback(&ErrorTrap::Callback, &end->trap);
        // JACK connects lazily and only warns when no server answers: ask now.
        end->rt->getPortCount();
    } catch (const RtMidiError& e) {
        if (e.getType() == RtMidiError::MEMORY_ERROR)
            throw std::bad_alloc();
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
        const bool alsa = end.rt->getCurrentApi() == RtMidi::LINUX_ALSA;
        const unsigned count = end.rt->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            std::string name = end.rt->getPortName(i);
            if (end.trap.Take())
                continue; // gone between the count and the name
            std::string address = alsa ? AlsaAddress(name) : std::string();
            ports.push_back(PortInfo{i, std::move(name), std::move(address), false});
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

// How each system takes SysEx through RtMidi (JACK's output is our own: see JackPorts.h).
// ALSA, CoreMIDI and WinMM take a whole message in one call and split it themselves; CoreMIDI
// and WinMM refuse a piece of a SysEx that does not start with F0, while ALSA's encoder
// carries a SysEx on across calls. RtMidi's JACK output, used only where libjack was not
// found at build time, drops what does not fit in a period: small events at a steady rate.
OutputTraits TraitsFor(RtMidi::Api api) {
    OutputTraits t;
    switch (api) {
    case RtMidi::UNIX_JACK:
        t.maxEvent = 256;
        t.bytesPerSecond = 512 * 1024;
        break;
    case RtMidi::MACOSX_CORE:
    case RtMidi::WINDOWS_MM:
        t.pieces = false;
        break;
    default:
        break;
    }
    return t;
}

class RtOutput : public Output {
public:
    RtOutput(std::unique_ptr<Endpoint<RtMidiOut>> end, std::string name, bool isVirtual,
             OutputTraits traits)
        : end_(std::move(end)), name_(std::move(name)), virtual_(isVirtual), traits_(traits) {}
    ~RtOutput() override {
        try {
            end_->rt->closePort();
        } catch (...) { // closing is best effort
        }
    }
    const std::string& name() const override { return name_; }
    OutputTraits traits() const override { return traits_; }
    std::optional<Error> Send(const std::uint8_t* data, std::size_t size) override {
        try {
            end_->rt->sendMessage(data, size);
        } catch (const std::exception& e) {
            return Failure("cannot send to '" + name_ + "'", e.what());
        }
        if (const auto text = end_->trap.Take())
            return Failure("cannot send to '" + name_ + "'", *text);
        return std::nullopt;
    }
    bool Alive() override { return virtual_ || Listed(*end_, name_); }

private:
    std::unique_ptr<Endpoint<RtMidiOut>> end_;
    std::string name_;
    bool virtual_;
    OutputTraits traits_;
};

// An input through RtMidi (CoreMIDI, WinMM; JACK and ALSA where their libraries were not
// found at build time). RtMidi's object goes first when it is destroyed: its destructor stops
// the system's thread, and only then does the sink that thread calls go.
class RtInput : public Input {
public:
    RtInput(std::unique_ptr<Endpoint<RtMidiIn>> end, EventSink sink)
        : sink_(std::move(sink)), start_(std::chrono::steady_clock::now()), end_(std::move(end)) {}
    ~RtInput() override {
        try {
            end_->rt.reset();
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
        if (!in || !message || message->empty())
            return;
        const std::chrono::duration<double> since = std::chrono::steady_clock::now() - in->start_;
        try {
            in->sink_(message->data(), message->size(), since.count());
        } catch (...) { // nothing may cross into the backend's thread
        }
    }

    EventSink sink_;
    std::chrono::steady_clock::time_point start_;
    std::string name_;
    bool virtual_ = false;
    std::unique_ptr<Endpoint<RtMidiIn>> end_; // last member, and reset first by the destructor
};

class RtBackend : public Backend {
public:
    RtBackend(RtMidi::Api api, std::string client) : api_(api), client_(std::move(client)) {}

    // Checks that the API starts, so that the first error is the clear one. Without an API
    // named, the first of the platform's that starts. ALSA and JACK are asked directly first:
    // RtMidi prints its own complaint when they fail.
    std::optional<Error> Probe() {
        if (api_ == RtMidi::UNSPECIFIED) {
            std::vector<RtMidi::Api> apis;
            RtMidi::getCompiledApi(apis);
            for (const RtMidi::Api api : apis) {
                if (Starts(api)) {
                    api_ = api;
                    break;
                }
            }
            if (api_ == RtMidi::UNSPECIFIED)
                return NoSystem(apis.empty() ? api_ : apis.front(), "no MIDI API starts");
        } else if (!Starts(api_)) {
            return NoSystem(api_, {});
        }
#if defined(KAVREL_HAVE_JACK)
        if (api_ == RtMidi::UNIX_JACK)
            return std::nullopt; // the hub Starts opened is the proof, and stays for the ports
#endif
        if (NoPorts(api_, Direction::In))
            return std::nullopt; // it starts: only inputs are missing
        auto end = MakeEndpoint<RtMidiIn>(api_, client_);
        if (!end)
            return end.error();
        api_ = end.value()->rt->getCurrentApi();
        return std::nullopt;
    }

    Result<std::vector<PortInfo>> Ports(Direction direction) override {
        auto ports = List(direction);
        if (ports) {
            for (PortInfo& p : ports.value())
                p.own = OwnPort(p.name, client_);
        }
        return ports;
    }

    Result<std::unique_ptr<Output>> OpenOutput(const std::string& wanted) override {
#if defined(KAVREL_HAVE_JACK)
        if (api_ == RtMidi::UNIX_JACK) {
            auto hub = Hub();
            if (!hub)
                return hub.error();
            return jack::OpenOutput(hub.value(), wanted);
        }
#endif
        if (NoPorts(api_, Direction::Out))
            return MatchPort({}, wanted, Direction::Out).error();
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
        return std::unique_ptr<Output>(std::make_unique<RtOutput>(
            std::move(made.value()), port.value().name, false, TraitsFor(api_)));
    }

    Result<std::unique_ptr<Input>> OpenInput(const std::string& wanted, EventSink sink) override {
#if defined(KAVREL_HAVE_JACK)
        if (api_ == RtMidi::UNIX_JACK) {
            auto hub = Hub();
            if (!hub)
                return hub.error();
            return jack::OpenInput(hub.value(), wanted, std::move(sink));
        }
#endif
        if (NoPorts(api_, Direction::In))
            return MatchPort({}, wanted, Direction::In).error();
        auto made = MakeEndpoint<RtMidiIn>(api_, client_);
        if (!made)
            return made.error();
        auto ports = ListPorts(*made.value());
        if (!ports)
            return ports.error();
        auto port = MatchPort(ports.value(), wanted, Direction::In);
        if (!port)
            return port.error();
#if defined(KAVREL_HAVE_ALSA)
        if (api_ == RtMidi::LINUX_ALSA)
            return alsa::OpenInput(client_, port.value(), std::move(sink));
#endif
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
#if defined(KAVREL_HAVE_JACK)
        if (api_ == RtMidi::UNIX_JACK) {
            auto hub = Hub();
            if (!hub)
                return hub.error();
            return jack::OpenVirtualOutput(hub.value(), name);
        }
#endif
        auto made = MakeEndpoint<RtMidiOut>(api_, client_);
        if (!made)
            return made.error();
        // Others see an output of ours among the ports they receive from.
        VirtualName<RtMidiIn> seen(MakeEndpoint<RtMidiIn>(api_, client_ + "-list"));
        if (auto error = MakeVirtual(*made.value(), name, [] {}))
            return *error;
        return std::unique_ptr<Output>(std::make_unique<RtOutput>(
            std::move(made.value()), seen.Shown(name), true, TraitsFor(api_)));
    }

    Result<std::unique_ptr<Input>> OpenVirtualInput(const std::string& name,
                                                    EventSink sink) override {
#if defined(KAVREL_HAVE_JACK)
        if (api_ == RtMidi::UNIX_JACK) {
            auto hub = Hub();
            if (!hub)
                return hub.error();
            return jack::OpenVirtualInput(hub.value(), name, std::move(sink));
        }
#endif
#if defined(KAVREL_HAVE_ALSA)
        if (api_ == RtMidi::LINUX_ALSA)
            return alsa::OpenVirtualInput(client_, name, std::move(sink));
#endif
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
    bool Starts(RtMidi::Api api) {
#if defined(KAVREL_HAVE_JACK)
        if (api == RtMidi::UNIX_JACK)
            return Hub().ok();
#endif
#if defined(KAVREL_HAVE_ALSA)
        if (api == RtMidi::LINUX_ALSA) {
            snd_seq_t* seq = nullptr;
            if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0)
                return false;
            snd_seq_close(seq);
            return true;
        }
#endif
        (void)api;
        return true;
    }

    Result<std::vector<PortInfo>> List(Direction direction) {
#if defined(KAVREL_HAVE_JACK)
        if (api_ == RtMidi::UNIX_JACK) {
            auto hub = Hub();
            if (!hub)
                return hub.error();
            return jack::Ports(*hub.value(), direction);
        }
#endif
        return direction == Direction::In ? List<RtMidiIn>() : List<RtMidiOut>();
    }

    template <class Rt> Result<std::vector<PortInfo>> List() {
        if (NoPorts(api_, std::is_same_v<Rt, RtMidiIn> ? Direction::In : Direction::Out))
            return std::vector<PortInfo>{};
        auto end = MakeEndpoint<Rt>(api_, client_);
        if (!end)
            return end.error();
        return ListPorts(*end.value());
    }

#if defined(KAVREL_HAVE_JACK)
    // The one JACK client every port of this backend lives on, opened when first needed and
    // again after the server it was on went away. Ports keep theirs alive.
    Result<std::shared_ptr<jack::Hub>> Hub() {
        std::lock_guard<std::mutex> lock(hubMutex_);
        if (!hub_ || !jack::Running(*hub_)) {
            hub_.reset();
            auto hub = jack::OpenHub(client_);
            if (!hub)
                return hub.error();
            hub_ = std::move(hub.value());
        }
        return hub_;
    }

    std::mutex hubMutex_;
    std::shared_ptr<jack::Hub> hub_;
#endif
    RtMidi::Api api_;
    std::string client_;
};

} // namespace

std::vector<Api> CompiledApis() {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    std::vector<Api> out;
    for (const RtMidi::Api api : apis) {
        if (const auto a = FromRtMidi(api))
            out.push_back(*a);
    }
    return out;
}

std::string CompiledApiNames() {
    std::string names;
    for (const Api api : CompiledApis()) {
        if (!names.empty())
            names += ", ";
        names += ApiName(api);
    }
    return names;
}

Result<std::unique_ptr<Backend>> OpenRtMidi(Api api, const std::string& client) {
    static std::once_flag quiet;
    std::call_once(quiet, &QuietSystemLibraries);
    if (api != Api::Default) {
        bool compiled = false;
        for (const Api a : CompiledApis())
            compiled = compiled || a == api;
        if (!compiled)
            return Error{ErrorKind::NoSystem, std::string("no MIDI system: this build has no ") +
                                                  ApiName(api) + " support (it has " +
                                                  CompiledApiNames() + ")"};
    }
    auto backend = std::make_unique<RtBackend>(ToRtMidi(api), client);
    if (auto error = backend->Probe())
        return *error;
    return std::unique_ptr<Backend>(std::move(backend));
}

std::string RtMidiVersion() {
    return RtMidi::getVersion();
}

} // namespace kavrel::midi
