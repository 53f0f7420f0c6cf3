#pragma once

#include "dump/Reader.h"
#include "dump/Recognise.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Working out an unknown checksum rule from a bank of messages: the search people do by hand
// (sums, complements and XORs over ranges of bytes until every message checks out), run over
// every candidate the checksum kernel can compute.
//
// Messages are grouped by maker and header (the maker ID and up to three bytes after it, the
// way the rule table matches them). For each group of at least kMinGroup different messages
// every formula is tried over every start position after F0 and every end up to the checksum,
// the checksum being the byte (two bytes for 14-bit sums) before F7 or a byte near the start.
// A rule is proposed only when every message fits it, or all but at most 1 in 32 when there
// are 32 or more, and no other candidate fits as well; candidates that fit equally well and
// disagree somewhere are all shown as a tie, and none is chosen.
namespace kavrel::dump {

// Where a learned rule's checksum lies and which bytes it covers.
struct LearnedRange {
    Formula formula = Formula::Sum;
    // 0: the checksum is the last byte(s) before F7 (two for Sum14) and the covered bytes run
    // from `first` to `tail` bytes before it. Otherwise the checksum's position from F0 and the
    // covered bytes run from the next one to `tail` bytes before the closing F7's neighbour.
    std::uint32_t at = 0;
    std::uint32_t first = 0;
    std::uint32_t tail = 0;
    bool accept7F = false; // a stored 7F is taken as right whatever the sum

    std::size_t Width() const { return formula == Formula::Sum14 ? 2 : 1; }
    // The covered positions [first, last] and the checksum's position in a message of `size`
    // bytes ending in F7; false when the message is too short for them.
    bool Place(std::size_t size, std::size_t& first, std::size_t& last, std::size_t& cs) const;
    // The last covered position, counted from the end: -1 is the F7.
    int LastFromEnd() const;
    bool operator==(const LearnedRange& o) const {
        return formula == o.formula && at == o.at && first == o.first && tail == o.tail &&
               accept7F == o.accept7F;
    }
};

// A message of the inputs: which input (from 0, in the order given) and its number there.
struct MessageRef {
    std::uint32_t source = 0;
    std::uint64_t number = 0;
};

// One proposal for a group of messages.
struct LearnedRule {
    std::vector<std::uint8_t> makerId;
    std::string makerText; // the maker's name, or its ID in hex
    // Header words after the maker ID, as the rule file writes them ("0E .. c:10|11").
    std::string header;
    std::size_t headerBytes = 0; // bytes after the maker ID that the header matches
    // The candidates that fit best: one when a rule was found; several when they tie (none is
    // chosen then).
    std::vector<LearnedRange> ranges;
    std::size_t minSize = 0; // shortest and longest message of the group
    std::size_t maxSize = 0;
    std::uint64_t fits = 0;  // messages that fit the rule(s)
    std::uint64_t tried = 0; // different messages of the group
    // log10 of the chance that this many messages would fit one candidate by accident.
    double chanceLog10 = 0;
    // Messages that do not fit: the bad ones under the rule (at most 1 in 32 of them).
    std::vector<MessageRef> bad;
    // For messages a built-in rule checked (learning from every message): how many, how many
    // of those the learned rule judges alike (right or wrong), and the built-in conventions.
    std::uint64_t tableChecked = 0;
    std::uint64_t tableAgrees = 0;
    std::vector<std::string> tableConventions;

    bool Tie() const { return ranges.size() > 1; }
    // The rule in the rule file's words, named `name`; for a tie, the i-th candidate.
    std::string Line(std::size_t i = 0) const;
    // A name for the rule: the maker's name and header bytes in lower case ("waldorf-0e-10").
    std::string Name() const;
};

// What was learned from the inputs.
struct LearnResult {
    std::vector<LearnedRule> rules; // found rules and ties, in the order their makers appeared
    std::uint64_t considered = 0;   // messages looked at (unknown ones, or all)
    std::uint64_t grouped = 0;      // of them in a group large enough to learn from
    std::uint64_t groups = 0;       // groups tried
};

constexpr std::size_t kMinGroup = 4;

// The search, fed in two passes over the same messages in the same order: the first counts
// the headers to form the groups, the second learns. Memory stays flat: each group keeps its
// first few different messages and the candidates still standing.
class Learner {
public:
    // `all`: learn from every message, not only those whose convention is unknown.
    explicit Learner(bool all = false);
    ~Learner();
    Learner(const Learner&) = delete;
    Learner& operator=(const Learner&) = delete;

    void Count(const Message& m, const Recognition& r);
    // Call after every Count.
    void Add(const Message& m, const Recognition& r, std::uint32_t source);
    LearnResult Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Both passes over messages held in memory, for tests and small callers: each message is
// recognised by the built-in table. Every message counts as terminated.
LearnResult LearnFrom(const std::vector<std::vector<std::uint8_t>>& messages, bool all = false);

// "1e-252" for a chance given as log10, at most "1".
std::string ChanceText(double log10);

// The word of a formula in a rule file ("sum", "minus", "xor", "kawai", "sum14", "nibbles").
const char* FormulaWord(Formula formula);

} // namespace kavrel::dump
