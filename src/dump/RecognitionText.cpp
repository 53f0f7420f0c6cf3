// The recogniser's findings in words and hex, as the CLI and the window show them.
#include "dump/Recognise.h"

#include "dump/detail/Checking.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kavrel::dump {

namespace detail {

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

std::string ShortModelName(std::string_view name, std::size_t shown) {
    constexpr std::string_view kSeparator = " / ";
    std::vector<std::string_view> parts;
    while (!name.empty()) {
        const std::size_t at = name.find(kSeparator);
        parts.push_back(name.substr(0, at));
        name =
            at == std::string_view::npos ? std::string_view{} : name.substr(at + kSeparator.size());
    }
    // The table ends a long list with "(+N more)".
    std::uint64_t more = 0;
    if (!parts.empty() && parts.back().size() > 8 && parts.back().substr(0, 2) == "(+" &&
        parts.back().substr(parts.back().size() - 6) == " more)") {
        const std::string_view digits = parts.back().substr(2, parts.back().size() - 8);
        if (std::all_of(digits.begin(), digits.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            more = std::stoull(std::string(digits));
            parts.pop_back();
        }
    }
    std::string text;
    for (std::size_t i = 0; i < parts.size() && i < shown; ++i) {
        if (i > 0)
            text += kSeparator;
        text += parts[i];
    }
    more += parts.size() > shown ? parts.size() - shown : 0;
    if (more > 0)
        text += " and " + Number(more) + " more";
    return text;
}

std::string ModelLabel(const Recognition& r) {
    const std::string_view name = ModelName(r);
    return name.empty() ? ModelText(r) : ShortModelName(name, 1);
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

std::string ChecksumText(std::uint32_t value, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        s += hex[(value >> shift) & 15];
    return s;
}

} // namespace kavrel::dump
