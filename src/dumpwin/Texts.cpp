/*
 * Turns bytes, checksum rules, sizes and times into the short texts the dump window shows, and
 * reads hex text back into messages. The functions share no changing state, so they can be called
 * in any order. Larger texts are built from smaller ones: counts and sizes use one digit grouping,
 * and the line about sending reuses the size and duration texts, so a change to either shows up
 * there too. Parsing goes the other way: words become one run of bytes, which the dump layer
 * splits into messages.
 */
#include "dumpwin/Texts.h"

#include "text/Hex.h"

#include <cctype>
#include <cstdio>

namespace kavrel::dumpwin {

namespace {

const char kDigits[] = "0123456789ABCDEF";

// Puts a comma wherever the number of digits still to come is a multiple of three; i > 0 keeps one
// off the front. For 1234567 the commas go in at i = 1 (6 digits left) and i = 4 (3 left), giving
// 1,234,567.
std::string Grouped(std::uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace

std::string HexBytesText(const std::uint8_t* data, std::size_t size, CopyFormat format) {
    std::string out;
    // A CArray byte takes six characters: 0x, two digits and the separator. The figure is only a
    // capacity hint and does not limit the text.
    out.reserve(size * (format == CopyFormat::CArray ? 6 : 3));
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0)
            out += format == CopyFormat::CArray ? ", " : " ";
        if (format == CopyFormat::CArray)
            out += "0x";
        else if (format == CopyFormat::Dollar)
            out += '$';
        // The high nibble comes first: 0x4A gives 4, then A.
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

std::vector<std::vector<std::uint8_t>> MessagesInHexText(std::string_view text) {
    using text::HexDigit;
    // Whole words of hex digits count ("F0", "0xF0", "$F0", "F04110F7"); a word with other
    // letters ("bad", "garbage") gives no bytes.
    std::vector<std::uint8_t> bytes;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto alnum = [&](std::size_t k) {
            return std::isalnum(static_cast<unsigned char>(text[k])) != 0;
        };
        if (!alnum(i)) {
            ++i;
            continue;
        }
        // A word runs to the next character that is not a letter or digit, so commas, spaces, line
        // ends and $ all separate words.
        std::size_t end = i;
        while (end < text.size() && alnum(end))
            ++end;
        std::string_view word = text.substr(i, end - i);
        i = end;
        // Only a word longer than two characters loses its prefix; a bare "0x" keeps its x, fails
        // the digit test below and gives no bytes.
        if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
            word.remove_prefix(2);
        // An odd number of digits rejects the whole word, so "F04" adds nothing rather than one
        // byte and a leftover digit.
        bool hex = !word.empty() && word.size() % 2 == 0;
        for (const char c : word)
            hex = hex && HexDigit(c) >= 0;
        // All words feed the same vector, so a message may be spread over several words, lines or
        // formats.
        for (std::size_t k = 0; hex && k < word.size(); k += 2)
            bytes.push_back(
                static_cast<std::uint8_t>(HexDigit(word[k]) * 16 + HexDigit(word[k + 1])));
    }
    // The dump layer cuts the bytes into messages as it reads a raw file.
    std::vector<std::vector<std::uint8_t>> out;
    dump::InspectOptions options;
    dump::Inspect(
        bytes.data(), bytes.size(),
        [&](const dump::Message& m, const dump::Recognition&) {
            out.emplace_back(m.data, m.data + m.size);
        },
        options);
    return out;
}

// Maps a recognised rule to the main window's settings, or gives nothing when they cannot express
// it. In an 11-byte message with a Complement checksum at position 9 over bytes 5 to 8, 9 equals
// 11 - 2 and 8 + 1, so the result is item 1 with start byte 5.
std::optional<LineMethod> LineMethodFor(const dump::Recognition& r, std::size_t size) {
    // The size test must come before size - 2 below, which is unsigned and would wrap for a size
    // under 2.
    if (r.checks.size() != 1 || size < 3)
        return std::nullopt;
    const dump::ChecksumCheck& c = r.checks.front();
    // The window sums up to the byte before the checksum, which sits just before the F7.
    if (c.width != 1 || c.position != size - 2 || c.last + 1 != c.position || c.first > c.last)
        return std::nullopt;
    const auto start = static_cast<std::int32_t>(c.first);
    switch (r.formula) {
    case dump::Formula::Sum:
        return LineMethod{0, start};
    case dump::Formula::Complement:
        return LineMethod{1, start};
    case dump::Formula::Xor:
        if (c.first == 1)
            return LineMethod{2, 0};
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

const char* FormulaText(dump::Formula formula) {
    switch (formula) {
    case dump::Formula::Sum:
        return "sum";
    case dump::Formula::Complement:
        return "-sum";
    case dump::Formula::Xor:
        return "xor";
    case dump::Formula::KawaiSum:
        return "A5+sum";
    case dump::Formula::Sum14:
        return "14-bit sum";
    case dump::Formula::DenibbledSum:
        return "nibble sum";
    case dump::Formula::PackedSum8:
        return "8-bit sum of unpacked";
    case dump::Formula::Crc32:
        return "CRC-32";
    }
    // Reached only by a value outside the cases above. The switch has no default, which lets a
    // compiler warn when a new formula has no case.
    return "sum";
}

std::string RuleText(std::string_view convention, dump::Formula formula, std::size_t first,
                     std::size_t last, std::size_t blocks) {
    if (convention.empty() || blocks == 0)
        return {};
    std::string s(convention);
    s += ": ";
    s += FormulaText(formula);
    s += " of " + std::to_string(first) + "-" + std::to_string(last);
    if (blocks > 1)
        s += " (" + std::to_string(blocks) + " blocks)";
    return s;
}

std::string SizeText(std::uint64_t bytes) {
    // Exact below one million, then decimal megabytes with one place: 999,999 stays in bytes,
    // 2,340,000 becomes "2.3 MB".
    if (bytes < 1000 * 1000)
        return Grouped(bytes) + (bytes == 1 ? " byte" : " bytes");
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return buffer;
}

std::string CountText(std::uint64_t n) {
    return Grouped(n);
}

std::string DurationText(double seconds) {
    char buffer[48];
    // Written as a negated comparison so that NaN, for which every ordered comparison is false,
    // also ends here and never reaches the integer cast below.
    if (!(seconds >= 0.1))
        return "less than 0.1 s";
    // The limit is 9.95 and not 10 because %.1f would round anything from there up to "10.0 s";
    // such values take the whole-second form, "10 s".
    if (seconds < 9.95) {
        std::snprintf(buffer, sizeof buffer, "%.1f s", seconds);
        return buffer;
    }
    // Rounding comes before the unit is chosen, so 59.6 becomes 60 and prints as "1 min 00 s", not
    // "60 s". From an hour on, leftover seconds are dropped: 7679 gives "2 h 07 min".
    const auto whole = static_cast<std::uint64_t>(seconds + 0.5);
    if (whole < 60)
        std::snprintf(buffer, sizeof buffer, "%u s", static_cast<unsigned>(whole));
    else if (whole < 3600)
        std::snprintf(buffer, sizeof buffer, "%u min %02u s", static_cast<unsigned>(whole / 60),
                      static_cast<unsigned>(whole % 60));
    else
        std::snprintf(buffer, sizeof buffer, "%llu h %02u min",
                      static_cast<unsigned long long>(whole / 3600),
                      static_cast<unsigned>(whole / 60 % 60));
    return buffer;
}

std::string SendingText(std::size_t messages, std::uint64_t bytes, bool selected, double seconds,
                        long long shortestPause) {
    std::string s = "Sends ";
    if (messages == 1)
        s += selected ? "the selected message" : "the message";
    else
        s += (selected ? "the " : "all ") + Grouped(messages) +
             (selected ? " selected messages" : " messages");
    s += ", " + SizeText(bytes) + ", in ";
    // "about" is left out below 0.1 s, where the duration text already begins with "less than".
    s += seconds >= 0.1 ? "about " + DurationText(seconds) : DurationText(seconds);
    // A single message has no pause between messages, so the note would mean nothing there.
    if (shortestPause > 0 && messages > 1)
        s +=
            "; this MIDI system makes each pause at least " + std::to_string(shortestPause) + " ms";
    return s + ".";
}

std::string SummaryText(const dump::InspectResult& result, std::uint64_t fileSize) {
    return std::string(dump::FormatName(result.read.format)) + ", " + SizeText(fileSize) + ": " +
           result.summary.Text();
}

} // namespace kavrel::dumpwin

namespace kavrel::dumpwin {

std::string AboutText(std::string_view version, const std::vector<Component>& components) {
    std::string s = "Kavrel " + std::string(version) +
                    "\n\nMIDI value notations, SysEx checksums and dump checks, in a window and "
                    "on the command line (kavrel-cli).\n\nCopyright (c) Kavrel developers. "
                    "Released under the MIT licence.\n\nBuilt with ";
    for (std::size_t i = 0; i < components.size(); ++i) {
        // The last separator is "and", the earlier ones commas: three components read "A, B and
        // C", two read "A and B".
        if (i > 0)
            s += i + 1 == components.size() ? " and " : ", ";
        s += components[i].name + " " + components[i].version;
    }
    return s + ".";
}

} // namespace kavrel::dumpwin
