/*
 * Writes text and named fields for a terminal or as JSON, escaping what the chosen form cannot
 * take raw. WriteText is the centre: it sends UTF-8 through PutUtf8 and Windows-1252 bytes through
 * PutCodePoint, and both fill a Chunked buffer in front of the stream. TerminalSafe and JsonString
 * run the same path into a string. Record gathers fields in the order they are added, and Print
 * renders them in either form.
 */
#include "cli/Output.h"

#include "text/Cp1252.h"

#include <algorithm>
#include <ostream>
#include <sstream>

namespace kavrel::cli {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kJsonHex[] = "0123456789abcdef";

bool IsControl(unsigned char c) noexcept {
    return c < 0x20 || c == 0x7F;
}

// Collects output in a small buffer so that a long text is written in large pieces.
class Chunked {
public:
    explicit Chunked(std::ostream& out) : out_(out) {}
    // Flushing here means the text has reached the stream once WriteText returns. WriteJsonString
    // depends on that: its closing quote goes straight to the stream and must come after the text.
    ~Chunked() { Flush(); }
    Chunked(const Chunked&) = delete;
    Chunked& operator=(const Chunked&) = delete;

    void Put(char c) {
        // The buffer is emptied before the next character is stored, so used_ stays within its
        // 8192 bytes.
        if (used_ == sizeof buffer_)
            Flush();
        buffer_[used_++] = c;
    }
    void Put(const char* s) {
        while (*s)
            Put(*s++);
    }
    void Flush() {
        if (used_ > 0)
            out_.write(buffer_, static_cast<std::streamsize>(used_));
        // Reset even if the write failed; the failure remains visible in the state of the stream.
        used_ = 0;
    }

private:
    std::ostream& out_;
    char buffer_[8192];
    std::size_t used_ = 0;
};

// "\x1B" for a terminal, "\u001b" in JSON.
void PutEscaped(Chunked& c, unsigned char u, bool json) {
    const char* digits = json ? kJsonHex : kHex;
    // One byte fits in two hex digits, so the JSON form can fix the upper two of its four digits
    // at 00.
    c.Put(json ? "\\u00" : "\\x");
    c.Put(digits[u >> 4]);
    c.Put(digits[u & 0xF]);
}

// Encodes a code point as UTF-8 in one to three bytes, so cp must not exceed U+FFFF. Its callers
// pass ASCII or characters of Windows-1252, which stay below that. The euro sign U+20AC becomes E2
// 82 AC.
void PutCodePoint(Chunked& c, char32_t cp, bool json) {
    if (cp < 0x80) {
        const auto u = static_cast<unsigned char>(cp);
        // Quote and backslash would end or alter a JSON string; plain text takes them as they are.
        // DEL (0x7F) is the reverse case: escaped in plain text, but allowed raw in JSON.
        if (json && (u == '"' || u == '\\')) {
            c.Put('\\');
            c.Put(static_cast<char>(u));
        } else if (json ? u < 0x20 : IsControl(u)) {
            PutEscaped(c, u, json);
        } else {
            c.Put(static_cast<char>(u));
        }
    } else if (cp < 0x800) {
        c.Put(static_cast<char>(0xC0 | (cp >> 6)));
        c.Put(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        c.Put(static_cast<char>(0xE0 | (cp >> 12)));
        c.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        c.Put(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The length of the well-formed UTF-8 character at s[i] (2 to 4; no overlong forms, no
// surrogates, nothing past U+10FFFF) and its code point; 0 when s[i] starts none.
std::size_t Utf8Char(std::string_view s, std::size_t i, char32_t& cp) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = at(i);
    std::size_t n = 0;
    char32_t min = 0;
    // C0 and C1 are missing from this range because they could only start overlong forms of ASCII.
    // The last range ends at F4 because higher lead bytes lie past U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1Fu;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0Fu;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07u;
        min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads n - 1 bytes after s[i]; a character cut off by the
    // end of the text is refused here.
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((at(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 starts with 3 and gives 3 << 6 | 0x29 =
        // 0xE9.
        cp = cp << 6 | (at(i + k) & 0x3Fu);
    }
    // The minimum catches overlong forms that pass the lead byte test: E0 80 AF decodes to 0x2F,
    // below 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// UTF-8 text that may hold stray bytes: a stray byte is \xFF in plain text and U+FFFD in
// JSON; a C1 control (U+0080-U+009F) is escaped like C0 controls, byte by byte in plain text
// and as \u0085 in JSON.
void PutUtf8(Chunked& c, std::string_view s, bool json) {
    // The loop header does not advance i; each branch steps over the bytes it has consumed.
    for (std::size_t i = 0; i < s.size();) {
        const auto u = static_cast<unsigned char>(s[i]);
        if (u < 0x80) {
            PutCodePoint(c, u, json);
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t n = Utf8Char(s, i, cp);
        if (n == 0) {
            if (json)
                c.Put("\\ufffd");
            else
                PutEscaped(c, u, false);
            // Skips one byte, not the length its lead byte promised, so that the next good
            // character survives: in E2 41 the E2 is escaped and the A is printed.
            ++i;
            continue;
        }
        // Code points from 0x80 to 0x9F have two bytes, so s[i + 1] exists. U+0085 is C2 85 and
        // appears as \xC2\x85 in plain text.
        if (cp <= 0x9F) {
            if (json) {
                PutEscaped(c, static_cast<unsigned char>(cp), true);
            } else {
                PutEscaped(c, u, false);
                PutEscaped(c, static_cast<unsigned char>(s[i + 1]), false);
            }
        } else {
            for (std::size_t k = 0; k < n; ++k)
                c.Put(s[i + k]);
        }
        i += n;
    }
}

void WriteJsonString(std::ostream& out, std::string_view s, bool fromCp1252) {
    out << '"';
    WriteText(out, s, fromCp1252, true);
    out << '"';
}

} // namespace

std::string TerminalSafe(std::string_view s) {
    std::ostringstream out;
    WriteText(out, s, false, false);
    return out.str();
}

std::string JsonString(std::string_view s) {
    std::ostringstream out;
    WriteJsonString(out, s, false);
    return out.str();
}

void WriteText(std::ostream& out, std::string_view s, bool fromCp1252, bool json) {
    Chunked c(out);
    if (!fromCp1252) {
        PutUtf8(c, s, json);
        return;
    }
    // The cast keeps bytes from 0x80 up from turning negative where char is signed. One byte is
    // one character here, so there are no stray bytes to handle.
    for (const char ch : s)
        PutCodePoint(c, text::Cp1252ToUnicode(static_cast<unsigned char>(ch)), json);
}

// Any number but 1 takes the plural, zero too: "1 rule", "0 rules".
std::string Counted(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

// Drops every field of that name and keeps the others in order; an unknown name changes nothing.
void Record::Remove(std::string_view name) {
    fields_.erase(std::remove_if(fields_.begin(), fields_.end(),
                                 [&](const Field& f) { return f.name == name; }),
                  fields_.end());
}

void Record::Text(std::string name, std::string value) {
    fields_.push_back({std::move(name), Kind::Text, std::move(value), {}, {}, {}});
}

// Stores a view, not a copy: the caller must keep the bytes alive and unchanged until the last
// Print. Text owns its value instead.
void Record::Cp1252Text(std::string name, std::string_view value) {
    fields_.push_back({std::move(name), Kind::Cp1252Text, {}, {}, value, {}});
}

void Record::Number(std::string name, std::int64_t value) {
    std::string digits = std::to_string(value);
    fields_.push_back({std::move(name), Kind::Literal, digits, digits, {}, {}});
}

void Record::Flag(std::string name, bool value) {
    fields_.push_back(
        {std::move(name), Kind::Literal, value ? "yes" : "no", value ? "true" : "false", {}, {}});
}

// Both texts are written unescaped, so json must already be a valid JSON value and plain must be
// fit to print.
void Record::Literal(std::string name, std::string plain, std::string json) {
    fields_.push_back({std::move(name), Kind::Literal, std::move(plain), std::move(json), {}, {}});
}

// An empty value is taken as absent and shows as "-" in plain text and null in JSON.
void Record::OptionalText(std::string name, std::string_view value) {
    if (value.empty())
        Literal(std::move(name), "-", "null");
    else
        Text(std::move(name), std::string(value));
}

void Record::List(std::string name, std::vector<std::string> items) {
    fields_.push_back({std::move(name), Kind::List, {}, {}, {}, std::move(items)});
}

// JSON puts the record on one line, plain text puts each field on its own. Names are not checked
// for duplicates: a name added twice is printed twice unless Remove is called in between.
void Record::Print(std::ostream& out, bool json) const {
    if (json)
        out << '{';
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const Field& f = fields_[i];
        if (json) {
            if (i > 0)
                out << ',';
            WriteJsonString(out, f.name, false);
            out << ':';
        } else {
            WriteText(out, f.name, false, false);
            out << ": ";
        }
        switch (f.kind) {
        case Kind::Text:
            if (json)
                WriteJsonString(out, f.owned, false);
            else
                WriteText(out, f.owned, false, false);
            break;
        case Kind::Cp1252Text:
            if (json)
                WriteJsonString(out, f.view, true);
            else
                WriteText(out, f.view, true, false);
            break;
        case Kind::Literal:
            // For this kind, owned holds the plain form and json the other.
            out << (json ? f.json : f.owned);
            break;
        case Kind::List:
            if (json) {
                out << '[';
                for (std::size_t k = 0; k < f.items.size(); ++k) {
                    if (k > 0)
                        out << ',';
                    WriteJsonString(out, f.items[k], false);
                }
                out << ']';
            } else if (f.items.empty()) {
                // An empty list needs a word in plain text, where the value would otherwise be
                // blank; JSON shows [].
                out << "none";
            } else {
                for (std::size_t k = 0; k < f.items.size(); ++k) {
                    if (k > 0)
                        out << ' ';
                    WriteText(out, f.items[k], false, false);
                }
            }
            break;
        }
        if (!json)
            out << '\n';
    }
    if (json)
        out << "}\n";
}

} // namespace kavrel::cli
