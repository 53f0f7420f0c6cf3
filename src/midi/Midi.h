#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// MIDI ports seen through a backend (RtMidi, or a fake in tests). Nothing here throws on a
// port or system failure: every failure comes back as an Error with a text fit for the user.
namespace kavrel::midi {

enum class Api { Default, Alsa, Jack };

// "alsa" or "jack" (any case); nothing for other words.
std::optional<Api> ParseApi(std::string_view word);
const char* ApiName(Api api); // "default", "alsa", "jack"

enum class Direction { In, Out }; // In: ports we receive from; Out: ports we send to

const char* DirectionName(Direction direction); // "input", "output"

enum class ErrorKind {
    NoSystem,  // no ALSA sequencer, no JACK server
    NoPort,    // no port matches the name given
    Ambiguous, // more than one port matches
    Vanished,  // the port went away while in use
    Failed,    // any other failure of the backend
};

struct Error {
    ErrorKind kind = ErrorKind::Failed;
    std::string text; // one line, without a "kavrel-cli:" prefix
};

// A value or the error that stopped it being made.
template <class T> class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

struct PortInfo {
    unsigned number = 0;
    std::string name;
};

// The port a user means: the exact name, else the one port whose name holds `wanted` in any
// case (ASCII), else the port numbered `wanted`. NoPort names the ports there are; Ambiguous
// names those that match.
Result<PortInfo> MatchPort(const std::vector<PortInfo>& ports, const std::string& wanted,
                           Direction direction);

// Bytes as the backend hands them over: one event, which may be a whole message, a piece of
// a SysEx, a realtime byte or several messages. `seconds` counts from when the input opened.
using EventSink = std::function<void(const std::uint8_t* data, std::size_t size, double seconds)>;

class Output {
public:
    virtual ~Output() = default;
    // The port's name as listed (for a virtual port: the name other programs see).
    virtual const std::string& name() const = 0;
    // The most bytes one event may carry; a longer SysEx is sent as several events.
    virtual std::size_t maxEvent() const = 0;
    // Hands one event to the backend; it may wait while the backend's buffer is full.
    virtual std::optional<Error> Send(const std::uint8_t* data, std::size_t size) = 0;
    // False once the port this output is connected to has gone away.
    virtual bool Alive() = 0;
};

class Input {
public:
    virtual ~Input() = default;
    virtual const std::string& name() const = 0;
    virtual bool Alive() = 0;
};

// A MIDI system: one API of RtMidi, or a fake. Inputs call their sink on a thread of the
// backend's; the sink must not block for long.
class Backend {
public:
    virtual ~Backend() = default;
    virtual Result<std::vector<PortInfo>> Ports(Direction direction) = 0;
    // Opens the port `wanted` names (see MatchPort).
    virtual Result<std::unique_ptr<Output>> OpenOutput(const std::string& wanted) = 0;
    virtual Result<std::unique_ptr<Input>> OpenInput(const std::string& wanted, EventSink sink) = 0;
    // A port of our own that other programs connect to.
    virtual Result<std::unique_ptr<Output>> OpenVirtualOutput(const std::string& name) = 0;
    virtual Result<std::unique_ptr<Input>> OpenVirtualInput(const std::string& name,
                                                            EventSink sink) = 0;
};

// The API to use: `requested` when not Default, else KAVREL_MIDI_API from the environment
// when it names one, else Default. An unknown KAVREL_MIDI_API is an error.
Result<Api> ChooseApi(Api requested);

// RtMidi over `api` (Default: RtMidi's own choice for the platform). `client` names us to
// the MIDI system. NoSystem when the API cannot start (no ALSA sequencer, no JACK server).
Result<std::unique_ptr<Backend>> OpenRtMidi(Api api, const std::string& client = "kavrel");

// The version of the RtMidi library in use, as it reports it.
std::string RtMidiVersion();

} // namespace kavrel::midi
