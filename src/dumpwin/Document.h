#pragma once

#include "dump/Dump.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The messages of one dump file as the window keeps them: a compact record per message and
// the message bytes in a few large blocks, so that half a million rows cost tens of bytes each
// and no text is made until a row is shown.
namespace kavrel::dumpwin {

struct Record {
    std::uint64_t offset = 0; // as dump::Message::offset
    std::uint32_t block = 0;  // which block of Document::blocks holds the bytes
    std::uint32_t at = 0;     // where in that block
    std::uint32_t size = 0;
    std::uint32_t first = 0; // covered range of all checksums, valid when blocks > 0
    std::uint32_t last = 0;
    std::uint16_t stored = 0; // the checksum shown: the first wrong one, else the first
    std::uint16_t computed = 0;
    std::uint16_t blocks = 0; // number of checksum fields
    dump::Status status = dump::Status::Unknown;
    dump::Formula formula = dump::Formula::Sum;
    std::uint8_t convention = 0;  // index into Document::names; 0 = none
    std::uint8_t commandName = 0; // index into Document::names; 0 = none
    bool hasCommand = false;
    std::uint8_t command = 0;
    std::uint8_t makerSize = 0;
    std::uint8_t modelSize = 0;
    std::array<std::uint8_t, 3> maker{};
    std::array<std::uint8_t, 4> model{};
};

// Names the recogniser hands out as views into its static table, interned as small numbers.
class NameTable {
public:
    NameTable() : names_{std::string_view{}} {}
    std::uint8_t Intern(std::string_view name);
    const std::vector<std::string_view>& names() const { return names_; }

private:
    std::vector<std::string_view> names_;
};

// Messages read by the loader, handed to the window in one piece.
struct Batch {
    std::vector<Record> records; // block = 0, at = position in bytes
    std::vector<std::uint8_t> bytes;
    std::vector<std::string_view> names; // the loader's table so far
    std::uint64_t bytesRead = 0;
};

// Builds the record of one message; the bytes are appended to `bytes`.
Record MakeRecord(const dump::Message& m, const dump::Recognition& r, NameTable& names,
                  std::vector<std::uint8_t>& bytes);

// Everything known about one file.
struct Document {
    std::string path; // as given, UTF-8
    std::uint64_t fileSize = 0;
    std::vector<Record> records;
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<std::string_view> names{std::string_view{}};
    std::uint64_t bytesRead = 0;
    bool complete = false;  // the loader finished (also after a cancel)
    bool cancelled = false; // stopped by the user: the records are the file's beginning
    // Received from a MIDI port (`path` is the port's name): a record's offset is its arrival
    // in microseconds since the port opened.
    bool live = false;
    std::optional<dump::InspectResult> result;

    // Adds a batch's records and bytes; returns the index of its first record.
    std::size_t Append(Batch&& batch);

    const std::uint8_t* Bytes(const Record& r) const { return blocks[r.block].data() + r.at; }
    std::string_view Name(std::uint8_t index) const {
        return index < names.size() ? names[index] : std::string_view{};
    }
    // The record recognised again in full (every checksum field), for the selected message.
    dump::Recognition Recognise(const Record& r) const;
    // A recognition with the record's maker, model and command, for the text helpers.
    dump::Recognition Light(const Record& r) const;
};

} // namespace kavrel::dumpwin
