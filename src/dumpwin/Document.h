#pragma once

#include "dump/Dump.h"

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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
    // The checksum shown: the first wrong one, else the first (the high half of a CRC-32).
    std::uint16_t stored = 0;
    std::uint16_t computed = 0;
    std::uint16_t blocks = 0; // number of checksum fields
    dump::Status status : 4;
    dump::Formula formula : 4;
    std::uint8_t convention = 0;  // index into Document::names; 0 = none
    std::uint8_t commandName = 0; // index into Document::names; 0 = none
    std::uint8_t command = 0;
    // Packed so that a record takes 48 bytes; set by MakeRecord, like status and formula (a
    // value-initialised record has them 0).
    std::uint8_t makerSize : 2; // 0 to 3
    std::uint8_t modelSize : 3; // 0 to 4
    std::uint8_t hasCommand : 1;
    // Received from a port: the message was cut at the document's limit, or bytes went
    // missing inside it because the input could not keep up.
    std::uint8_t truncated : 1;
    std::uint8_t lost : 1;
    std::array<std::uint8_t, 3> maker{};
    std::array<std::uint8_t, 4> model{};
    std::uint8_t edited = 0; // its bytes were changed since the file was opened
};

// A window holds one per message, tens of millions for a big bank: keep it this small.
static_assert(sizeof(Record) <= 48, "a record grew");
static_assert(std::is_trivially_copyable_v<Record> && std::is_trivially_destructible_v<Record>);

// One number per distinct Model cell: the model's name depends on its maker and convention as
// well as its bytes (a 1-byte maker ID is in maker[0], a 3-byte one in 00 maker[1] maker[2]).
inline std::uint64_t ModelKey(const Record& r) {
    return (std::uint64_t{r.convention} << 56) |
           (std::uint64_t{static_cast<std::uint8_t>(r.maker[0] | r.maker[1])} << 48) |
           (std::uint64_t{r.maker[2]} << 40) | (std::uint64_t{r.makerSize} << 35) |
           (std::uint64_t{r.modelSize} << 32) | (std::uint64_t{r.model[0]} << 24) |
           (std::uint64_t{r.model[1]} << 16) | (std::uint64_t{r.model[2]} << 8) | r.model[3];
}

// Names the recogniser hands out as views into its static table, interned as small numbers.
class NameTable {
public:
    NameTable() : names_{std::string_view{}} {}
    std::uint8_t Intern(std::string_view name);
    const std::vector<std::string_view>& names() const { return names_; }

private:
    std::vector<std::string_view> names_;
};

// The records of a document in chunks of fixed size: appending never moves or copies the
// records already held, and the spare room is at most one chunk, so a file of twenty million
// small messages costs its records and little more.
class RecordList {
public:
    static constexpr std::size_t kChunk = std::size_t{1} << 16;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Record& operator[](std::size_t i) const { return chunks_[i / kChunk].get()[i % kChunk]; }
    Record& operator[](std::size_t i) { return chunks_[i / kChunk].get()[i % kChunk]; }
    void push_back(const Record& r);
    // Puts `records` in before `at` (at most size()), or takes `count` out from `at`; the
    // records after move along, so that these cost the records behind them.
    void Insert(std::size_t at, const std::vector<Record>& records);
    void Erase(std::size_t at, std::size_t count);

