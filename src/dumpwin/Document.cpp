/*
 * Keeps a dump's messages as small records over shared byte blocks, and changes them in ways that
 * can be taken back. MakeRecord turns a message and its recognition into a record, and Append
 * adopts a batch of them as one new block. Edit gives its message a block of its own and logs the
 * byte replacements; changes of order or membership log record snapshots with their indices, which
 * Apply and Revert replay. Both kinds of log name records by index, so they must be undone in the
 * reverse of the order they were made. Totals are adjusted record by record, not counted anew.
 */
#include "dumpwin/Document.h"

#include <algorithm>
#include <limits>

namespace kavrel::dumpwin {

// Number 0 stands for no name, so the searches start at 1. The first pass compares only addresses
// and lengths, which is cheap for a name seen before; the second compares characters, so equal
// text stored elsewhere still gets its old number.
std::uint8_t NameTable::Intern(std::string_view name) {
    if (name.empty())
        return 0;
    for (std::size_t i = 1; i < names_.size(); ++i) {
        // The recogniser's names live in its static table: equal views share their storage.
        if (names_[i].data() == name.data() && names_[i].size() == name.size())
            return static_cast<std::uint8_t>(i);
    }
    for (std::size_t i = 1; i < names_.size(); ++i) {
        if (names_[i] == name)
            return static_cast<std::uint8_t>(i);
    }
    // A number must fit one byte: with 255 entries the new name becomes 255, and with 256 the
    // table is full and further names are recorded as 0.
    if (names_.size() > std::numeric_limits<std::uint8_t>::max())
        return 0;
    names_.push_back(name);
    return static_cast<std::uint8_t>(names_.size() - 1);
}

namespace {

// The record's fields that follow from its recognition; `intern` numbers a name.
template <typename Intern> void Describe(Record& rec, const dump::Recognition& r, Intern&& intern) {
    // offset, block, at, size, edited, truncated and lost are left alone, so Edit can describe a
    // record anew without losing where its bytes lie.
    rec.status = r.status;
    rec.formula = r.formula;
    rec.convention = intern(r.convention);
    rec.commandName = intern(r.commandName);
    // The flag tells a command of value 0 from no command.
    rec.hasCommand = r.command.has_value() ? 1 : 0;
    rec.command = r.command.value_or(0);
    // The sizes are clamped before the mask, since a mask alone would turn a maker size of 4 into
    // 0.
    rec.makerSize = static_cast<std::uint8_t>(std::min<std::size_t>(r.makerIdSize, 3) & 3);
    rec.maker = r.makerId;
    rec.modelSize = static_cast<std::uint8_t>(std::min<std::size_t>(r.modelSize, 4) & 7);
    rec.model = r.model;
    rec.blocks = static_cast<std::uint16_t>(std::min<std::size_t>(r.checks.size(), 0xFFFF));
    // Reset first, so that an edit after which no checksum is found leaves no old range behind.
    rec.first = rec.last = 0;
    if (const auto range = r.Range()) {
        rec.first = static_cast<std::uint32_t>(range->first);
        rec.last = static_cast<std::uint32_t>(range->second);
    }
    rec.stored = rec.computed = 0;
    if (const dump::ChecksumCheck* shown = r.Shown()) {
        // A wider checksum keeps its high half here, enough to sort by; it is shown in full
        // from the message.
        const int shift = dump::ChecksumDigits(r.formula) > 4 ? 16 : 0;
        // A stored value of 12345678 hex is kept as 1234 hex; one of up to four digits is kept
        // whole.
        rec.stored = static_cast<std::uint16_t>(shown->stored >> shift);
        rec.computed = static_cast<std::uint16_t>(shown->computed >> shift);
    }
}

// Takes one message out of a summary again. The status must be the one it was counted under, so
// callers pass the record as it was before the change.
void Uncount(dump::Summary& s, dump::Status status) {
    --s.messages;
    switch (status) {
    case dump::Status::Ok:
        --s.ok;
        break;
    case dump::Status::Bad:
        --s.bad;
        break;
    case dump::Status::None:
        --s.none;
        break;
    case dump::Status::Unknown:
        --s.unknown;
        break;
    case dump::Status::Unterminated:
        --s.unterminated;
        break;
    }
}

// A message ends with its F7; one cut short (unterminated) has none.
bool Terminated(const std::uint8_t* m, std::size_t size) {
    return size >= 2 && m[size - 1] == 0xF7;
}

} // namespace

Record MakeRecord(const dump::Message& m, const dump::Recognition& r, NameTable& names,
                  std::vector<std::uint8_t>& bytes) {
    Record rec{};
    rec.offset = m.offset;
    // The position is read before the bytes are appended. The size is cut to the room left, so
    // that position plus size stays within 32 bits. block stays 0 until Append sets it.
    rec.at = static_cast<std::uint32_t>(bytes.size());
    const std::size_t size =
        std::min<std::size_t>(m.size, std::numeric_limits<std::uint32_t>::max() - bytes.size());
    rec.size = static_cast<std::uint32_t>(size);
    bytes.insert(bytes.end(), m.data, m.data + size);
    Describe(rec, r, [&names](std::string_view name) { return names.Intern(name); });
    return rec;
}

std::optional<std::string> EditProblem(const std::uint8_t* message, std::size_t size,
                                       std::size_t at, std::size_t remove,
                                       const std::vector<std::uint8_t>& insert) {
    // The first test keeps size - at from wrapping below zero in the second.
    if (at > size || remove > size - at)
        return "the bytes are outside the message";
    const bool terminated = Terminated(message, size);
    // For F0 43 F7 this is 2: the byte at 1 may be replaced and data may be inserted at 2, before
    // the F7, but removing a byte at 2 would reach 3 and is refused. An unterminated message may
    // also grow at its very end.
    const std::size_t end = terminated ? size - 1 : size; // where data may go up to
    if (at == 0)
        return "F0 starts every message and stays";
    if (at + remove > end || (at == size && terminated))
        return "F7 ends the message and stays";
    for (const std::uint8_t b : insert) {
        if (b > 0x7F)
            return "a message holds data bytes from 00 to 7F only";
    }
    return std::nullopt;
}

void RecordList::push_back(const Record& r) {
    // True only when every chunk is full; a spare chunk that Erase left is used up first. Index
    // 65536 lands in chunk 1, slot 0.
    if (size_ == chunks_.size() * kChunk) {
        chunks_.emplace_back(static_cast<Record*>(::operator new(kChunk * sizeof(Record))));
    }
    // The chunk is raw memory, so the record has to be constructed in place, not assigned.
    new (&chunks_[size_ / kChunk].get()[size_ % kChunk]) Record(r);
    ++size_;
}

void RecordList::Insert(std::size_t at, const std::vector<Record>& records) {
    const std::size_t old = size_;
    // This first builds the new last slots; the values are then overwritten as needed. Putting X
    // at 1 into A B C gives A B C X, after the shift A B B C, and at last A X B C. Shifting from
    // the front would overwrite records not yet moved.
    for (const Record& r : records)
        push_back(r);
    // The records from `at` on move to the end, one at a time from the back.
    const std::size_t n = records.size();
    for (std::size_t i = old; i-- > at;)
        (*this)[i + n] = (*this)[i];
    for (std::size_t k = 0; k < n; ++k)
        (*this)[at + k] = records[k];
}

void RecordList::Erase(std::size_t at, std::size_t count) {
    for (std::size_t i = at; i + count < size_; ++i)
        (*this)[i] = (*this)[i + count];
    size_ -= count;
    // Leaves at most one empty chunk, so that a list going back and forth over a chunk border does
    // not free and allocate each time. With 65536 records left, three chunks become two.
    while (!chunks_.empty() && chunks_.size() * kChunk >= size_ + 2 * kChunk)
        chunks_.pop_back();
}

std::size_t Document::Append(Batch&& batch) {
    const std::size_t first = records.size();
    names = std::move(batch.names);
    bytesRead = std::max(bytesRead, batch.bytesRead);
    // A batch without records still brings its names and progress, but adds no empty block.
    if (batch.records.empty())
        return first;
    const auto block = static_cast<std::uint32_t>(blocks.size());
    blocks.push_back(std::move(batch.bytes));
    for (Record& r : batch.records) {
        r.block = block;
        records.push_back(r);
        summary.Count(r.status);
        messageBytes += r.size;
    }
    return first;
}

dump::Recognition Document::Recognise(const Record& r) const {
    dump::Recognition out;
    // The status recorded earlier tells the recogniser whether the message has its end.
    dump::Recognise(Bytes(r), r.size, r.status != dump::Status::Unterminated, out);
    return out;
}

// Filled from the record alone, without reading the message's bytes, so the individual checksum
// fields are not in it.
dump::Recognition Document::Light(const Record& r) const {
    dump::Recognition out;
    out.status = r.status;
    out.makerId = r.maker;
    out.makerIdSize = r.makerSize;
    out.makerName = dump::MakerName(r.maker.data(), r.makerSize);
    out.model = r.model;
    out.modelSize = r.modelSize;
    if (r.hasCommand)
        out.command = r.command;
    out.commandName = Name(r.commandName);
    out.convention = Name(r.convention);
    out.formula = r.formula;
    return out;
}

} // namespace kavrel::dumpwin

