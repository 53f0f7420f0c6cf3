/*
 * Builds the Identity Request, recognises its echo and takes a reply apart into an IdentityReply,
 * from which the lookups and label functions make readable text. Those functions rely on makerSize
 * being 1 or 3, as DecodeIdentityReply sets it, so they expect a reply that went through it.
 * PairedOutput is separate work: it matches an input to an output by trying ever looser tests on
 * the ports' addresses and names. Nothing is kept between calls.
 */
#include "instrument/Identity.h"

#include "dump/Recognise.h"

#include <cctype>

namespace kavrel::instrument {

// The mask keeps the device a data byte: a value of 0x80 or more would put a status byte inside
// the SysEx message.
std::vector<std::uint8_t> IdentityRequest(std::uint8_t device) {
    return {0xF0, 0x7E, static_cast<std::uint8_t>(device & 0x7F), 0x06, 0x01, 0xF7};
}

bool IsIdentityRequest(const std::uint8_t* m, std::size_t size) {
    return size == 6 && m[0] == 0xF0 && m[1] == 0x7E && m[2] < 0x80 && m[3] == 0x06 &&
           m[4] == 0x01 && m[5] == 0xF7;
}

// The length decides the layout. F0 7E 10 06 02 41 42 00 00 01 31 2E 30 32 F7 is 15 bytes: the
// maker starts at 5, body is 15 - 1 - 5 = 9, and less one maker byte that leaves 8, so family and
// member take 4 and the version 4.
std::optional<IdentityReply> DecodeIdentityReply(const std::uint8_t* m, std::size_t size) {
    // F0 7E dd 06 02, the maker (1 or 3 bytes), family 2, member 2, version 3 or 4, F7.
    if (size < 5 || m[0] != 0xF0 || m[1] != 0x7E || m[3] != 0x06 || m[4] != 0x02 ||
        m[size - 1] != 0xF7)
        return std::nullopt;
    // Between F0 and F7 only data bytes may stand; a status byte there means the message was
    // broken off or mixed with another.
    for (std::size_t i = 1; i + 1 < size; ++i) {
        if (m[i] >= 0x80)
            return std::nullopt;
    }
    IdentityReply reply;
    reply.device = m[2];
    std::size_t at = 5;
    // Six bytes, F7 straight after 02, hold no maker: m[5] would be the F7 itself.
    if (at >= size - 1)
        return std::nullopt;
    reply.makerSize = m[at] == 0 ? 3 : 1;
    const std::size_t body = size - 1 - at; // bytes between 02 and F7
    // The min stops the unsigned subtraction from wrapping when the body is shorter than the maker
    // ID; the next test then refuses it.
    const std::size_t rest = body - std::min(body, reply.makerSize);
    if (body < reply.makerSize || (rest != 7 && rest != 8))
        return std::nullopt;
    for (std::size_t i = 0; i < reply.makerSize; ++i)
        reply.maker[i] = m[at++];
    reply.family = {m[at], m[at + 1]};
    reply.member = {m[at + 2], m[at + 3]};
    at += 4;
    // The version is whatever remains before F7, which the length test has limited to 3 or 4
    // bytes.
    reply.version.assign(m + at, m + size - 1);
    return reply;
}

std::string_view IdentityModel(const IdentityReply& reply) {
    // The added 0x10000 keeps the two kinds of ID apart: 00 00 41 becomes 0x10041 and cannot match
    // the one-byte 41.
    const std::uint32_t key =
        reply.makerSize == 1 ? reply.maker[0]
                             : 0x10000u + (std::uint32_t{reply.maker[1]} << 8 | reply.maker[2]);
    for (std::size_t i = 0; i < identity_table::kRowCount; ++i) {
        const auto& row = identity_table::kRows[i];
        if (row.maker == key && row.family == reply.family && row.member == reply.member)
            return row.model;
    }
    return {};
}

std::string_view IdentityMaker(const IdentityReply& reply) {
    return dump::MakerName(reply.maker.data(), reply.makerSize);
}

namespace {

std::string_view Before(std::string_view text, char c) {
    const std::size_t at = text.find(c);
    return at == std::string_view::npos ? text : text.substr(0, at);
}

// The client of a port's name, without the "-01" that JACK appends to a second client of
// the same name (a program's input and output are often two clients).
std::string_view Client(std::string_view name) {
    // "synth-01:out" gives "synth-01", then "synth". A name of just "-01" stays whole, so the
    // result is not cut down to nothing.
    std::string_view client = Before(name, ':');
    if (client.size() > 3 && client[client.size() - 3] == '-' &&
        std::isdigit(static_cast<unsigned char>(client[client.size() - 2])) &&
        std::isdigit(static_cast<unsigned char>(client[client.size() - 1])))
        client.remove_suffix(3);
    return client;
}

// The one index of `outputs` that `same` holds for; nothing for none or several.
template <class Same>
std::optional<std::size_t> Only(const std::vector<midi::PortInfo>& outputs, Same same) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!same(outputs[i]))
            continue;
        // A second match makes the answer unclear, so the search gives up rather than take the
        // first.
        if (found)
            return std::nullopt;
        found = i;
    }
    return found;
}

} // namespace

std::string MakerLabel(const IdentityReply& reply) {
    const std::string id = HexText(reply.maker.data(), reply.makerSize);
    const std::string_view maker = IdentityMaker(reply);
    return maker.empty() ? id : std::string(maker) + " (" + id + ")";
}

std::string ModelLabel(const IdentityReply& reply) {
    const std::string_view model = IdentityModel(reply);
    return model.empty() ? std::string("unknown") : std::string(model);
}

std::string VersionLabel(const IdentityReply& reply) {
    std::string label = HexText(reply.version.data(), reply.version.size());
    if (const auto text = VersionText(reply.version))
        label += " (\"" + *text + "\")";
    return label;
}

std::optional<std::size_t> PairedOutput(const midi::PortInfo& input,
                                        const std::vector<midi::PortInfo>& outputs) {
    // Each test that finds no output, or more than one, falls through to the next, looser one.
    // Without an address the search starts at the client names.
    if (!input.address.empty()) {
        if (auto i =
                Only(outputs, [&](const midi::PortInfo& o) { return o.address == input.address; }))
            return i;
        // ALSA: the same client number ("20:0" and "20:1").
        const std::string_view number = Before(input.address, ':');
        if (auto i = Only(outputs, [&](const midi::PortInfo& o) {
                return !o.address.empty() && Before(o.address, ':') == number;
            }))
            return i;
    }
    const std::string_view client = Client(input.name);
    if (auto i = Only(outputs, [&](const midi::PortInfo& o) { return Client(o.name) == client; }))
        return i;
    // With one output there is nothing to choose between, so it is taken even when neither address
    // nor name agrees.
    if (outputs.size() == 1)
        return 0;
    return std::nullopt;
}

std::string HexText(const std::uint8_t* data, std::size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0)
            text += ' ';
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
    }
    return text;
}

std::optional<std::string> VersionText(const std::vector<std::uint8_t>& version) {
    // An empty version counts as no text; otherwise VersionLabel would add a pair of empty quotes.
    if (version.empty())
        return std::nullopt;
    for (std::uint8_t b : version) {
        if (b < 0x20 || b > 0x7E)
            return std::nullopt;
    }
    return std::string(version.begin(), version.end());
}

} // namespace kavrel::instrument
