// The table's convention names, and the tally that tells when a file's bad messages more
// likely mean a variant of a convention than broken data.
#include "dump/Recognise.h"

#include "dump/Rules.h"

#include <algorithm>
#include <string>

namespace kavrel::dump {

// Rows may share a name or have none; each name is listed once, in table order.
std::vector<std::string_view> ConventionNames() {
    std::vector<std::string_view> names;
    for (const rules::Row& row : rules::BuiltInRows()) {
        if (!row.name.empty() && std::find(names.begin(), names.end(), row.name) == names.end())
            names.push_back(row.name);
    }
    return names;
}

std::string_view ConventionTitle(std::string_view convention) {
    for (const rules::Row& row : rules::BuiltInRows()) {
        // Rows can lack a name, and without the first test an empty convention would match one of
        // them.
        if (!convention.empty() && row.name == convention)
            return row.title;
    }
    // These titles apply when no row of the table has the name; an unknown name yields an empty
    // view.
    if (convention == "sum")
        return "sum of data";
    if (convention == "roland")
        return "Roland-style";
    if (convention == "xor")
        return "XOR";
    return {};
}

void RuleDoubts::CountAnew(std::string_view convention, std::string_view title, Status status) {
    const auto it = std::find_if(tally_.begin(), tally_.end(), [convention](const RuleDoubt& d) {
        return d.convention == convention;
    });
    // The index is taken before push_back, which may invalidate the iterator. For a new convention
    // it equals the old size, which is where the entry lands.
    last_ = static_cast<std::size_t>(it - tally_.begin());
    if (it == tally_.end())
        tally_.push_back(RuleDoubt{convention, title, 0, 0});
    RuleDoubt& d = tally_[last_];
    ++d.total;
    if (status == Status::Bad)
        ++d.bad;
}

void RuleDoubts::Merge(const RuleDoubts& later) {
    for (const RuleDoubt& d : later.tally_) {
        const auto it = std::find_if(tally_.begin(), tally_.end(), [&d](const RuleDoubt& e) {
            return e.convention == d.convention;
        });
        if (it == tally_.end()) {
            // Appending keeps the order of first appearance when parts are merged in input order,
            // and leaves the entry at last_ in its place.
            tally_.push_back(d);
            continue;
        }
        it->bad += d.bad;
        it->total += d.total;
    }
}

std::vector<RuleDoubt> RuleDoubts::Doubts() const {
    std::vector<RuleDoubt> doubts;
    for (const RuleDoubt& d : tally_) {
        // It takes at least 8 bad messages and more than half of the total: 8 of 15 is a doubt, 8
        // of 16 is not, nor is 7 of 7.
        if (d.bad >= 8 && d.bad * 2 > d.total)
            doubts.push_back(d);
    }
    return doubts;
}

std::string DoubtText(const RuleDoubt& d) {
    return std::to_string(d.bad) + " of " + std::to_string(d.total) + " " + std::string(d.title) +
           " messages look wrong. That usually means the file uses a variant Kavrel does not "
           "know.";
}

} // namespace kavrel::dump
