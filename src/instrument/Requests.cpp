/*
 * Turns hex text into requests ready to send, and refuses a whole file at its first faulty line.
 * ParseRequestsFile splits the text into lines, handles the "wait" and "expect" keywords itself
 * and passes any other line to ParseHexMessage and then RequestFault. The list is returned only
 * once the last line has passed, so a caller never gets part of a file.
 */
#include "instrument/Requests.h"

#include "dump/Reader.h"
#include "dump/Recognise.h"
#include "text/IntText.h"

namespace kavrel::instrument {

HexMessage ParseHexMessage(std::string_view text, const std::string& what) {
    HexMessage message;
    std::uint64_t found = 0;
    dump::ReadOptions read;
    read.format = dump::Format::HexText;
    const auto stats = dump::ReadDump(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
        [&](const dump::Message& m) {
            // Only the first message is kept, but the count goes on so that a second one can be
            // refused below.
            if (++found == 1) {
                message.bytes.assign(m.data, m.data + m.size);
                message.terminated = m.terminated;
            }
        },
        read);
    if (stats.error)
        throw RequestsError(what + " is not hex bytes: " + stats.error->text);
    // The terminated flag is not tested here: it travels with the bytes, and RequestFault is where
    // a missing F7 is refused.
    if (found != 1 || stats.skipped > 0)
        throw RequestsError(what + " must be one SysEx message, F0 ... F7");
    return message;
}

// Only the Bad and Unterminated statuses are faults; every other one passes. The two checksums are
// added for Bad alone, and only when the recogniser has a check to show.
std::optional<std::string> RequestFault(const HexMessage& m) {
    const dump::Recognition r = dump::Recognise(m.bytes.data(), m.bytes.size(), m.terminated);
    if (r.status != dump::Status::Bad && r.status != dump::Status::Unterminated)
        return std::nullopt;
    std::string why = dump::StatusName(r.status);
    if (const dump::ChecksumCheck* shown = r.Shown(); shown && r.status == dump::Status::Bad)
        why += " (stored " + dump::ChecksumText(shown->stored, r.Digits()) + ", computed " +
               dump::ChecksumText(shown->computed, r.Digits()) + ")";
    return why;
}

namespace {

// The '\r' matters for files with CRLF line ends, since lines are split at '\n' only.
std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// The number after a keyword, 0 to `most`.
std::size_t Count(std::string_view word, std::string_view rest, std::size_t most,
                  const std::string& where) {
    const std::string text(Trim(rest));
    const auto value = text::TryStrToInt(text);
    if (text.empty() || !value || *value < 0 || static_cast<std::size_t>(*value) > most)
        throw RequestsError(where + ": '" + std::string(word) + "' needs a number from 0 to " +
                            std::to_string(most) + ", not '" + text + "'");
    return static_cast<std::size_t>(*value);
}

} // namespace

std::vector<PlannedRequest> ParseRequestsFile(std::string_view text, const std::string& source) {
    std::vector<PlannedRequest> requests;
    // The two settings live differently: `expect` holds until another line changes it, while
    // `wait` adds up over successive lines and is used up by the next request. "wait 100" and
    // "wait 50" before a request make 150 ms for that one and 0 for the one after.
    std::optional<std::size_t> expect;
    std::chrono::milliseconds wait{0};
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Counted before blank and comment lines are skipped, so that errors and
        // PlannedRequest::line match the file.
        ++number;
        const std::string where = source + ":" + std::to_string(number);
        // With neither comment mark present both finds give npos, and the whole line stays. The
        // cut comes before Trim, which then drops the blanks left in front of a comment.
        line = line.substr(0, std::min(line.find(';'), line.find("//")));
        line = Trim(line);
        if (line.empty())
            continue;
        // A keyword standing alone leaves `rest` empty, which Count refuses. Keywords must match
        // exactly: "Wait 5" is read as hex and refused as a request.
        const std::size_t space = line.find_first_of(" \t");
        const std::string_view word = line.substr(0, space);
        const std::string_view rest =
            space == std::string_view::npos ? std::string_view{} : line.substr(space);
        if (word == "wait") {
            wait += std::chrono::milliseconds(Count(word, rest, 600000, where));
            continue;
        }
        if (word == "expect") {
            const std::size_t n = Count(word, rest, 100000, where);
            expect = n == 0 ? std::nullopt : std::optional<std::size_t>(n);
            continue;
        }
        const HexMessage m = ParseHexMessage(line, where + ": the request");
        if (const auto fault = RequestFault(m))
            throw RequestsError(where + ": the request is " + *fault + "; nothing was sent");
        requests.push_back(PlannedRequest{number, m.bytes, wait, expect});
        wait = std::chrono::milliseconds(0);
    }
    // Waits after the last request have nothing to attach to and are dropped; a file of only
    // keywords and comments ends here.
    if (requests.empty())
        throw RequestsError(source + " holds no request");
    return requests;
}

} // namespace kavrel::instrument
