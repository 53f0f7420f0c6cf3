#pragma once

#include "midi/Midi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Universal Identity Request and Reply (F0 7E dd 06 01 F7, F0 7E dd 06 02 ... F7): the
// question every instrument answers with its maker, family, member and version.
namespace kavrel::instrument {

constexpr std::uint8_t kAllDevices = 0x7F;

// F0 7E dd 06 01 F7.
std::vector<std::uint8_t> IdentityRequest(std::uint8_t device);
// Whether `m` is an Identity Request (to any device): what an echoing port sends back.
bool IsIdentityRequest(const std::uint8_t* m, std::size_t size);

struct IdentityReply {
    std::uint8_t device = 0;
    std::array<std::uint8_t, 3> maker{};
    std::size_t makerSize = 0; // 1, or 3 for an ID starting 00
    std::array<std::uint8_t, 2> family{};
    std::array<std::uint8_t, 2> member{};
    std::vector<std::uint8_t> version; // 4 bytes, or 3 where the instrument sends 3
};

// The reply held in `m` (F0 7E dd 06 02 maker family member version F7), with a maker ID of
// 1 or 3 bytes and 3 or 4 version bytes; nothing for any other message.
std::optional<IdentityReply> DecodeIdentityReply(const std::uint8_t* m, std::size_t size);

// The model the shared identity table knows for this maker, family and member; empty when
// it knows none.
std::string_view IdentityModel(const IdentityReply& reply);
// The maker's name from the manufacturer list; empty when not known.
std::string_view IdentityMaker(const IdentityReply& reply);
// Bytes as upper-case hex, space separated ("42 00").
std::string HexText(const std::uint8_t* data, std::size_t size);
// The version bytes as text ("1.10") when every one is a printable ASCII character.
std::optional<std::string> VersionText(const std::vector<std::uint8_t>& version);

// The reply's parts as a person reads them: the maker "Roland (41)" (the hex ID alone when
// the name is not known), the model or "unknown", and the version in hex with its text when
// printable: 31 2E 30 32 ("1.02").
std::string MakerLabel(const IdentityReply& reply);
std::string ModelLabel(const IdentityReply& reply);
std::string VersionLabel(const IdentityReply& reply);

// The output among `outputs` that belongs to the same device as `input`: the one with the
// same system address, else the one of the same ALSA client number, else the one of the same
// client name (up to the first ':', without JACK's "-01"), else the only one there is.
// Nothing when that is not clear.
std::optional<std::size_t> PairedOutput(const midi::PortInfo& input,
                                        const std::vector<midi::PortInfo>& outputs);

namespace identity_table {
struct IdentityModelRow {
    std::uint32_t maker; // a 1-byte ID as is; 00 xx yy as 0x10000 + (xx << 8 | yy)
    std::array<std::uint8_t, 2> family;
    std::array<std::uint8_t, 2> member;
    const char* model;
};
extern const IdentityModelRow kRows[];
extern const std::size_t kRowCount;
} // namespace identity_table

} // namespace kavrel::instrument
