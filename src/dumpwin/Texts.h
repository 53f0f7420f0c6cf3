#pragma once

#include "dump/Dump.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The texts of the dump window that depend on nothing but the dump layer.
namespace kavrel::dumpwin {

// How Copy writes bytes: "F0 41", "0xF0, 0x41" or "$F0 $41".
enum class CopyFormat { Spaced, CArray, Dollar };

// The bytes in the given format on one line, without a line end.
std::string HexBytesText(const std::uint8_t* data, std::size_t size, CopyFormat format);

// The SysEx messages in a text of hex bytes, in any of the copy formats ("F0 41", "0xF0,
// 0x41", "$F0 $41") or without spaces; other words end nothing. Empty when it holds none.
std::vector<std::vector<std::uint8_t>> MessagesInHexText(std::string_view text);

// The main window's checksum method (its radio item: 0 sum, 1 Roland, 2 XOR) and start byte
// that compute the same checksum as the recognised rule, when one does: a single checksum
// byte just before the F7, over the bytes from the start byte to the byte before it. The XOR
// method always starts after F0, so only an XOR from position 1 qualifies.
struct LineMethod {
    int item = 1;
    std::int32_t startByte = 0;
};
std::optional<LineMethod> LineMethodFor(const dump::Recognition& r, std::size_t size);

// A formula as the table shows it: "sum", "-sum", "xor", "A5+sum", "14-bit sum", "nibble sum".
const char* FormulaText(dump::Formula formula);

// "roland: -sum of 5-9", with the block count when the message has several checksums;
// empty for a message without a checksum rule.
std::string RuleText(std::string_view convention, dump::Formula formula, std::size_t first,
                     std::size_t last, std::size_t blocks);

// One line for a whole file: format, size, then the summary kavrel-cli prints.
std::string SummaryText(const dump::InspectResult& result, std::uint64_t fileSize);

// A library the program is built with, for the About box.
struct Component {
    std::string name;
    std::string version;
};

// The About box: the program's version and licence, then the components it is built with.
std::string AboutText(std::string_view version, const std::vector<Component>& components);

// Bytes as "12,345 bytes" / "1.2 MB".
std::string SizeText(std::uint64_t bytes);
// A count with its thousands grouped: "16,777,216".
std::string CountText(std::uint64_t n);

// A time a user waits for: "less than 0.1 s", "2.4 s", "42 s", "3 min 05 s", "2 h 07 min".
std::string DurationText(double seconds);

// What Send… is about to do, for its dialog: "Sends all 3 messages, 6,250 bytes, in about
// 2.0 s." (or "the 2 selected messages"). `shortestPause`, when not 0, is the pause in ms the
// system makes of a shorter one, which the line then mentions.
std::string SendingText(std::size_t messages, std::uint64_t bytes, bool selected, double seconds,
                        long long shortestPause = 0);

} // namespace kavrel::dumpwin
