#pragma once

#include <chrono>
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

enum class Api { Default, Alsa, Jack, Core, WinMM };

// "alsa", "jack", "core" or "winmm" (any case); nothing for other words.
std::optional<Api> ParseApi(std::string_view word);
const char* ApiName(Api api); // "default", "alsa", "jack", "core", "winmm"
// The APIs this build of the MIDI library has, the platform's default first.
std::vector<Api> CompiledApis();
// "alsa, jack": the words ParseApi takes for CompiledApis().
std::string CompiledApiNames();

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
    std::string address; // the system's stable address ("20:0" on ALSA); empty where none
    bool own = false;    // a port of this program's (never a target for it)
};

// The port a user means, without guessing: the exact name; else the exact address; else, for
// a word of digits only, the port of that number (never a part of a name); else the one port
// whose name holds `wanted`, with case folded by Unicode rules ("SÜSS" finds "Süß"). NoPort
// names the ports there are; Ambiguous names those that match.
Result<PortInfo> MatchPort(const std::vector<PortInfo>& ports, const std::string& wanted,
                           Direction direction);

// `text` with case folded for matching: UTF-8 in, UTF-8 out ("Süß" and "SÜSS" both give
// "süss"). Covers Latin, Greek and Cyrillic letters; other characters stay as they are, and
// bytes that are not UTF-8 pass through.
std::string FoldCase(std::string_view text);

// Bytes as the backend hands them over: one event, which may be a whole message, a piece of
// a SysEx, a realtime byte or several messages. `seconds` counts from when the input opened.
// A call with no bytes (`size` 0) says that the system dropped events just before, without
// saying how many (the ALSA sequencer's pool overflowed): a message open then has a hole.
//
// Called on the backend's own thread (JACK's process callback, CoreMIDI's MIDI thread,
// our ALSA input's reading thread, RtMidi's WinMM thread), which must never wait: a sink may copy
// the bytes into memory it already holds and return. It may not allocate, lock a mutex or make a
// system call that can block. The backend never calls it again once the Input is destroyed.
using EventSink = std::function<void(const std::uint8_t* data, std::size_t size, double seconds)>;

// How an output takes SysEx, per MIDI system.
struct OutputTraits {
    // The most bytes one Send may carry.
    std::size_t maxEvent = SIZE_MAX;
    // A SysEx may go out as several Sends (F0 ... in the first, the rest after). Where it may
    // not (CoreMIDI, WinMM), each message goes in one Send.
    bool pieces = true;
    // The most bytes a second the system takes without losing any; 0 when it sets no limit.
    std::size_t bytesPerSecond = 0;
    // Events handed over closer together than this arrive together (one JACK period).
    std::chrono::microseconds granularity{0};
};

class Output {
public:
    virtual ~Output() = default;
    // The port's name as listed (for a virtual port: the name other programs see).
    virtual const std::string& name() const = 0;
    virtual OutputTraits traits() const = 0;
    // Hands one event to the backend at once; it may wait while the backend's buffer is full.
    // Pacing is the caller's (see Sender.h).
    virtual std::optional<Error> Send(const std::uint8_t* data, std::size_t size) = 0;
    // False once the port this output is connected to has gone away. May list the ports:
    // ask it now and then, not per event.
    virtual bool Alive() = 0;
};

class Input {
public:
    virtual ~Input() = default;
    virtual const std::string& name() const = 0;
    virtual bool Alive() = 0;
};

// A MIDI system: one API of RtMidi, or a fake. Inputs call their sink on a thread of the
// backend's (see EventSink). Ports() marks the ports of this program as `own`.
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

// RtMidi over `api` (Default: RtMidi's own choice for the platform); JACK and ALSA inputs read
// their system directly, so that the bytes of a message still open when the input closes
// reach the sink.
// `client` names us to the MIDI system. NoSystem when the API cannot start (no ALSA
// sequencer, no JACK server); its text says what to do without naming any option.
Result<std::unique_ptr<Backend>> OpenRtMidi(Api api, const std::string& client = "kavrel");

// Opens the MIDI system a program talks to; a test hands in a fake.
using BackendOpener = std::function<Result<std::unique_ptr<Backend>>(Api api)>;

// The version of the RtMidi library in use, as it reports it.
std::string RtMidiVersion();

} // namespace kavrel::midi
