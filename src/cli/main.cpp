// kavrel-cli: the value notations and SysEx checksums of Kavrel for scripts.
#include "notation/Notation.h"
#include "sysex/Line.h"
#include "text/Cp1252.h"
#include "text/IntText.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kavrel;

constexpr int kExitOk = 0;
constexpr int kExitIncomplete = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    R"(Usage: kavrel-cli [--json] value TEXT
       kavrel-cli [--json] [--verify] checksum [--method sum|roland|xor] [--start N] [BYTE...]
       kavrel-cli --help | --version

Commands:
  value TEXT       Show TEXT in every notation: decimal, hex, the 14-bit MSB/LSB
                   in decimal and hex, the character code, both binary layouts and
                   the note name. TEXT is a decimal integer with an optional sign, or
                   hexadecimal written $7F, x7F or 0x7F.
  checksum BYTE... Join the BYTE words with single spaces into one SysEx line and
                   compute its 7-bit checksum. With no BYTE words, every non-blank
                   line of standard input is evaluated in turn.

Options:
  --method M   checksum method: sum (sum of data), roland (128 minus the sum,
               the default) or xor (exclusive-or of everything after F0)
  --start N    index of the first byte summed, counted from 0 at F0; default 6;
               not allowed with --method xor, which always starts at 0
  --verify     exit 1 also when a complete message's own checksum is wrong
  --json       print each result as one JSON object per line
  -h, --help   print this help and exit
  --version    print the version and exit

Exit status: 0 complete message (or value shown), 1 incomplete or bad line,
2 usage error or invalid number.

Examples:
  kavrel-cli value 300
  kavrel-cli value 0x2C
  kavrel-cli checksum F0 41 10 42 12 40 00 7F 00 41 F7
  kavrel-cli checksum --method sum --start 5 F0 41 10 42 12 40 00 7F 00 41 F7
  kavrel-cli --json --verify checksum < dump.txt
)";

struct Options {
    bool json = false;
    bool verify = false;
    std::optional<std::string> method;
    std::optional<std::string> start;
    std::vector<std::string> words;
};

struct UsageError {
    std::string message;
};

// JSON string literal; bytes are already UTF-8.
std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// An ordered list of name/value pairs, printed as "name: value" lines or as a JSON object.
class Record {
public:
    void Text(const std::string& name, const std::string& value) {
        fields_.push_back({name, value, JsonString(value)});
    }
    void Number(const std::string& name, std::int64_t value) {
        fields_.push_back({name, std::to_string(value), std::to_string(value)});
    }
    void Flag(const std::string& name, bool value) {
        fields_.push_back({name, value ? "yes" : "no", value ? "true" : "false"});
    }
    void List(const std::string& name, const std::vector<std::string>& items) {
        std::string plain;
        std::string json = "[";
        for (const auto& item : items) {
            plain += (plain.empty() ? "" : " ") + item;
            json += (json.size() > 1 ? "," : "") + JsonString(item);
        }
        fields_.push_back({name, items.empty() ? "none" : plain, json + "]"});
    }
    void Print(std::ostream& out, bool json) const {
        if (json) {
            out << '{';
            for (std::size_t i = 0; i < fields_.size(); ++i)
                out << (i ? "," : "") << JsonString(fields_[i].name) << ':' << fields_[i].json;
            out << "}\n";
            return;
        }
        for (const auto& f : fields_)
            out << f.name << ": " << f.plain << '\n';
    }

private:
    struct Field {
        std::string name, plain, json;
    };
    std::vector<Field> fields_;
};

int RunValue(const Options& opt) {
    if (opt.words.size() != 1)
        throw UsageError{"value takes exactly one TEXT"};
    if (opt.method || opt.start)
        throw UsageError{"--method and --start belong to checksum"};
    const std::int32_t v = text::StrToInt(opt.words[0]);
    namespace n = notation;
    Record r;
    r.Number("decimal", v);
    r.Text("hex", n::HexText(v));
    r.Number("msb", n::Msb(v));
    r.Number("lsb", n::Lsb(v));
    r.Text("hex-msb", n::HexMsbText(v));
    r.Text("hex-lsb", n::HexLsbText(v));
    r.Number("character-code", n::CharacterCode(v));
    r.Text("binary-16", n::Binary16Text(v));
    r.Text("binary-14", n::Binary14Text(v));
    r.Text("note", n::NoteName(v));
    r.Number("note-number", n::NoteNumber(v));
    std::vector<std::string> red;
    if (n::Midi14Red(v))
        red.emplace_back("midi14");
    if (n::CharacterRed(v))
        red.emplace_back("character");
    if (n::NoteRed(v))
        red.emplace_back("note");
    r.List("red", red);
    r.Print(std::cout, opt.json);
    return kExitOk;
}

