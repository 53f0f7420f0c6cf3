#pragma once

#include "sysex/Checksum.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Works out which checksum convention a SysEx message follows, from a table with one row per
// convention, and whether its checksum is right.
namespace kavrel::dump {

enum class Status { Ok, Bad, None, Unknown, Unterminated };

// "ok", "bad", "none", "unknown", "unterminated".
const char* StatusName(Status status);

enum class Formula {
    Sum,          // sum & 0x7F
    Complement,   // (128 - sum) & 0x7F, never 0x80
    Xor,          // xor & 0x7F
    KawaiSum,     // (0xA5 + sum) & 0x7F
    Sum14,        // sum & 0x3FFF, stored as two septets, high first
    DenibbledSum, // sum of bytes made from low-then-high nibble pairs, & 0x7F
    PackedSum8,   // 8-bit sum of the bytes unpacked from 7-bit groups, stored as the last one
    Crc32,        // FFFFFFFF - CRC-32 (the zlib one) of Base64-decoded bytes, stored before them
};

// Hex digits a checksum of the formula is shown with: 2, 4 for a 14-bit one, 8 for a CRC-32.
int ChecksumDigits(Formula formula);

// Why a message's checksum could not be checked (status Unknown).
enum class ReasonCode : std::uint8_t {
    None,
    TooShortForId,     // no room for a maker ID
    NoMakerRule,       // no rule for any message of this maker
    NoCommandRule,     // the maker has rules, none for this message
    Stated,            // a known checksum whose rule we do not have: `detail` says which
    ByteCount,         // a count field `a` that disagrees with the length `b`
    Length,            // a length `b` that the layout does not allow (`a`: the one it wants, or 0)
    UnknownLength,     // a length `b` not known for the layout, and a sum that does not confirm it
    Layout,            // the bytes do not fit the layout: `detail` says how
    TooShortForMethod, // the chosen method finds no checksum
};

struct Reason {
    ReasonCode code = ReasonCode::None;
    std::string_view title;  // the convention in words ("Yamaha bulk dump")
    std::string_view detail; // a fixed phrase for Stated and Layout
    std::uint64_t a = 0;
    std::uint64_t b = 0;
};

// One checksum field of a message: a message with several blocks has one per block.
struct ChecksumCheck {
    std::size_t first = 0; // covered positions, F0 = 0
    std::size_t last = 0;
    std::size_t position = 0; // of the checksum's first byte
    // Bytes the field takes: 2 for a 14-bit checksum, 6 Base64 characters for a CRC-32.
    std::size_t width = 1;
    std::uint32_t stored = 0;
    std::uint32_t computed = 0;
    bool ok = false; // stored == computed, or a stored value the convention always accepts
    // The `width` bytes that carry `computed` at `position`: what a fix writes.
    std::array<std::uint8_t, 6> fixed{};
};

struct Recognition {
    Status status = Status::Unknown;
    // Maker ID: 1 byte, or 3 bytes starting 00; size 0 when the message is too short.
    std::array<std::uint8_t, 3> makerId{};
    std::size_t makerIdSize = 0;
    std::string_view makerName;  // empty when the ID is not in the list
    std::string_view convention; // empty when unknown
    std::string_view title;      // the convention in words ("Behringer Wave"); empty when unknown
    std::array<std::uint8_t, 4> model{};
    std::size_t modelSize = 0; // 0: the convention defines no model
    std::optional<std::uint8_t> command;
    std::string_view commandName; // e.g. "DT1"; empty where the command has no name
    Formula formula = Formula::Sum;
    // Every checksum field, in message order; empty for none, unknown and unterminated.
    std::vector<ChecksumCheck> checks;
    // For Unknown: why.
    Reason reason;

