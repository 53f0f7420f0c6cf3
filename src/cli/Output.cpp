#include "cli/Output.h"

#include "text/Cp1252.h"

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
    ~Chunked() { Flush(); }
    Chunked(const Chunked&) = delete;
    Chunked& operator=(const Chunked&) = delete;

    void Put(char c) {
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
    c.Put(json ? "\\u00" : "\\x");
    c.Put(digits[u >> 4]);
    c.Put(digits[u & 0xF]);
}

void PutCodePoint(Chunked& c, char32_t cp, bool json) {
    if (cp < 0x80) {
        const auto u = static_cast<unsigned char>(cp);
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

void WriteJsonString(std::ostream& out, std::string_view s, bool fromCp1252) {
    out << '"';
    WriteText(out, s, fromCp1252, true);
    out << '"';
}

} // namespace

std::string TerminalSafe(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        const auto u = static_cast<unsigned char>(ch);
        if (IsControl(u)) {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string JsonString(std::string_view s) {
    std::ostringstream out;
    WriteJsonString(out, s, false);
    return out.str();
}

void WriteText(std::ostream& out, std::string_view s, bool fromCp1252, bool json) {
    Chunked c(out);
    for (const char ch : s) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x80 || !fromCp1252) {
            // UTF-8 input passes through byte by byte; only ASCII needs escaping.
            if (u < 0x80)
                PutCodePoint(c, u, json);
            else
                c.Put(ch);
        } else {
            PutCodePoint(c, text::Cp1252ToUnicode(u), json);
        }
    }
}

void Record::Text(std::string name, std::string value) {
    fields_.push_back({std::move(name), Kind::Text, std::move(value), {}, {}, {}});
}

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

void Record::Literal(std::string name, std::string plain, std::string json) {
    fields_.push_back({std::move(name), Kind::Literal, std::move(plain), std::move(json), {}, {}});
}

void Record::OptionalText(std::string name, std::string_view value) {
    if (value.empty())
        Literal(std::move(name), "-", "null");
    else
        Text(std::move(name), std::string(value));
}

void Record::List(std::string name, std::vector<std::string> items) {
    fields_.push_back({std::move(name), Kind::List, {}, {}, {}, std::move(items)});
}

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