namespace kavrel::dumpwin {

// Numbers names for messages edited or added here, with the limits of NameTable::Intern: 0 for an
// empty name or a full table. Names go in at the end, so numbers already held by records stay
// right.
std::uint8_t Document::Intern(std::string_view name) {
    if (name.empty())
        return 0;
    for (std::size_t i = 1; i < names.size(); ++i) {
        if (names[i] == name)
            return static_cast<std::uint8_t>(i);
    }
    if (names.size() > std::numeric_limits<std::uint8_t>::max())
        return 0;
    names.push_back(name); // the recogniser's static table outlives every document
    return static_cast<std::uint8_t>(names.size() - 1);
}

// Works only on a message that has its block to itself: `at` is used as a position in the block,
// and the block's length becomes the message's size.
void Document::Replace(Record& r, std::size_t at, std::size_t count,
                       const std::vector<std::uint8_t>& with) {
    std::vector<std::uint8_t>& block = blocks[r.block];
    if (count == with.size()) {
        std::copy(with.begin(), with.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
        block.erase(block.begin() + static_cast<std::ptrdiff_t>(at),
                    block.begin() + static_cast<std::ptrdiff_t>(at + count));
        block.insert(block.begin() + static_cast<std::ptrdiff_t>(at), with.begin(), with.end());
    }
    r.size = static_cast<std::uint32_t>(block.size());
}

// Moves one record's share of the totals from its old state to its new one. Since edited is 0 or 1
// in a record, a second edit of the same message leaves the count as it is, and undoing the first
// lowers it.
void Document::Recount(const Record& before, const Record& after) {
    Uncount(summary, before.status);
    summary.Count(after.status);
    messageBytes = messageBytes - before.size + after.size;
    if (result) {
        Uncount(result->summary, before.status);
        result->summary.Count(after.status);
    }
    edited = edited - before.edited + after.edited;
}

MessageEdit Document::Edit(std::size_t record, std::size_t at, std::size_t remove,
                           std::vector<std::uint8_t> insert, bool keepChecksums) {
    Record& r = records[record];
    // A block beyond the end of ownBlock_ counts as shared, because Append, Duplicate and Add push
    // blocks without extending it.
    if (r.block >= ownBlock_.size() || !ownBlock_[r.block]) {
        // The message's own copy: its block may grow and shrink without moving any other.
        blocks.emplace_back(Bytes(r), Bytes(r) + r.size);
        r.block = static_cast<std::uint32_t>(blocks.size() - 1);
        r.at = 0;
        ownBlock_.resize(blocks.size(), false);
        ownBlock_[r.block] = true;
    }
    MessageEdit edit;
    edit.record = record;
    // Taken after the move to an own block, so that Undo returns to a record pointing at the block
    // whose bytes it restores.
    edit.before = r;
    const std::uint8_t* bytes = Bytes(r);
    ByteChange change{at, {bytes + at, bytes + at + remove}, std::move(insert)};
    Replace(r, at, remove, change.inserted);
    edit.changes.push_back(std::move(change));
    dump::Recognition rec = Recognise(r);
    // A checksum may cover another (a block sum over the bytes of the blocks before it):
    // the fields are written until every one holds its computed value.
    for (int round = 0; keepChecksums && round < 4; ++round) {
        bool wrote = false;
        for (const dump::ChecksumCheck& c : rec.checks) {
            // Fields that are right already, or would run past the message, are not written. The
            // others keep their width, so the positions of the remaining checks stay valid during
            // this pass.
            if (c.ok || c.position + c.width > r.size)
                continue;
            const std::uint8_t* b = Bytes(r) + c.position;
            ByteChange field{
                c.position, {b, b + c.width}, {c.fixed.begin(), c.fixed.begin() + c.width}};
            Replace(r, c.position, c.width, field.inserted);
            edit.changes.push_back(std::move(field));
            wrote = true;
        }
        if (!wrote)
            break;
        // Writing one field can make another that covers it wrong, so the checks are computed
        // again. Four rounds at most keep the loop finite.
        rec = Recognise(r);
    }
    Describe(r, rec, [this](std::string_view name) { return Intern(name); });
    r.edited = 1;
    edit.after = r;
    Recount(edit.before, edit.after);
    return edit;
}

void Document::Undo(const MessageEdit& edit) {
    Record& r = records[edit.record];
    const Record now = r;
    // Backwards, because each position refers to the message as the changes before it left it.
    // After two bytes inserted at 5 and a checksum written at 10, the checksum goes back first,
    // while it is still at 10.
    for (auto c = edit.changes.rbegin(); c != edit.changes.rend(); ++c)
        Replace(r, c->at, c->inserted.size(), c->removed);
    r = edit.before;
    Recount(now, r);
}

void Document::Redo(const MessageEdit& edit) {
    Record& r = records[edit.record];
    const Record now = r;
    for (const ByteChange& c : edit.changes)
        Replace(r, c.at, c.removed.size(), c.inserted);
    r = edit.after;
    Recount(now, r);
}

void Document::Count(const Record& r, int sign) {
    if (sign > 0) {
        summary.Count(r.status);
        messageBytes += r.size;
        edited += r.edited;
        if (result)
            result->summary.Count(r.status);
    } else {
        Uncount(summary, r.status);
        messageBytes -= r.size;
        edited -= r.edited;
        if (result)
            Uncount(result->summary, r.status);
    }
}

void Document::Take(const std::vector<std::pair<std::size_t, Record>>& list) {
    // From the back, so that the indices before stay right.
    for (auto i = list.rbegin(); i != list.rend(); ++i) {
        // Counted out before Erase, while the index still leads to this record. Its bytes stay in
        // their block, so Put can bring the message back from the snapshot alone.
        Count(records[i->first], -1);
        records.Erase(i->first, 1);
    }
}

void Document::Put(const std::vector<std::pair<std::size_t, Record>>& list) {
    // Ascending: each index is the record's place once those before it are in.
    for (const auto& [at, r] : list) {
        records.Insert(at, {r});
        Count(r, +1);
    }
}

// The order matters: removed holds indices in the list before the change, inserted those in the
// list after it.
void Document::Apply(const MessagesEdit& edit) {
    Take(edit.removed);
    Put(edit.inserted);
}

void Document::Revert(const MessagesEdit& edit) {
    // Taking out what came in is done with the records at their new places.
    Take(edit.inserted);
    Put(edit.removed);
}

MessagesEdit Document::Remove(const std::vector<std::size_t>& list) {
    MessagesEdit edit;
    for (const std::size_t i : list)
        edit.removed.emplace_back(i, records[i]);
    Apply(edit);
    return edit;
}

MessagesEdit Document::Duplicate(const std::vector<std::size_t>& list) {
    MessagesEdit edit;
    if (list.empty())
        return edit;
    std::vector<std::uint8_t> bytes;
    // Copies follow the last chosen record: for 2 and 4 they land at 5 and 6.
    std::size_t at = list.back() + 1;
    for (const std::size_t i : list) {
        Record r = records[i];
        const std::uint8_t* b = Bytes(r);
        r.at = static_cast<std::uint32_t>(bytes.size());
        bytes.insert(bytes.end(), b, b + r.size);
        edit.inserted.emplace_back(at++, r);
    }
    blocks.push_back(std::move(bytes));
    // The block number is known only now that the copied bytes have been pushed as one block.
    for (auto& [place, r] : edit.inserted)
        r.block = static_cast<std::uint32_t>(blocks.size() - 1);
    Apply(edit);
    return edit;
}

MessagesEdit Document::Add(std::size_t at, const std::vector<std::vector<std::uint8_t>>& messages) {
    MessagesEdit edit;
    std::vector<std::uint8_t> bytes;
    std::vector<Record> made;
    for (const std::vector<std::uint8_t>& m : messages) {
        Record r{};
        r.at = static_cast<std::uint32_t>(bytes.size());
        r.size = static_cast<std::uint32_t>(m.size());
        bytes.insert(bytes.end(), m.begin(), m.end());
        dump::Recognition rec;
        dump::Recognise(m.data(), m.size(), Terminated(m.data(), m.size()), rec);
        Describe(r, rec, [this](std::string_view name) { return Intern(name); });
        // An added message counts as edited, since it was not in the file.
        r.edited = 1;
        made.push_back(r);
    }
    blocks.push_back(std::move(bytes));
    for (Record& r : made) {
        r.block = static_cast<std::uint32_t>(blocks.size() - 1);
        edit.inserted.emplace_back(at++, r);
    }
    Apply(edit);
    return edit;
}

MessagesEdit Document::MoveTo(const std::vector<std::size_t>& list, std::size_t before) {
    MessagesEdit edit;
    before = std::min(before, records.size());
    // Where the first goes once they are all out: the records before `before` that stay.
    std::size_t at = before;
    // Moving 1 and 2 before 4 gives 4 - 2 = 2, so they end at 2 and 3 and the old 3 moves to 1.
    for (const std::size_t i : list)
        at -= i < before ? 1 : 0;
    // When the records would land where they are, an empty edit is returned and no totals or
    // records are touched.
    bool same = true;
    for (std::size_t k = 0; k < list.size(); ++k)
        same = same && list[k] == at + k;
    if (list.empty() || same)
        return edit;
    for (std::size_t k = 0; k < list.size(); ++k) {
        edit.removed.emplace_back(list[k], records[list[k]]);
        edit.inserted.emplace_back(at + k, records[list[k]]);
    }
    Apply(edit);
    return edit;
}

MessagesEdit Document::Move(const std::vector<std::size_t>& list, bool up) {
    MessagesEdit edit;
    edit.stepped = true;
    // Each run of neighbouring records trades places with the record beyond it.
    std::size_t k = 0;
    std::vector<std::pair<std::size_t, std::size_t>> runs; // first, last
    while (k < list.size()) {
        // The chosen indices 1, 2, 5 make two runs, 1 to 2 and 5 to 5.
        std::size_t last = k;
        while (last + 1 < list.size() && list[last + 1] == list[last] + 1)
            ++last;
        runs.emplace_back(list[k], list[last]);
        k = last + 1;
    }
    // The neighbour that moves to the other end of each run; kept in ascending order.
    for (const auto& [first, last] : runs) {
        if (up && first > 0) {
            edit.removed.emplace_back(first - 1, records[first - 1]);
        } else if (!up && last + 1 < records.size()) {
            edit.removed.emplace_back(last + 1, records[last + 1]);
        }
    }
    if (edit.removed.empty())
        return edit;
    // The neighbour goes to the other end of its run: the run's last place moving up, its
    // first moving down (indices in the list as it ends, ascending).
    for (const auto& [first, last] : runs) {
        // Only the neighbour is moved, however long the run. For the run 3 to 5 going up, record 2
        // is taken out, the run slides to 2 to 4, and the old 2 goes in at 5.
        if (up && first > 0)
            edit.inserted.emplace_back(last, records[first - 1]);
        else if (!up && last + 1 < records.size())
            edit.inserted.emplace_back(first, records[last + 1]);
    }
    Apply(edit);
    return edit;
}

} // namespace kavrel::dumpwin
