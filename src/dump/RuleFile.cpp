/*
 * Turns the text of a user's rule file into rows for the recogniser and publishes a finished set
 * to other threads. RuleSet::Add cuts the text into lines and words, and a LineParser checks the
 * words from left to right, filling a row or reporting the column of a fault. Rows join the set
 * only once the whole text has parsed. The order is Add, then Compile, then UseUserRules, because
 * the index points into the rows and readers take the set without a lock.
 */
#include "dump/RuleFile.h"

#include "text/Hex.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>

namespace kavrel::dump {

namespace {

// The text is a view into the line, so words are good only while the file's text is; the column
// counts from 1.
struct Word {
    std::string_view text;
    std::size_t column = 0;
};

// The words of a line up to a '#', with their columns.
std::vector<Word> Words(std::string_view line) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < line.size()) {
        // A carriage return counts as a blank, so files with CRLF line ends parse like the others.
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        if (i >= line.size() || line[i] == '#')
            break;
        const std::size_t start = i;
        // A '#' ends a word even without a blank before it: "10#x" gives the word "10", and the
        // next turn of the loop stops at the '#'.
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
               line[i] != '#')
            ++i;
        words.push_back(Word{line.substr(start, i - start), start + 1});
    }
    return words;
}

using text::HexDigit;

// A data byte in two hex digits (00-7F).
std::optional<int> DataByte(std::string_view w) {
    if (w.size() != 2 || HexDigit(w[0]) < 0 || HexDigit(w[1]) < 0)
        return std::nullopt;
    const int b = HexDigit(w[0]) << 4 | HexDigit(w[1]);
    if (b > 0x7F)
        return std::nullopt;
    return b;
}

