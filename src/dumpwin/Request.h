#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A request typed or pasted as hex, checked before it is sent: it must be one SysEx message,
// and one whose checksum is wrong (or that lacks its F7) goes out only when the user agrees.
namespace kavrel::dumpwin {

struct RequestCheck {
    std::vector<std::uint8_t> bytes; // the message, when the text holds exactly one
    std::string problem;             // why it cannot be sent at all; empty when it can
    std::string doubt;   // why it should not be sent unless the user agrees; empty when fine
    std::string summary; // what it is, for a line under the text: "13 bytes, roland checksum ok"
};

RequestCheck CheckRequest(std::string_view text);

} // namespace kavrel::dumpwin