    class const_iterator {
    public:
        const_iterator(const RecordList* list, std::size_t i) : list_(list), i_(i) {}
        const Record& operator*() const { return (*list_)[i_]; }
        const Record* operator->() const { return &(*list_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }
        bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

    private:
        const RecordList* list_;
        std::size_t i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

private:
    // Raw room, so that a chunk's pages are touched only as records arrive.
    struct FreeChunk {
        void operator()(Record* p) const { ::operator delete(p); }
    };
    std::vector<std::unique_ptr<Record, FreeChunk>> chunks_;
    std::size_t size_ = 0;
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

// One replacement inside a message: the `removed` bytes at `at` gave way to `inserted`.
struct ByteChange {
    std::size_t at = 0;
    std::vector<std::uint8_t> removed;
    std::vector<std::uint8_t> inserted;
};

// An edit of one message as it was made, so that it can be undone and made again exactly:
// the user's change, then the checksum fields that followed it, and the record before and
// after (both over the message's own block).
struct MessageEdit {
    std::size_t record = 0;
    std::vector<ByteChange> changes;
    Record before{};
    Record after{};
};

// A change of which messages the document holds and in what order, as it was made: the
// records taken out (with the index each had) and put in (with the index each got), each
// list in ascending order.
struct MessagesEdit {
    std::vector<std::pair<std::size_t, Record>> removed;
    std::vector<std::pair<std::size_t, Record>> inserted;
    bool stepped = false; // a move by one place: the neighbours went round the records
};

// Why an edit of a message of `size` bytes may not be made, or nothing when it may: F0 and
// the final F7 stay where they are, nothing goes before F0 or after the final F7, and a
// message holds data bytes (00-7F) only.
std::optional<std::string> EditProblem(const std::uint8_t* message, std::size_t size,
                                       std::size_t at, std::size_t remove,
                                       const std::vector<std::uint8_t>& insert);

// Everything known about one file.
struct Document {
    std::string path; // as given, UTF-8
    std::uint64_t fileSize = 0;
    std::uint64_t fileTime = 0; // modification time in ms when the load began: a save notices a
                                // file changed since
    RecordList records;
    std::vector<std::vector<std::uint8_t>> blocks;
    dump::Summary summary;          // the statuses of the records so far
    std::uint64_t messageBytes = 0; // the bytes of the records so far
    std::vector<std::string_view> names{std::string_view{}};
    std::uint64_t bytesRead = 0;
    bool complete = false;  // the loader finished (also after a cancel)
    bool cancelled = false; // stopped by the user: the records are the file's beginning
    // Received from a MIDI port (`path` is the port's name): a record's offset is its arrival
    // in microseconds since the port opened.
    bool live = false;
    std::size_t limit = 0; // live: the most bytes a message may hold before it is cut
    std::optional<dump::InspectResult> result;

    // Adds a batch's records and bytes and counts them; returns the index of its first record.
    // Costs the batch alone, however many records the document holds.
    std::size_t Append(Batch&& batch);

    const std::uint8_t* Bytes(const Record& r) const { return blocks[r.block].data() + r.at; }
    std::string_view Name(std::uint8_t index) const {
        return index < names.size() ? names[index] : std::string_view{};
    }
    // The record recognised again in full (every checksum field), for the selected message.
    dump::Recognition Recognise(const Record& r) const;
    // A recognition with the record's maker, model and command, for the text helpers.
    dump::Recognition Light(const Record& r) const;

    // Replaces `remove` bytes at `at` of message `record` by `insert`; with `keepChecksums`
    // every checksum field its rule knows is then written with the value computed over the
    // new bytes. The record is recognised again and counted. The message moves into a block
    // of its own the first time, so that an edit costs the message, never the document.
    // The caller checks EditProblem first.
    MessageEdit Edit(std::size_t record, std::size_t at, std::size_t remove,
                     std::vector<std::uint8_t> insert, bool keepChecksums);
    // Takes the edit back, or makes it again, as Edit made it.
    void Undo(const MessageEdit& edit);
    void Redo(const MessageEdit& edit);

    // Takes the records out (indices ascending).
    MessagesEdit Remove(const std::vector<std::size_t>& records);
    // Copies of the records (ascending), each just after the last of them, in their order;
    // the copies have bytes of their own.
    MessagesEdit Duplicate(const std::vector<std::size_t>& records);
    // New messages before record `at` (at most the count), recognised as a load would.
    MessagesEdit Add(std::size_t at, const std::vector<std::vector<std::uint8_t>>& messages);
    // The records (ascending) one place up (towards the first) or down, past the neighbour
    // of the run they are in; a run already at the end stays.
    MessagesEdit Move(const std::vector<std::size_t>& records, bool up);
    // The records (ascending) taken out and put in, in their order, before the record that
    // was at `before` (the count for the end); nothing when that changes nothing.
    MessagesEdit MoveTo(const std::vector<std::size_t>& records, std::size_t before);
    // Makes or takes back a change of messages as one of the above made it.
    void Apply(const MessagesEdit& edit);
    void Revert(const MessagesEdit& edit);
    // Messages edited since the file was opened.
    std::size_t edited = 0;

private:
    void Replace(Record& r, std::size_t at, std::size_t count,
                 const std::vector<std::uint8_t>& with);
    void Recount(const Record& before, const Record& after);
    void Count(const Record& r, int sign);
    void Take(const std::vector<std::pair<std::size_t, Record>>& records);
    void Put(const std::vector<std::pair<std::size_t, Record>>& records);
    std::uint8_t Intern(std::string_view name);
    std::vector<bool> ownBlock_; // by block: holds one edited message
};

} // namespace kavrel::dumpwin
