// The recogniser's findings in words and hex, as the CLI and the window show them.
#include "dump/Recognise.h"

#include "dump/detail/Checking.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kavrel::dump {

namespace detail {

// The bytes are parted by one space, so 0x41 and 0x0A read "41 0A". With n = 0 the pointer is not
// read and the string is empty.
std::string HexBytes(const std::uint8_t* p, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0)
            s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

} // namespace detail

namespace {

using detail::HexBytes;

std::string Number(std::uint64_t n) {
    return std::to_string(n);
}

} // namespace

std::string MakerText(const Recognition& r) {
    if (!r.makerName.empty())
        return std::string(r.makerName);
    return HexBytes(r.makerId.data(), r.makerIdSize);
}

std::string MakerIdText(const Recognition& r) {
    return HexBytes(r.makerId.data(), r.makerIdSize);
}

std::string ModelText(const Recognition& r) {
    return HexBytes(r.model.data(), r.modelSize);
}

namespace {

// The models of a name that several share ("A / B / (+9 more)"), and how many the table left
// out of it.
struct ModelList {
    std::vector<std::string_view> names;
    std::uint64_t more = 0;
};

// Cuts at " / " and turns a closing "(+N more)" into a number: "A / B / (+9 more)" gives the names
// A and B and more = 9. The names are views into the argument, so its characters must outlive the
// list.
ModelList SplitModels(std::string_view name) {
    constexpr std::string_view kSeparator = " / ";
    ModelList list;
    while (!name.empty()) {
        const std::size_t at = name.find(kSeparator);
        list.names.push_back(name.substr(0, at));
        name =
            at == std::string_view::npos ? std::string_view{} : name.substr(at + kSeparator.size());
    }
    // The table ends a long list with "(+N more)".
    if (!list.names.empty()) {
        const std::string_view last = list.names.back();
        // "(+" takes two characters and " more)" six, so a length above 8 leaves at least one
        // between them: "(+9 more)" has nine, and substr(2, 1) is "9".
        const std::string_view digits =
            last.size() > 8 && last.substr(0, 2) == "(+" && last.substr(last.size() - 6) == " more)"
                ? last.substr(2, last.size() - 8)
                : std::string_view{};
        // With fewer than ten digits std::stoull cannot overflow and throw. An ending that fails
        // this test stays in the list as an ordinary name.
        if (!digits.empty() && digits.size() < 10 &&
            std::all_of(digits.begin(), digits.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            list.more = std::stoull(std::string(digits));
            list.names.pop_back();
        }
    }
    return list;
}

} // namespace

std::string ShortModelName(std::string_view name, std::size_t shown) {
    const ModelList list = SplitModels(name);
    std::string text;
    for (std::size_t i = 0; i < list.names.size() && i < shown; ++i) {
        if (i > 0)
            text += " / ";
        text += list.names[i];
    }
    // Names beyond the limit join those the table left out: four names with "(+9 more)" and shown
    // = 3 end in "and 10 more".
    const std::uint64_t more =
        list.more + (list.names.size() > shown ? list.names.size() - shown : 0);
    if (more > 0)
        text += " and " + Number(more) + " more";
    return text;
}

std::string ModelLabel(const Recognition& r) {
    std::string_view name = ModelName(r);
    if (name.empty())
        return ModelText(r);
    // The maker stands beside it: "JD-Xi" for "Roland JD-Xi", but "Boss ME-5" stays.
    const std::string_view maker = r.makerName;
    // The extra 1 is the space, so a name is never cut down to nothing. Asking for the space also
    // leaves a longer word that merely begins with the maker's name whole.
    if (!maker.empty() && name.size() > maker.size() + 1 && name.substr(0, maker.size()) == maker &&
        name[maker.size()] == ' ')
        name.remove_prefix(maker.size() + 1);
    // "JV-1080 (+7)": about as wide as the hex it stands for, so that the row stays in view.
    const ModelList list = SplitModels(name);
    // A name that is just "(+9 more)" leaves the list empty; without this return front() would be
    // undefined and size() - 1 below would wrap around.
    if (list.names.empty())
        return ModelText(r);
    // The first name is shown, so it is not counted: "A / B / (+9 more)" gives 9 + 2 - 1, hence "A
    // (+10)".
    const std::uint64_t more = list.more + list.names.size() - 1;
    return std::string(list.names.front()) + (more > 0 ? " (+" + Number(more) + ")" : "");
}

std::string ModelTextWithName(const Recognition& r) {
    const std::string_view name = ModelName(r);
    std::string text = ModelText(r);
    if (!name.empty())
        text += " (" + ShortModelName(name, 3) + ")";
    return text;
}

std::string CommandText(const Recognition& r) {
    if (!r.commandName.empty())
        return std::string(r.commandName);
    if (r.command)
        return HexBytes(&*r.command, 1);
    return {};
}

// The two numbers in a Reason change meaning with its code. For ByteCount, a is the count and b
// the length it disagrees with; for Length, a is the length the layout has, or 0 for a message too
// short for its checksum, and b the length found.
std::string ReasonText(const Recognition& r) {
    if (r.status != Status::Unknown)
        return {};
    const Reason& why = r.reason;
    const std::string title(why.title);
    switch (why.code) {
    case ReasonCode::None:
        return {};
    case ReasonCode::TooShortForId:
        return "too short to hold a maker ID";
    case ReasonCode::NoMakerRule:
        if (r.makerName.empty())
            return "no rule for maker ID " + MakerText(r);
        return "no rule for " + MakerText(r) + " messages";
    case ReasonCode::NoCommandRule:
        return "no rule for this " + MakerText(r) + " command";
    case ReasonCode::Stated:
        return std::string(why.detail);
    case ReasonCode::ByteCount:
        return MakerText(r) + " byte count " + Number(why.a) + " disagrees with the length " +
               Number(why.b);
    case ReasonCode::Length:
        if (why.a != 0)
            return title + ": " + Number(why.b) + " bytes where its layout has " + Number(why.a);
        return title + ": " + Number(why.b) + " bytes, too short for its checksum";
    case ReasonCode::UnknownLength:
        return title + ": " + Number(why.b) + " bytes, a length whose layout is not known";
    case ReasonCode::Layout:
        return title + ": " + std::string(why.detail);
    case ReasonCode::TooShortForMethod:
        return "too short for the chosen method";
    }
    return {};
}

// Writes the lowest digits * 4 bits, highest digit first: 0x1A5 gives "A5" for 2 digits and "01A5"
// for 4. More than 8 digits would shift a 32-bit value by its whole width, which is undefined.
std::string ChecksumText(std::uint32_t value, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        s += hex[(value >> shift) & 15];
    return s;
}

} // namespace kavrel::dump
