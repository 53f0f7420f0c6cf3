/*
 * Hands hex request parsing to the instrument layer and turns its RequestsError into a UsageError
 * with the same text, so that a malformed request is reported as wrong usage.
 */
#include "cli/Requests.h"

#include "cli/Command.h"

namespace kavrel::cli {

HexMessage ParseHexMessage(std::string_view text, const std::string& what) {
    try {
        return instrument::ParseHexMessage(text, what);
    } catch (const instrument::RequestsError& e) {
        throw UsageError{e.what()};
    }
}

std::vector<PlannedRequest> ParseRequestsFile(std::string_view text, const std::string& source) {
    try {
        return instrument::ParseRequestsFile(text, source);
    } catch (const instrument::RequestsError& e) {
        throw UsageError{e.what()};
    }
}

} // namespace kavrel::cli