    // The whole covered range: first of the first block to last of the last.
    std::optional<std::pair<std::size_t, std::size_t>> Range() const;
    // The field shown as stored/computed: the first wrong one, else the first.
    const ChecksumCheck* Shown() const;
    // ChecksumDigits of the formula.
    int Digits() const;
};

// The maker's name, or its ID in hex ("00 20 99", "5B") when the name is not known; empty
// for a message too short to hold an ID.
std::string MakerText(const Recognition& r);
// The maker ID in hex ("41", "00 20 33"); empty for a message too short to hold one.
std::string MakerIdText(const Recognition& r);
// The model bytes in hex ("6A", "00 00 00 0E"); empty when there is none.
std::string ModelText(const Recognition& r);
// The model's name from the makers' published model IDs ("Roland JV-1080"), empty when it is
// not known or the convention's model byte is not a model ID.
std::string_view ModelName(const Recognition& r);
// A model name of several models sharing one ID, cut to the first `shown` and how many more:
// "Roland JV-1080 / Roland XP-50 / Roland JV-2080 and 5 more" for 3.
std::string ShortModelName(std::string_view name, std::size_t shown);
// The first model of the name where it is known, without the maker's name before it, and how
// many more share the ID ("JV-1080 (+7)" for a Roland, "Boss ME-5"), else the model bytes in
// hex: how a table cell beside the maker's shows it.
std::string ModelLabel(const Recognition& r);
// The model bytes in hex with the short name after them where it is known:
// "6A (Roland JV-1080 / Roland XP-50 / Roland JV-2080 and 5 more)".
std::string ModelTextWithName(const Recognition& r);
// The command's name, or its byte in hex; empty when there is none.
std::string CommandText(const Recognition& r);
// Why an Unknown message was not checked, in a short phrase ("no rule for this Korg command",
// "Yamaha byte count 4030 disagrees with the length 34"); empty for the other statuses.
std::string ReasonText(const Recognition& r);
// A checksum value in hex with `digits` digits.
std::string ChecksumText(std::uint32_t value, int digits);

// The name of a maker ID from the MIDI manufacturer list, empty when not known.
std::string_view MakerName(const std::uint8_t* id, std::size_t size);
// The name of a model ID (1 to 5 bytes as sent) of a maker, empty when not known.
std::string_view ModelName(const std::uint8_t* maker, std::size_t makerSize,
                           const std::uint8_t* model, std::size_t modelSize);

// Recognises a message (F0 first). `terminated` says it ended with its F7; an unterminated
// message gets its maker but status Unterminated. `out` is reused to keep its storage.
void Recognise(const std::uint8_t* message, std::size_t size, bool terminated, Recognition& out);
Recognition Recognise(const std::uint8_t* message, std::size_t size, bool terminated);

// The convention of a message that Recognise finds Ok by its first row that fits the header,
// a row with one checksum before F7: most messages of a good dump. It is found with less work
// and fills no Recognition; every other message gives nullopt, and Recognise settles it.
struct QuickOk {
    std::string_view convention;
    std::string_view title;
};
std::optional<QuickOk> RecogniseOk(const std::uint8_t* message, std::size_t size, bool terminated);

// The window's rule instead of the table: `method` over the bytes from `startByte` (below 0:
// from F0) up to the byte before the checksum, the checksum being the byte before F7. A
// message too short for the method to find its F7 is Unknown.
struct FixedMethod {
    sysex::Method method = sysex::Method::ComplementOfSum;
    std::int32_t startByte = 0;
};
void RecogniseWith(const FixedMethod& fixed, const std::uint8_t* message, std::size_t size,
                   bool terminated, Recognition& out);

// Conventions of the table, by name, for documentation and tests.
std::vector<std::string_view> ConventionNames();
// A convention in words ("Behringer Wave"), for the table's names and the fixed methods';
// empty for a name that is neither.
std::string_view ConventionTitle(std::string_view convention);

// A file in which most messages of one convention come out bad is far more likely written in
// a variant of the convention than broken: fixing it would break it. This tally tells when.
struct RuleDoubt {
    std::string_view convention;
    std::string_view title;
    std::uint64_t bad = 0;
    std::uint64_t total = 0;
};

class RuleDoubts {
public:
    // Counts a checked message (Ok or Bad) under its convention; others are ignored.
    void Count(const Recognition& r) { Count(r.convention, r.title, r.status); }
    void Count(std::string_view convention, std::string_view title, Status status) {
        if (status != Status::Ok && status != Status::Bad)
            return;
        // A dump mostly repeats one convention, and the names come from one table: the last
        // entry, compared by address, is nearly always the one.
        if (last_ < tally_.size() && tally_[last_].convention.data() == convention.data()) {
            ++tally_[last_].total;
            tally_[last_].bad += status == Status::Bad ? 1 : 0;
            return;
        }
        CountAnew(convention, title, status);
    }
    // Adds the tally of a later part of the same input.
    void Merge(const RuleDoubts& later);
    // The conventions with at least 8 bad messages that are more than half of theirs, in the
    // order they first appeared.
    std::vector<RuleDoubt> Doubts() const;

private:
    void CountAnew(std::string_view convention, std::string_view title, Status status);

    std::vector<RuleDoubt> tally_; // a file holds few conventions: a short list is fastest
    std::size_t last_ = 0;         // the entry counted last
};

// "99 of 100 Behringer Wave messages look wrong. That usually means the file uses a variant
// Kavrel does not know."
std::string DoubtText(const RuleDoubt& d);

} // namespace kavrel::dump
