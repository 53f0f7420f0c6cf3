#pragma once

#include "sysex/Checksum.h"

#include <cstdint>
#include <optional>
#include <string>

// Evaluation of one SysEx line typed or pasted as two-digit hex bytes.
namespace kavrel::sysex {

// Trims characters of code 32 or less from both ends, upper-cases (Windows-1252) and
// collapses every run of spaces to one space. Nothing else is dropped.
std::string TidyLine(const std::string& text);

enum class Display {
    Empty,      // nothing to show: caption "??", look and button as they were
    Error,      // a character other than a hex digit, space or code 8
    Incomplete, // no checksum: short, not ending in F7, a lone digit, or nothing to scan
    Complete,   // a checksum was computed
};

struct Evaluation {
    std::string line; // the tidied line
    Display display = Display::Empty;
    std::int32_t byteCount = 0; // two-digit bytes found, including those before the start
    Bytes values;               // bytes at or after the start byte, in line order
    std::optional<std::uint8_t> checksum;
    bool writeBack = false; // more than 2 bytes and ending in "F7": the tidied line goes back
    // Set when a byte made with code 8 was to be stored: the text that failed to parse
    // ("0x" and the two characters), for the conversion error.
    std::optional<std::string> badNumber;
    // The last two complete bytes of the line (-1 where absent) and whether a lone digit ends it.
    std::int32_t lastByte = -1;
    std::int32_t byteBeforeLast = -1;
    bool endsInLoneDigit = false;
};

// Evaluates the field text with the bytes from index startByte on (any integer; below 0
// stores every byte). With no method the checksum is never computed. The text becomes the
// tidied line (tidied in place): pass an rvalue so that a long line is never copied.
Evaluation Evaluate(std::string text, std::int32_t startByte, std::optional<Method> method);

namespace detail {
// The same evaluation without the vector fast paths: the reference the fast paths must match.
Evaluation EvaluateByCharacter(std::string text, std::int32_t startByte,
                               std::optional<Method> method);
} // namespace detail

// True for a complete message whose byte before the closing F7 already is its checksum.
bool ChecksumMatches(const Evaluation& e);

// The line with the two characters of the byte before its closing F7 replaced by the
// checksum as two capital hex digits, wherever the line puts them ("00 41 F7", "0041F7").
// Bytes are read as the evaluation reads them: each run of characters between spaces splits
// into pairs from its start. Nothing when there is no such byte to replace: the last byte
// is not F7, F7 is the only byte, or a run of odd length leaves a lone digit.
std::optional<std::string> ReplaceChecksum(const std::string& line, std::uint8_t checksum);

} // namespace kavrel::sysex