// Prints one line's result and returns its exit status.
int ReportLine(const std::string& utf8Line, std::int32_t start, sysex::Method method,
               const Options& opt) {
    const auto e = sysex::Evaluate(text::Utf8ToCp1252(utf8Line), start, method);
    Record r;
    r.Text("line", text::Cp1252ToUtf8(e.line));
    r.Number("bytes", e.byteCount);
    int status = kExitIncomplete;
    if (e.display == sysex::Display::Complete) {
        const bool valid = sysex::ChecksumMatches(e);
        r.Text("checksum", text::IntToHex(*e.checksum, 2));
        r.Flag("valid", valid);
        if (const auto fixed = sysex::ReplaceChecksum(e.line, *e.checksum))
            r.Text("fixed", text::Cp1252ToUtf8(*fixed));
        status = (opt.verify && !valid) ? kExitIncomplete : kExitOk;
    } else {
        r.Text("checksum", e.display == sysex::Display::Error ? "error" : "??");
    }
    r.Print(std::cout, opt.json);
    if (e.badNumber) {
        std::cerr << text::ConvertError(*e.badNumber).message() << '\n';
        status = kExitUsage;
    }
    return status;
}

int RunChecksum(const Options& opt) {
    sysex::Method method = sysex::Method::ComplementOfSum;
    if (opt.method) {
        if (*opt.method == "sum")
            method = sysex::Method::SumOfData;
        else if (*opt.method == "roland")
            method = sysex::Method::ComplementOfSum;
        else if (*opt.method == "xor")
            method = sysex::Method::XorOfData;
        else
            throw UsageError{"unknown method '" + *opt.method + "' (sum, roland or xor)"};
    }
    std::int32_t start = 6;
    if (method == sysex::Method::XorOfData) {
        if (opt.start)
            throw UsageError{"--start cannot be used with --method xor, which starts at 0"};
        start = 0;
    } else if (opt.start) {
        start = text::StrToInt(*opt.start);
    }

    if (!opt.words.empty()) {
        std::string line;
        for (const auto& w : opt.words)
            line += (line.empty() ? "" : " ") + w;
        return ReportLine(line, start, method, opt);
    }
    int worst = kExitOk;
    bool first = true;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (text::Trim(line).empty())
            continue;
        if (!first && !opt.json)
            std::cout << '\n';
        first = false;
        const int status = ReportLine(line, start, method, opt);
        worst = status > worst ? status : worst;
    }
    if (first) // no line at all is not a complete message
        return kExitIncomplete;
    return worst;
}

std::string TakeValue(int argc, char** argv, int& i, const std::string& arg,
                      const std::string& name) {
    if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0)
        return arg.substr(name.size() + 1);
    if (i + 1 >= argc)
        throw UsageError{name + " needs a value"};
    return argv[++i];
}

int Run(int argc, char** argv) {
    Options opt;
    std::optional<std::string> command;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-' &&
                              !text::TryStrToInt(arg); // "-5" is a value, not an option
        if (!isOption) {
            if (!command)
                command = arg;
            else
                opt.words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return kExitOk;
        } else if (arg == "--version") {
            std::cout << "kavrel-cli " << KAVREL_VERSION << '\n';
            return kExitOk;
        } else if (arg == "--json") {
            opt.json = true;
        } else if (arg == "--verify") {
            opt.verify = true;
        } else if (arg.rfind("--method", 0) == 0 && (arg.size() == 8 || arg[8] == '=')) {
            opt.method = TakeValue(argc, argv, i, arg, "--method");
        } else if (arg.rfind("--start", 0) == 0 && (arg.size() == 7 || arg[7] == '=')) {
            opt.start = TakeValue(argc, argv, i, arg, "--start");
        } else {
            throw UsageError{"unknown option '" + arg + "'"};
        }
    }
    if (!command)
        throw UsageError{"no command given"};
    if (*command == "value")
        return RunValue(opt);
    if (*command == "checksum")
        return RunChecksum(opt);
    throw UsageError{"unknown command '" + *command + "'"};
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "kavrel-cli: " << e.message << "\nTry 'kavrel-cli --help'.\n";
    } catch (const text::ConvertError& e) {
        std::cerr << e.message() << '\n';
    }
    return kExitUsage;
}
