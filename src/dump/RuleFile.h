#pragma once

#include "dump/RuleIndex.h"
#include "dump/Rules.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The user's own checksum rules: a text file in the grammar of the built-in table, one rule a
// line, tried before the built-in rows of the same maker.
//
//   # header words        formula first length     name       options
//   3E 0E .. c:10|11      sum     7     min 10     microwave  accept 7F
//   00 20 1F .. 48 20     sum     29    exact 615  g-major    last 609
//
// Header words as in the table (41, .., 0n, [10-3F], 13|15, M, with m: or c: before one to
// make it the model or the command), starting with the whole maker ID. Formulas: sum, minus
// (128 minus the sum), xor, kawai (A5 plus the sum), sum14 (two bytes, high first), nibbles
// (sum of the bytes made of low-then-high nibble pairs), crc32 (Base64 text from the first
// position to F7 of a CRC-32, low byte first, and the bytes it covers). The first covered position
// counts from F0 = 0, or is `after` (right after the header). Lengths: any, min N, exact N, even.
// Options: `checksum N` (the checksum at position N, covering the bytes after it),
// `last N` (the last covered position; negative counts from the end, F7 being -1) and
// `accept 7F` (a stored 7F is right whatever the sum). '#' starts a comment.
namespace kavrel::dump {

// A line that does not parse: where, and why.
struct RuleFileError {
    std::string file;
    std::size_t line = 0;   // from 1
    std::size_t column = 0; // from 1, of the word at fault
    std::string message;

    // "rules.txt:3:14: unknown formula 'summ'".
    std::string Text() const;
};

// Rules read from one or more files, compiled for the recogniser.
class RuleSet {
public:
    RuleSet() = default;
    RuleSet(const RuleSet&) = delete;
    RuleSet& operator=(const RuleSet&) = delete;

    // Adds the rules of a file's text, after those added before. False, with `error` set and
    // nothing added, when a line does not parse.
    bool Add(std::string_view text, const std::string& file, RuleFileError& error);
    // Compiles the rules added; call once, before the set is used.
    void Compile();

    std::size_t size() const { return rows_.size(); }
    const rules::RowIndex& index() const { return index_; }
    const std::vector<rules::Row>& rows() const { return rows_; }

private:
    std::deque<std::string> text_; // what the rows' views show
    std::vector<rules::Row> rows_;
    rules::RowIndex index_;
};

// The rules Recognise and RecogniseOk try before the built-in rows; none (null) at first.
// A set in use is kept for the rest of the process, so that a recognition running on another
// thread never sees it freed; sets are small and replaced rarely.
void UseUserRules(std::shared_ptr<const RuleSet> rules);
const RuleSet* UserRules();

// The convention shown for a user rule: "NAME (user)".
std::string UserConvention(std::string_view name);

} // namespace kavrel::dump
