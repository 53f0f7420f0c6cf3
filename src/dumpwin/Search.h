#pragma once

#include "dumpwin/Document.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Finding bytes or text in the messages of a document. A match lies inside one message:
// never across the end of one and the start of the next.
namespace kavrel::dumpwin {

// What to look for: each byte with the bits that must match (mask 0 for "any byte"); text
// matches letters in either case.
struct SearchPattern {
    std::vector<std::uint8_t> value;
    std::vector<std::uint8_t> mask;
    bool text = false;
    std::size_t size() const { return value.size(); }
};

// Hex bytes with "??" for any byte ("F0 41 ?? 12", "f04110"); nothing when the text is not
// that (then a word to say why in `problem`).
std::optional<SearchPattern> HexPattern(std::string_view text, std::string* problem = nullptr);
// Text as the ASCII column shows it, either case; nothing for an empty text or one with
// characters the column cannot show.
std::optional<SearchPattern> TextPattern(std::string_view text);

struct Match {
    std::size_t record = 0;
    std::size_t at = 0; // the first byte's position in the message
    std::size_t size = 0;
};

// The first match starting after (forward) or before (backward) byte `at` of record
// `record` in the document's order, going round past the end (or the start) once; nothing
// when the pattern is nowhere. `at` may be the message's size (after its last byte) and, for
// a backward search, counts from its end.
std::optional<Match> Find(const Document& document, const SearchPattern& pattern,
                          std::size_t record, std::size_t at, bool forward);
// The first match in one message at or after `from`.
std::optional<std::size_t> FindIn(const std::uint8_t* data, std::size_t size,
                                  const SearchPattern& pattern, std::size_t from);

} // namespace kavrel::dumpwin
