#include "Line.h"

#include "sysex/FastScan.h"
#include "text/Hex.h"
#include "text/IntText.h"

#include <algorithm>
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

// text::HexDigit as a table, for the byte-at-a-time path.
constexpr std::array<std::int8_t, 256> MakeNibbles() {
    std::array<std::int8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] =
            static_cast<std::int8_t>(text::HexDigit(static_cast<char>(c)));
    return t;
}
constexpr std::array<std::int8_t, 256> kNibble = MakeNibbles();

} // namespace

namespace {

// TidyLine's work on a line of its own, in place: the result is never longer.
void TidyInPlace(std::string& text) {
    if (detail::IsPlainTidy(text.data(), text.size()))
        return; // the usual case: a line that was written back or pasted tidy
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
        --e;
    const auto& upper = UpperTable();
    std::size_t out = 0;
    for (std::size_t i = b; i < e; ++i) {
        const char c = text[i];
        if (c == ' ' && out > 0 && text[out - 1] == ' ')
            continue;
        text[out++] = upper[static_cast<unsigned char>(c)];
    }
    text.resize(out);
}

} // namespace

std::string TidyLine(const std::string& text) {
    std::string line = text;
    TidyInPlace(line);
    return line;
}

namespace {

// Counts decoded bytes and stores those at or after the start byte.
void TakeBytes(Evaluation& e, const std::uint8_t* bytes, std::size_t count,
               std::int32_t startByte) {
    const std::int64_t beforeStart = std::int64_t{startByte} - e.byteCount;
    const auto first = static_cast<std::size_t>(
        std::clamp<std::int64_t>(beforeStart, 0, static_cast<std::int64_t>(count)));
    e.values.insert(e.values.end(), bytes + first, bytes + count);
    e.byteBeforeLast = count >= 2 ? bytes[count - 2] : e.lastByte;
    e.lastByte = bytes[count - 1];
    e.byteCount += static_cast<std::int32_t>(count);
}

// Decodes the plain runs at the start of the text straight into e, before any copy is made.
// Returns where they end when the whole text is already tidy (so it is its own tidy line),
// or nothing, with e emptied again, when it needs tidying first.
std::optional<std::size_t> TakeRunsOfTidyText(Evaluation& e, const std::string& text,
                                              std::int32_t startByte, std::uint8_t* batch,
                                              std::size_t batchRuns) {
    const char* s = text.data();
    const std::size_t n = text.size();
    if (n == 0 || static_cast<unsigned char>(s[0]) <= 32)
        return std::nullopt;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t runs = detail::DecodeRuns(s + pos, n - pos, batch, batchRuns);
        if (runs == 0)
            break;
        TakeBytes(e, batch, runs * 16, startByte);
        pos += runs * 48;
    }
    // Runs end in a space, so the rest must be there and tidy on its own (no blank first).
    if ((pos > 0 && pos == n) || !detail::IsPlainTidy(s + pos, n - pos)) {
        e.values.clear();
        e.byteCount = 0;
        e.lastByte = -1;
        e.byteBeforeLast = -1;
        return std::nullopt;
    }
    return pos;
}

constexpr std::size_t kRunsPerBatch = 64;

// Decodes plain runs of "HH " pairs into batch: how many runs of 16 it took (see FastScan.h).
using RunDecoder = std::size_t (*)(const char*, std::size_t, std::uint8_t*, std::size_t);

// The character walk: decodes e.line from resumeAt on, where e has taken everything before.
// decodeRuns is tried wherever a plain run may start; one that takes none leaves every byte to
// the walk, which is the reference the run decoders are checked against.
Evaluation WalkLine(Evaluation e, std::size_t resumeAt, std::int32_t startByte,
                    std::optional<Method> method, RunDecoder decodeRuns, std::uint8_t* batch) {
    const std::string& line = e.line;
    if (line.empty())
        return e;

    const char* s = line.data();
    const std::size_t n = line.size();
    std::size_t nextVectorTry = resumeAt;
    bool pending = false;
    char first = 0;
    for (std::size_t i = resumeAt; i < n;) {
        if (!pending && i >= nextVectorTry) {
            const std::size_t runs = decodeRuns(s + i, n - i, batch, kRunsPerBatch);
            if (runs > 0) {
                TakeBytes(e, batch, runs * 16, startByte);
                i += runs * 48;
                continue;
            }
            nextVectorTry = i + 48; // not a plain run here: go on a byte or a character at a time
        }
        if (!pending && i + 3 <= n) { // one plain "HH " at a time, where runs do not fit
            const int high = kNibble[static_cast<unsigned char>(s[i])];
            const int low = kNibble[static_cast<unsigned char>(s[i + 1])];
            if ((high | low) >= 0 && s[i + 2] == ' ') {
                const auto value = static_cast<std::uint8_t>(high * 16 + low);
                TakeBytes(e, &value, 1, startByte);
                i += 3;
                continue;
            }
        }
        const char c = s[i++];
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
            ++e.byteCount;
        } else {
            const auto value =
                static_cast<std::uint8_t>(text::HexDigit(first) * 16 + text::HexDigit(c));
            if (e.byteCount >= startByte)
                e.values.push_back(value);
            e.byteBeforeLast = e.lastByte;
            e.lastByte = value;
            ++e.byteCount;
        }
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

} // namespace

Evaluation Evaluate(std::string text, std::int32_t startByte, std::optional<Method> method) {
    std::uint8_t batch[kRunsPerBatch * 16];
    Evaluation e;
    e.values.reserve(text.size() / 3 + 1);
    std::size_t resumeAt = 0;
    if (const auto pos = TakeRunsOfTidyText(e, text, startByte, batch, kRunsPerBatch))
        resumeAt = *pos;
    else
        TidyInPlace(text);
    e.line = std::move(text);
    return WalkLine(std::move(e), resumeAt, startByte, method, detail::DecodeRuns, batch);
}

namespace detail {

Evaluation EvaluateByCharacter(std::string text, std::int32_t startByte,
                               std::optional<Method> method) {
    const RunDecoder none = [](const char*, std::size_t, std::uint8_t*, std::size_t) {
        return std::size_t{0};
    };
    Evaluation e;
    e.values.reserve(text.size() / 3 + 1);
    TidyInPlace(text);
    e.line = std::move(text);
    return WalkLine(std::move(e), 0, startByte, method, none, nullptr);
}

} // namespace detail

bool ChecksumMatches(const Evaluation& e) {
    return e.checksum && !e.endsInLoneDigit && e.lastByte == 0xF7 &&
           e.byteBeforeLast == *e.checksum;
}

std::optional<std::string> ReplaceChecksum(const std::string& line, std::uint8_t checksum) {
    constexpr std::size_t kNone = std::string::npos;
    std::size_t last = kNone; // where the last two bytes start
    std::size_t beforeLast = kNone;
    for (std::size_t b = 0; b < line.size();) {
        if (line[b] == ' ') {
            ++b;
            continue;
        }
        const std::size_t e = std::min(line.find(' ', b), line.size());
        if ((e - b) % 2 != 0)
            return std::nullopt; // a lone digit
        beforeLast = e - b >= 4 ? e - 4 : last;
        last = e - 2;
        b = e;
    }
    if (beforeLast == kNone || line.compare(last, 2, "F7") != 0)
        return std::nullopt;
    std::string fixed = line;
    fixed.replace(beforeLast, 2, text::IntToHex(checksum, 2));
    return fixed;
}

} // namespace kavrel::sysex
