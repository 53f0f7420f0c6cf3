/*
 * Turns what the user typed or set into a port or a MIDI API, without calling a backend. MatchPort
 * tries the exact name, then a part of the name, then the port number, and its errors list the
 * ports to choose from when there are any. ChooseApi falls back to the environment, read through
 * ParseApi. Nothing is kept between calls.
 */
#include "midi/Midi.h"

#include <cstdlib>

namespace kavrel::midi {

namespace {

// ASCII only and independent of the locale; the bytes of accented UTF-8 letters pass unchanged, so
// those match only in the same case.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string s) {
    for (char& c : s)
        c = Lower(c);
    return s;
}

std::string NameList(const std::vector<PortInfo>& ports) {
    std::string list;
    for (const PortInfo& p : ports) {
        if (!list.empty())
            list += ", ";
        list += std::to_string(p.number) + " '" + p.name + "'";
    }
    return list;
}

std::optional<unsigned> PortNumber(const std::string& wanted) {
    // Nine digits reach at most 999999999, which fits a 32-bit unsigned, so the loop below cannot
    // overflow.
    if (wanted.empty() || wanted.size() > 9)
        return std::nullopt;
    unsigned n = 0;
    for (char c : wanted) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n;
}

} // namespace

std::optional<Api> ParseApi(std::string_view word) {
    const std::string w = Lowered(std::string(word));
    if (w == "alsa")
        return Api::Alsa;
    if (w == "jack")
        return Api::Jack;
    return std::nullopt;
}

const char* ApiName(Api api) {
    switch (api) {
    case Api::Alsa:
        return "alsa";
    case Api::Jack:
        return "jack";
    case Api::Default:
        break;
    }
    return "default";
}

const char* DirectionName(Direction direction) {
    return direction == Direction::In ? "input" : "output";
}

Result<PortInfo> MatchPort(const std::vector<PortInfo>& ports, const std::string& wanted,
                           Direction direction) {
    // The exact name goes first, so 'Synth' can be opened although 'Synth 2' holds it too; of
    // equal names the first listed is taken.
    for (const PortInfo& p : ports) {
        if (p.name == wanted)
            return p;
    }
    std::vector<PortInfo> found;
    const std::string part = Lowered(wanted);
    // An empty string would be found in every name.
    if (!part.empty()) {
        for (const PortInfo& p : ports) {
            if (Lowered(p.name).find(part) != std::string::npos)
                found.push_back(p);
        }
    }
    if (found.size() == 1)
        return found[0];
    const std::string what = std::string(DirectionName(direction)) + " ports";
    if (found.size() > 1) {
        return Error{ErrorKind::Ambiguous, "'" + wanted + "' matches " +
                                               std::to_string(found.size()) + " " + what + ": " +
                                               NameList(found) + "; give more of the name"};
    }
    // Reached only when no name holds the text: with ports 0 'Synth 1' and 1 'Piano', '1' opens
    // 'Synth 1', not port 1.
    if (const auto n = PortNumber(wanted)) {
        for (const PortInfo& p : ports) {
            if (p.number == *n)
                return p;
        }
    }
    if (ports.empty())
        return Error{ErrorKind::NoPort, "no " + what + " match '" + wanted + "': there are none"};
    return Error{ErrorKind::NoPort,
                 "no " + what + " match '" + wanted + "'; there are: " + NameList(ports)};
}

Result<Api> ChooseApi(Api requested) {
    if (requested != Api::Default)
        return requested;
    const char* env = std::getenv("KAVREL_MIDI_API");
    if (!env || !*env)
        return Api::Default;
    if (const auto api = ParseApi(env))
        return *api;
    return Error{ErrorKind::Failed,
                 std::string("KAVREL_MIDI_API is '") + env + "'; it must be alsa or jack"};
}

} // namespace kavrel::midi
