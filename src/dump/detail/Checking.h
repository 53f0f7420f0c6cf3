#pragma once

#include "dump/Recognise.h"
#include "dump/Rules.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// What the recogniser's files share: checking a matched row's layout and small text helpers.
namespace kavrel::dump::detail {

enum class Fit {
    No,      // the bytes do not fit the row: `why` says how
    Checked, // r.checks holds the row's checks
    Confirm, // the length is not one known for the row: only a matching sum counts
};

std::uint32_t Compute(Formula f, const std::uint8_t* m, std::size_t first, std::size_t last);

ChecksumCheck& AddCheck(Recognition& r, const std::uint8_t* m, std::size_t first, std::size_t last,
                        std::size_t position, std::size_t width, bool accept7F);

// Fills r.checks for a matched row, or says in `why` why the bytes do not fit its layout.
Fit Check(const rules::Row& row, const std::uint8_t* m, std::size_t size, std::size_t headerEnd,
          Recognition& r, Reason& why);

// QuickOk for a message whose header fits `row`, when the row has one checksum before F7, the
// length fits the row and the checksum is right: what Check and AllOk find then.
std::optional<QuickOk> SingleOk(const rules::Row& row, const std::uint8_t* m, std::size_t size,
                                std::size_t headerEnd);

// Bytes in upper-case hex, separated by spaces.
std::string HexBytes(const std::uint8_t* p, std::size_t n);

// A Placed row's checksum: at row.checksumAt or before F7, over [first, the row's last].
bool CheckPlaced(const rules::Row& row, const std::uint8_t* m, std::size_t size, std::size_t first,
                 Recognition& r, Reason& why);

} // namespace kavrel::dump::detail
