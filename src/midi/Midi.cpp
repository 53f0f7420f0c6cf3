/*
 * Finds the one port a user's word means in a list, and settles which MIDI API to use. MatchPort
 * tries the cheap exact tests first and searches inside names last; for that search it runs both
 * the wanted text and each name through FoldCase, which decodes UTF-8 to code points, folds each
 * and encodes it again. ChooseApi lets an explicit request win and otherwise reads the environment
 * through ParseApi. Nothing is kept between calls, and failures come back as an Error whose text
 * lists the choices.
 */
#include "midi/Midi.h"

#include <cstdlib>

namespace kavrel::midi {

namespace {

// Touches ASCII letters only: the locale has no say, and bytes from 0x80 up pass unchanged.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Gives text like "0 'Synth', 1 'Drums'" for the errors of MatchPort. An empty list gives an empty
// string, so the caller words that case itself.
std::string NameList(const std::vector<PortInfo>& ports) {
    std::string list;
    for (const PortInfo& p : ports) {
        if (!list.empty())
            list += ", ";
        list += std::to_string(p.number) + " '" + p.name + "'";
    }
    return list;
}

// One character that is not a digit makes the whole word a name: "7" and "07" give 7, "7th" gives
// nothing.
std::optional<unsigned> PortNumber(const std::string& wanted) {
    if (wanted.empty())
        return std::nullopt;
    for (char c : wanted) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    // Nine digits reach 999999999 at most, which fits 32 bits, so strtoul below cannot overflow.
    if (wanted.size() > 9)
        return 1000000000u; // no port has such a number
    return static_cast<unsigned>(std::strtoul(wanted.c_str(), nullptr, 10));
}

// One code point from UTF-8 at `i`, moving `i` past it; nothing (and one byte on) for bytes
// that are not UTF-8.
std::optional<char32_t> Decode(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    int more = 0;
    char32_t c = 0;
    if (b < 0x80) {
        ++i;
        return b;
    } else if ((b & 0xE0) == 0xC0) {
        more = 1;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        more = 2;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        more = 3;
        c = b & 0x07;
    } else {
        ++i;
        return std::nullopt;
    }
    // The last continuation byte sits at i + more and must lie inside the text, or the loop below
    // would read past its end.
    if (i + static_cast<std::size_t>(more) >= s.size()) {
        ++i;
        return std::nullopt;
    }
    for (int k = 1; k <= more; ++k) {
        const auto n = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((n & 0xC0) != 0x80) {
            // Steps over the lead byte alone, so the byte that broke the sequence is read afresh:
            // in C3 41 the 41 still comes out as 'A'.
            ++i;
            return std::nullopt;
        }
        // Each continuation byte adds six bits: C3 BC starts with 3, then (3 << 6) | 0x3C gives
        // 0xFC, "ü".
        c = (c << 6) | (n & 0x3F);
    }
    i += static_cast<std::size_t>(more) + 1;
    return c;
}

// The reverse of Decode, in the shortest form that holds the value: 0xFC becomes C3 BC again.
void Encode(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The simple case fold of one code point, for the scripts port names use most.
char32_t Fold(char32_t c) {
    if (c >= 'A' && c <= 'Z')
        return c + 0x20;
    if (c == 0xB5) // micro sign
        return 0x3BC;
    // 0xD7 is the multiplication sign, which sits among the capitals but has no small form.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 0x20;
    if (c >= 0x100 && c <= 0x17F) { // Latin Extended-A: pairs, upper case first
        // In these two runs the capitals are the odd numbers (0x139 goes to 0x13A); in the rest of
        // the block they are the even ones (0x100 goes to 0x101).
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c & 1) ? c + 1 : c;
        // These have no neighbour to pair with, so they must be caught before the even and odd
        // rule below, which would turn 0x138 into the unrelated 0x139.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149)
            return c == 0x130 ? U'i' : c;
        // The small form of this capital lies outside the block, in Latin-1.
        if (c == 0x178)
            return 0xFF;
        if (c == 0x17F)
            return U's';
        return (c & 1) ? c : c + 1;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) // Greek capitals
        return c + 0x20;
    // Both small sigmas fold to one, so a word written in capitals still matches one that ends in
    // the final form.
    if (c == 0x3C2) // final sigma
        return 0x3C3;
    if (c >= 0x410 && c <= 0x42F) // Cyrillic capitals
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if (c >= 0xFF21 && c <= 0xFF3A) // full-width Latin
        return c + 0x20;
    return c;
}

std::string Lowered(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        out += Lower(c);
    return out;
}

} // namespace

std::string FoldCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const auto c = Decode(text, i);
        if (!c) {
            // Decode moved on by just one byte here, so copying one byte loses nothing.
            out += text[at];
            continue;
        }
        // Handled here because Fold returns a single code point and this needs two letters.
        if (*c == 0xDF || *c == 0x1E9E) { // sharp s, small and capital
            out += "ss";
            continue;
        }
        Encode(Fold(*c), out);
    }
    return out;
}