std::string Upper(std::string_view w) {
    std::string s(w);
    // std::toupper is undefined for negative values, which a plain char from a non-ASCII file can
    // have, hence the cast.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A header word after the maker ID in the table's spelling, or nullopt.
std::optional<std::string> HeaderWord(std::string_view w) {
    std::string prefix;
    if (w.substr(0, 2) == "m:" || w.substr(0, 2) == "c:") {
        prefix = std::string(w.substr(0, 2));
        w.remove_prefix(2);
    }
    // M already captures the model by itself, so it takes no prefix.
    if (w == "M")
        return prefix.empty() ? std::optional<std::string>("M") : std::nullopt;
    if (w == "..")
        return prefix + "..";
    // A first digit below 8 keeps the sixteen values within data bytes: 7n ends at 7F.
    if (w.size() == 2 && HexDigit(w[0]) >= 0 && HexDigit(w[0]) < 8 && w[1] == 'n')
        return prefix + Upper(w.substr(0, 1)) + "n";
    // In "[10-3F]" the two bytes stand at offsets 1 and 4. A range that runs backwards would match
    // nothing, so it is refused.
    if (w.size() == 7 && w.front() == '[' && w[3] == '-' && w.back() == ']') {
        const auto low = DataByte(w.substr(1, 2)), high = DataByte(w.substr(4, 2));
        if (!low || !high || *low > *high)
            return std::nullopt;
        return prefix + Upper(w);
    }
    // One byte, or a choice of bytes: 13|15.
    if (w.size() % 3 != 2)
        return std::nullopt;
    for (std::size_t i = 0; i < w.size(); i += 3) {
        if (!DataByte(w.substr(i, 2)) || (i + 2 < w.size() && w[i + 2] != '|'))
            return std::nullopt;
    }
    return prefix + Upper(w);
}

std::optional<long> Number(std::string_view w) {
    // Nine characters, a minus sign included, stay below 2^31, so the sum cannot overflow even
    // where long has 32 bits.
    if (w.empty() || w.size() > 9)
        return std::nullopt;
    const bool negative = w.front() == '-';
    if (negative)
        w.remove_prefix(1);
    if (w.empty())
        return std::nullopt;
    long n = 0;
    for (char c : w) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return negative ? -n : n;
}

// Besides naming the formula this ends the header: Parse tries each word here first and takes it
// for a header word only on nullopt.
std::optional<Formula> FormulaOf(std::string_view w) {
    static const std::pair<std::string_view, Formula> words[] = {
        {"sum", Formula::Sum},     {"minus", Formula::Complement},
        {"xor", Formula::Xor},     {"kawai", Formula::KawaiSum},
        {"sum14", Formula::Sum14}, {"nibbles", Formula::DenibbledSum},
        {"crc32", Formula::Crc32},
    };
    for (const auto& [word, formula] : words) {
        if (w == word)
            return formula;
    }
    return std::nullopt;
}

bool ValidName(std::string_view w) {
    if (w.empty() || !std::isalnum(static_cast<unsigned char>(w.front())))
        return false;
    return std::all_of(w.begin(), w.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
}

// The maker key of a header's first words, as the index files it.
std::uint32_t MakerOf(const std::string& header) {
    return rules::HeaderMaker(header);
}

// What one line yields before it is accepted. The strings are owned here because the row's text
// members are views; RuleSet::Add moves the header into lasting storage and only then points the
// row at it.
struct Parsed {
    rules::Row row;
    std::string header;
    std::string name;
    std::string convention;
    std::string title;
};

// Reads the words of one line. It keeps references to the words and the error, so both must
// outlive it.
class LineParser {
public:
    LineParser(const std::vector<Word>& words, RuleFileError& error)
        : words_(words), error_(error) {}

    // Moves i over the words in the fixed order of the grammar and stops at a fault. On false, out
    // may be half filled and must be dropped, as RuleSet::Add does.
    bool Parse(Parsed& out) {
        std::size_t i = 0;
        // The maker ID: one byte, or 00 and two more.
        const auto first = DataByte(At(i).text);
        if (!first)
            return Fail(i, "a rule starts with its maker ID in hex, not '" + Text(i) + "'");
        std::vector<std::string> header{Upper(At(i++).text)};
        if (*first == 0) {
            for (int k = 0; k < 2; ++k, ++i) {
                if (i >= words_.size() || !DataByte(At(i).text))
                    return Fail(i, "a maker ID that starts with 00 has three bytes");
                header.push_back(Upper(At(i).text));
            }
        }
        // Header words up to the formula.
        std::optional<Formula> formula;
        for (; i < words_.size(); ++i) {
            formula = FormulaOf(At(i).text);
            if (formula)
                break;
            const auto word = HeaderWord(At(i).text);
            if (!word)
                return Fail(i, "'" + Text(i) + "' is neither a header word nor a formula");
            header.push_back(*word);
        }
        // The loop ran off the end without a formula, so i equals the word count and Fail points
        // just behind the last word.
        if (!formula)
            return Fail(i,
                        "a formula (sum, minus, xor, kawai, sum14, nibbles or crc32) is missing");
        ++i;
        rules::Row& row = out.row;
        row.layout = rules::Layout::Single;
        row.formula = *formula;
        // The first covered position.
        if (i < words_.size() && At(i).text == "after") {
            row.first = rules::kAfterHeader;
        } else {
            const auto n = i < words_.size() ? Number(At(i).text) : std::nullopt;
            if (!n || *n < 0)
                return Fail(i, "the first covered position (a number from F0 = 0, or 'after') "
                               "is missing");
            row.first = static_cast<int>(*n);
        }
        ++i;
        // The length rule.
        const std::string_view length = i < words_.size() ? At(i).text : std::string_view{};
        if (length == "any" || length == "even") {
            row.length = length == "any" ? rules::LengthRule::Any : rules::LengthRule::Even;
            ++i;
        } else if (length == "min" || length == "exact") {
            // The number is tested before i moves on, so a fault is reported at i + 1, where the
            // number is or should have been.
            const auto n = i + 1 < words_.size() ? Number(At(i + 1).text) : std::nullopt;
            if (!n || *n < 3)
                return Fail(i + 1, "'" + std::string(length) + "' needs a length of 3 or more");
            row.length = length == "min" ? rules::LengthRule::Min : rules::LengthRule::Exact;
            row.lengthArg = static_cast<int>(*n);
            i += 2;
        } else {
            return Fail(i, "a length rule (any, min N, exact N or even) is missing");
        }
        // The name.
        if (i >= words_.size() || !ValidName(At(i).text))
            return Fail(i, "a name (letters, digits, '-', '_' or '.') is missing");
        out.name = std::string(At(i++).text);
        // Options.
        while (i < words_.size()) {
            const std::string_view option = At(i).text;
            if (option == "accept") {
                if (i + 1 >= words_.size() || Upper(At(i + 1).text) != "7F")
                    return Fail(i + 1, "'accept' is followed by 7F");
                row.accept7F = true;
                i += 2;
                continue;
            }
            if (option != "checksum" && option != "last")
                return Fail(i, "unknown option '" + std::string(option) +
                                   "' (checksum N, last N or accept 7F)");
            // 0 is valid for neither option, so a missing or malformed number can share the value
            // and end in the same error.
            const long n = i + 1 < words_.size() ? Number(At(i + 1).text).value_or(0) : 0;
            if (option == "checksum") {
                if (n < 1)
                    return Fail(i + 1, "'checksum' needs the checksum's position");
                row.checksumAt = static_cast<int>(n);
            } else {
                // 0 in row.last means that the option was not given, and -1 is F7 itself, which is
                // no covered byte.
                if (n == 0 || n == -1)
                    return Fail(i + 1, "'last' needs a position (negative: from the end)");
                row.last = static_cast<int>(n);
            }
            i += 2;
        }
        if (row.checksumAt != 0 && row.formula == Formula::Sum14)
            return Fail(words_.size(), "a 14-bit sum lies before F7: 'checksum' does not apply");
        // With "checksum 5" the covered bytes start at 6, so the line must say 6 or 'after'; the
        // assignment below replaces 'after' with 6.
        if (row.checksumAt != 0 && row.first != rules::kAfterHeader &&
            row.first != row.checksumAt + 1)
            return Fail(words_.size(), "with 'checksum N' the covered bytes start at N + 1");
        if (row.checksumAt != 0)
            row.first = row.checksumAt + 1;
        // The layout follows from the formula and the options together, so it is chosen last. A
        // row with neither option and another formula than sum14 or crc32 keeps the Single set
        // above.
        if (row.formula == Formula::Crc32) {
            if (row.checksumAt != 0 || row.last != 0 || row.first == rules::kAfterHeader)
                return Fail(words_.size(), "crc32 takes the text's first position and no options");
            row.layout = rules::Layout::Base64Crc32;
        } else if (row.checksumAt != 0 || row.last != 0 || row.formula == Formula::Sum14) {
            row.layout = rules::Layout::Placed;
        }
        // Exactly one space between words, whatever the file had: rules::MakeIndex splits at
        // single spaces and would take a second one for an empty word.
        for (const std::string& w : header)
            out.header += (out.header.empty() ? "" : " ") + w;
        return true;
    }

private:
    // Gives an empty word past the end, so callers can test the text of a missing word without a
    // bounds check of their own.
    const Word& At(std::size_t i) const {
        static const Word none{};
        return i < words_.size() ? words_[i] : none;
    }
    std::string Text(std::size_t i) const { return std::string(At(i).text); }
    // Returns false so that Parse can fail in one statement. An index past the end is placed just
    // behind the last word: one of 3 characters at column 10 gives column 13.
    bool Fail(std::size_t i, std::string message) {
        error_.column = i < words_.size() ? words_[i].column
                        : words_.empty()  ? 1
                                          : words_.back().column + words_.back().text.size();
        error_.message = std::move(message);
        return false;
    }

    const std::vector<Word>& words_;
    RuleFileError& error_;
};

std::mutex& KeptMutex() {
    static std::mutex m;
    return m;
}

// Owns the sets ever put in use and is only added to; hold KeptMutex while touching it.
std::vector<std::shared_ptr<const RuleSet>>& Kept() {
    static std::vector<std::shared_ptr<const RuleSet>> kept;
    return kept;
}

// Not an owner: the set it points to is held by Kept(), which lets readers load it without the
// mutex.
std::atomic<const RuleSet*> gUserRules{nullptr};

} // namespace

std::string RuleFileError::Text() const {
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

std::string UserConvention(std::string_view name) {
    return std::string(name) + " (user)";
}

bool RuleSet::Add(std::string_view text, const std::string& file, RuleFileError& error) {
    std::vector<Parsed> parsed;
    std::size_t lineNumber = 0;
    // A UTF-8 byte order mark is no word; columns count characters after it.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // The second condition gives an empty text one pass, which finds no words and adds nothing.
    while (!text.empty() || lineNumber == 0) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const std::vector<Word> words = Words(line);
        if (words.empty())
            continue;
        // Set afresh for each line with words, so it is filled in even when Add succeeds; its
        // content means something only on false.
        error = RuleFileError{file, lineNumber, 0, {}};
        Parsed p;
        if (!LineParser(words, error).Parse(p))
            return false;
        // A maker's rows are told apart by one bit each.
        const std::uint32_t maker = MakerOf(p.header);
        // Rows from earlier calls count as well as those of this text. MakerRows keeps its bits in
        // 16-bit masks, so a seventeenth row would have no bit.
        std::size_t same = 0;
        for (const rules::Row& r : rows_)
            same += rules::HeaderMaker(r.header) == maker ? 1 : 0;
        for (const Parsed& q : parsed)
            same += MakerOf(q.header) == maker ? 1 : 0;
        if (same >= 16) {
            error.column = 1;
            error.message = "more than 16 rules for one maker";
            return false;
        }
        parsed.push_back(std::move(p));
    }
    // Nothing below this point can reject a rule, which is how a bad line leaves the set as it
    // was.
    for (Parsed& p : parsed) {
        rules::Row row = p.row;
        // The deque matters: adding at its end does not move the strings already there, so the
        // views in earlier rows stay valid. A vector would move them when it grows.
        row.header = text_.emplace_back(std::move(p.header));
        row.name = text_.emplace_back(UserConvention(p.name));
        row.title = row.name;
        rows_.push_back(row);
    }
    return true;
}

// The index keeps pointers to the elements of rows_. A later Add can move those elements and leave
// the pointers dangling, so the rules must all be in before this runs.
void RuleSet::Compile() {
    index_ = rules::MakeIndex({rows_.data(), rows_.size()});
}

void UseUserRules(std::shared_ptr<const RuleSet> rules) {
    // Taken before the move below, which empties the shared pointer.
    const RuleSet* raw = rules.get();
    {
        const std::lock_guard<std::mutex> lock(KeptMutex());
        // Null is not kept, but it is still stored below and switches the user's rules off.
        if (rules)
            Kept().push_back(std::move(rules));
    }
    // The set has its owner before the pointer becomes visible. The release here pairs with the
    // acquire in UserRules, so a thread that sees the pointer also sees the compiled set behind
    // it.
    gUserRules.store(raw, std::memory_order_release);
}

const RuleSet* UserRules() {
    return gUserRules.load(std::memory_order_acquire);
}

} // namespace kavrel::dump
