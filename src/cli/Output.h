#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// How kavrel-cli prints: "name: value" lines for people, JSON objects for scripts. Plain text
// never carries a control character to the terminal: bytes below 0x20 and 0x7F, C1 controls
// (U+0080-U+009F) and bytes that are not UTF-8 are shown as \x1B and the like. JSON stays
// valid: a byte that is not UTF-8 becomes U+FFFD.
namespace kavrel::cli {

// s (UTF-8) with every control and stray byte written as "\x" and two capital hex digits.
std::string TerminalSafe(std::string_view s);

// Writes s to out as plain text (controls escaped as in TerminalSafe) or as the contents of a
// JSON string (quotes, backslashes and controls escaped). fromCp1252 converts each byte from
// Windows-1252 to UTF-8 on the way, so that a long line is never copied whole.
void WriteText(std::ostream& out, std::string_view s, bool fromCp1252, bool json);

// s as a JSON string, quotes included.
std::string JsonString(std::string_view s);

// "1 message", "2 messages".
std::string Counted(std::uint64_t n, const char* one, const char* many);

// An ordered list of name/value pairs, printed as "name: value" lines or as a JSON object.
class Record {
public:
    // A UTF-8 text.
    void Text(std::string name, std::string value);
    // A Windows-1252 text that is converted while printing. It is not copied: it must
    // outlive Print.
    void Cp1252Text(std::string name, std::string_view value);
    void Number(std::string name, std::int64_t value);
    void Flag(std::string name, bool value);
    // A value written as is: `plain` in plain text, `json` in JSON (a number, an array, null).
    void Literal(std::string name, std::string plain, std::string json);
    // A UTF-8 text, or "-" in plain text and null in JSON when there is none.
    void OptionalText(std::string name, std::string_view value);
    // Space-separated in plain text ("none" when empty), an array of strings in JSON.
    void List(std::string name, std::vector<std::string> items);

    // Drops the field called `name`, where there is one.
    void Remove(std::string_view name);

    void Print(std::ostream& out, bool json) const;

private:
    enum class Kind { Text, Cp1252Text, Literal, List };
    struct Field {
        std::string name;
        Kind kind;
        std::string owned;              // Text; Literal: the plain form
        std::string json;               // Literal: the JSON form
        std::string_view view;          // Cp1252Text
        std::vector<std::string> items; // List
    };
    std::vector<Field> fields_;
};

} // namespace kavrel::cli