// The word "default" is not accepted, although ApiName can return it.
std::optional<Api> ParseApi(std::string_view word) {
    const std::string w = Lowered(word);
    if (w == "alsa")
        return Api::Alsa;
    if (w == "jack")
        return Api::Jack;
    if (w == "core" || w == "coremidi")
        return Api::Core;
    if (w == "winmm")
        return Api::WinMM;
    return std::nullopt;
}

const char* ApiName(Api api) {
    switch (api) {
    case Api::Alsa:
        return "alsa";
    case Api::Jack:
        return "jack";
    case Api::Core:
        return "core";
    case Api::WinMM:
        return "winmm";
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
    // The exact name goes first, so a port named "3" wins over port number 3. Of several ports
    // with the same name, the first listed is taken.
    for (const PortInfo& p : ports) {
        if (p.name == wanted)
            return p;
    }
    for (const PortInfo& p : ports) {
        // Without the check for an empty address, an empty `wanted` would match the first port
        // that has none.
        if (!p.address.empty() && p.address == wanted)
            return p;
    }
    const std::string what = std::string(DirectionName(direction)) + " ports";
    auto none = [&] {
        if (ports.empty())
            return Error{ErrorKind::NoPort,
                         "no " + what + " match '" + wanted + "': there are none"};
        return Error{ErrorKind::NoPort,
                     "no " + what + " match '" + wanted + "'; there are: " + NameList(ports)};
    };
    // A number that no port has ends the search here: "20" does not go on to find "Synth 20".
    if (const auto n = PortNumber(wanted)) {
        for (const PortInfo& p : ports) {
            if (p.number == *n)
                return p;
        }
        return none();
    }
    std::vector<PortInfo> found;
    const std::string part = FoldCase(wanted);
    // An empty string is found in every name, so it must not reach the search.
    if (!part.empty()) {
        for (const PortInfo& p : ports) {
            if (FoldCase(p.name).find(part) != std::string::npos)
                found.push_back(p);
        }
    }
    if (found.size() == 1)
        return found[0];
    if (found.size() > 1) {
        return Error{ErrorKind::Ambiguous, "'" + wanted + "' matches " +
                                               std::to_string(found.size()) + " " + what + ": " +
                                               NameList(found) + "; give more of the name"};
    }
    return none();
}

Result<Api> ChooseApi(Api requested) {
    if (requested != Api::Default)
        return requested;
    const char* env = std::getenv("KAVREL_MIDI_API");
    // A variable set to nothing counts as not set.
    if (!env || !*env)
        return Api::Default;
    if (const auto api = ParseApi(env))
        return *api;
    return Error{ErrorKind::Failed, std::string("KAVREL_MIDI_API is '") + env +
                                        "'; it must be one of: " + CompiledApiNames()};
}

} // namespace kavrel::midi
