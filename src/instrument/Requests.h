#pragma once

#include "instrument/Backup.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Requests to an instrument written as hex text: one typed in, or a file of them.
namespace kavrel::instrument {

// Why hex text is not a request, in one line that names where ("gs.txt:4: ...").
struct RequestsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct HexMessage {
    std::vector<std::uint8_t> bytes;
    bool terminated = false;
};

// The one SysEx message `text` holds in hex. Throws RequestsError, its text starting with
// `what` ("the request"), for anything else.
HexMessage ParseHexMessage(std::string_view text, const std::string& what);

// Why a request must not be sent: "bad (stored 12, computed 34)" or "unterminated"; nothing
// when its checksum is right or not known.
std::optional<std::string> RequestFault(const HexMessage& m);

// A requests file: one request in hex per line; ';' and '//' start a comment; blank lines
// are skipped; "wait MS" pauses MS milliseconds before the next request; "expect N" sets
// the reply messages each following request should bring (0: as many as come). Every
// request is checked: a line that is not one message, or whose checksum is wrong, refuses
// the whole file. Throws RequestsError naming `source` and the line.
std::vector<PlannedRequest> ParseRequestsFile(std::string_view text, const std::string& source);

} // namespace kavrel::instrument
