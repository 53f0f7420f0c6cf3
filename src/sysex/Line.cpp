#include "Line.h"

#include "text/IntText.h"

#include <array>

namespace kavrel::sysex {

namespace {

// Windows-1252 upper-casing as a lookup table; built once.
const std::array<char, 256>& UpperTable() {
    static const std::array<char, 256> table = [] {
        std::array<char, 256> t{};
        std::string all(256, '\0');
        for (int i = 0; i < 256; ++i)
            all[static_cast<std::size_t>(i)] = static_cast<char>(i);
        const std::string up = text::UpperCase(all);
        for (std::size_t i = 0; i < 256; ++i)
            t[i] = up[i];
        return t;
    }();
    return table;
}

int HexValue(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    return c - 'A' + 10; // the line is already in capitals
}

} // namespace

std::string TidyLine(const std::string& text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
        --e;
    const auto& upper = UpperTable();
    std::string out;
    out.reserve(e - b);
    for (std::size_t i = b; i < e; ++i) {
        const char c = text[i];
        if (c == ' ' && !out.empty() && out.back() == ' ')
            continue;
        out.push_back(upper[static_cast<unsigned char>(c)]);
    }
    return out;
}

Evaluation Evaluate(const std::string& text, std::int32_t startByte, std::optional<Method> method) {
    Evaluation e;
    e.line = TidyLine(text);
    const std::string& line = e.line;
    if (line.empty())
        return e;

    e.values.reserve(line.size() / 3 + 1);
    bool pending = false;
    char first = 0;
    for (const char c : line) {
        if (c != ' ' && !text::IsHexKey(c)) {
            e.display = Display::Error;
            return e;
        }
        if (!pending) {
            if (c != ' ') {
                first = c;
                pending = true;
            }
            continue;
        }
        if (c == ' ') { // a lone digit is not a byte: stop here
            e.display = Display::Incomplete;
            e.endsInLoneDigit = true;
            return e;
        }
        pending = false;
        if (first == 8 || c == 8) {
            // Code 8 passes the key test but is no digit: only a stored byte is parsed.
            if (e.byteCount >= startByte) {
                e.display = Display::Incomplete;
                e.badNumber = std::string("0x") + first + c;
                return e;
            }
            e.byteBeforeLast = e.lastByte;
            e.lastByte = -1;
        } else {
            const auto value = static_cast<std::uint8_t>(HexValue(first) * 16 + HexValue(c));
            if (e.byteCount >= startByte)
                e.values.push_back(value);
            e.byteBeforeLast = e.lastByte;
            e.lastByte = value;
        }
        ++e.byteCount;
    }
    e.endsInLoneDigit = pending;
    e.display = Display::Incomplete;
    const bool endsInF7 = line.size() >= 2 && line.compare(line.size() - 2, 2, "F7") == 0;
    if (e.byteCount > 2 && endsInF7) {
        e.writeBack = true;
        if (method)
            e.checksum = Compute(*method, e.values);
        if (e.checksum)
            e.display = Display::Complete;
    }
    return e;
}

bool ChecksumMatches(const Evaluation& e) {
    return e.checksum && !e.endsInLoneDigit && e.lastByte == 0xF7 &&
           e.byteBeforeLast == *e.checksum;
}

std::string ReplaceChecksum(const std::string& line, std::uint8_t checksum) {
    const std::size_t keep = line.size() > 5 ? line.size() - 5 : 0;
    return line.substr(0, keep) + text::IntToHex(checksum, 2) + " F7";
}

} // namespace kavrel::sysex
