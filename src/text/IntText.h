#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace kavrel::text {

// The one failure the program meets: a text the integer rule rejects.
// message() is "'<text>' is not a valid integer value", quoting the text exactly as parsed.
// boxMessage() is the same for a person to read in a message box: a text longer than
// kBoxQuoteLength characters is quoted by its start and "\x85" (the ellipsis), so that a
// huge paste never makes a huge box. what() is boxMessage() but ends at a code-0
// character, so callers show message() or boxMessage().
class ConvertError : public std::runtime_error {
public:
    static constexpr std::size_t kBoxQuoteLength = 60;

    explicit ConvertError(const std::string& parsed);
    const std::string& text() const noexcept { return text_; }
    const std::string& message() const noexcept { return message_; }
    std::string boxMessage() const;

private:
    ConvertError(const std::string& parsed, std::string message);

    std::string text_;
    std::string message_;
};

// Reads a signed 32-bit integer: leading spaces (code 32 only), then either an optional
// sign and decimal digits within the int32 range, or (unsigned) a "$", "x", "X", "0x" or
// "0X" prefix and 1..8 significant hex digits read as a 32-bit two's-complement pattern.
// Nothing may follow the digits. Throws ConvertError on anything else.
std::int32_t StrToInt(const std::string& s);

// The same rule without the exception.
std::optional<std::int32_t> TryStrToInt(const std::string& s) noexcept;

// Signed decimal, "-" for negatives, no grouping.
std::string IntToStr(std::int32_t v);

// The value as unsigned 32 bits in capital hex, left-padded with "0" to minDigits, never cut.
std::string IntToHex(std::int32_t v, int minDigits);

// Removes every character of code 32 or less from both ends.
std::string Trim(const std::string& s);

// Windows-1252 upper-casing: a-z and the accented small letters; the length never changes.
std::string UpperCase(const std::string& s);

// Key tests for typed characters: backspace (code 8) or a decimal digit; backspace or a hex
// digit in either case.
inline bool IsDecKey(char c) noexcept {
    return c == 8 || (c >= '0' && c <= '9');
}
inline bool IsHexKey(char c) noexcept {
    return IsDecKey(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Plain ASCII capital of one character (a-z only).
char AsciiUpper(char c) noexcept;

} // namespace kavrel::text
