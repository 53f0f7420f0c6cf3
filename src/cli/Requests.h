#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Requests to an instrument written as hex text: one on the command line (request), or a
// file of them (backup).
namespace kavrel::cli {

struct HexMessage {
    std::vector<std::uint8_t> bytes;
    bool terminated = false;
};

// The one SysEx message `text` holds in hex. Throws UsageError, its text starting with
// `what` ("the request"), for anything else.
HexMessage ParseHexMessage(std::string_view text, const std::string& what);

// Why a request must not be sent: "bad (stored 12, computed 34)" or "unterminated"; nothing
// when its checksum is right or not known.
std::optional<std::string> RequestFault(const HexMessage& m);

// One line of a requests file that sends.
struct PlannedRequest {
    std::size_t line = 0; // 1 for the first line of the file
    std::vector<std::uint8_t> bytes;
    std::chrono::milliseconds waitBefore{0}; // pause before sending it
    std::optional<std::size_t> expect;       // reply messages it should bring
};

// A requests file: one request in hex per line; ';' and '//' start a comment; blank lines
// are skipped; "wait MS" pauses MS milliseconds before the next request; "expect N" sets
// the reply messages each following request should bring (0: as many as come). Every
// request is checked: a line that is not one message, or whose checksum is wrong, refuses
// the whole file. Throws UsageError naming `source` and the line.
std::vector<PlannedRequest> ParseRequestsFile(std::string_view text, const std::string& source);

} // namespace kavrel::cli
