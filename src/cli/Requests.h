#pragma once

#include "instrument/Requests.h"

#include <string>
#include <string_view>
#include <vector>

// Requests to an instrument written as hex text, for the command line: one there (request),
// or a file of them (backup). The same as the instrument layer's, with its errors as usage
// errors.
namespace kavrel::cli {

using instrument::HexMessage;
using instrument::PlannedRequest;
using instrument::RequestFault;

// Throws UsageError, its text starting with `what` ("the request"), for anything but one
// SysEx message in hex.
HexMessage ParseHexMessage(std::string_view text, const std::string& what);

// See instrument::ParseRequestsFile; throws UsageError naming `source` and the line.
std::vector<PlannedRequest> ParseRequestsFile(std::string_view text, const std::string& source);

} // namespace kavrel::cli
