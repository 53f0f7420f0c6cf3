// The layout of the user's rules: one checksum at a place the rule names, over a range that
// may end before it.
#include "dump/detail/Checking.h"

namespace kavrel::dump::detail {

bool CheckPlaced(const rules::Row& row, const std::uint8_t* m, std::size_t size, std::size_t first,
                 Recognition& r, Reason& why) {
    const std::size_t width = row.formula == Formula::Sum14 ? 2 : 1;
    const bool atStart = row.checksumAt > 0;
    if (size < width + 3) {
        why = {ReasonCode::Length, row.title, {}, 0, size};
        return false;
    }
    const std::size_t cs = atStart ? static_cast<std::size_t>(row.checksumAt) : size - 1 - width;
    // The last covered byte: the rule's own (from the end when negative), else the byte before
    // the checksum, or before F7 when the checksum comes first.
    const std::size_t fallback = atStart ? size - 2 : cs - 1;
    std::size_t last = fallback;
    if (row.last > 0)
        last = static_cast<std::size_t>(row.last);
    else if (row.last < 0)
        last = static_cast<std::size_t>(-row.last) > size
                   ? size
                   : size - static_cast<std::size_t>(-row.last);
    const bool clear = atStart ? cs + 1 < size - 1 && first > cs && last <= size - 2 : last < cs;
    if (last >= size || !clear || first > last || first == 0) {
        why = {ReasonCode::Length, row.title, {}, 0, size};
        return false;
    }
    if ((row.length == rules::LengthRule::Even || row.formula == Formula::DenibbledSum) &&
        (last + 1 - first) % 2 != 0) {
        why = {ReasonCode::Layout, row.title, "an odd number of nibbles", 0, 0};
        return false;
    }
    AddCheck(r, m, first, last, cs, width, row.accept7F);
    return true;
}

} // namespace kavrel::dump::detail
