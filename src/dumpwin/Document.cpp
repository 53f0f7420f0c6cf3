#include "dumpwin/Document.h"

#include <algorithm>
#include <limits>

namespace kavrel::dumpwin {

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
    if (names_.size() > std::numeric_limits<std::uint8_t>::max())
        return 0;
    names_.push_back(name);
    return static_cast<std::uint8_t>(names_.size() - 1);
}

Record MakeRecord(const dump::Message& m, const dump::Recognition& r, NameTable& names,
                  std::vector<std::uint8_t>& bytes) {
    Record rec{};
    rec.offset = m.offset;
    rec.at = static_cast<std::uint32_t>(bytes.size());
    const std::size_t size =
        std::min<std::size_t>(m.size, std::numeric_limits<std::uint32_t>::max() - bytes.size());
    rec.size = static_cast<std::uint32_t>(size);
    bytes.insert(bytes.end(), m.data, m.data + size);
    rec.status = r.status;
    rec.formula = r.formula;
    rec.convention = names.Intern(r.convention);
    rec.commandName = names.Intern(r.commandName);
    rec.hasCommand = r.command.has_value() ? 1 : 0;
    rec.command = r.command.value_or(0);
    rec.makerSize = static_cast<std::uint8_t>(std::min<std::size_t>(r.makerIdSize, 3) & 3);
    rec.maker = r.makerId;
    rec.modelSize = static_cast<std::uint8_t>(std::min<std::size_t>(r.modelSize, 4) & 7);
    rec.model = r.model;
    rec.blocks = static_cast<std::uint16_t>(std::min<std::size_t>(r.checks.size(), 0xFFFF));
    if (const auto range = r.Range()) {
        rec.first = static_cast<std::uint32_t>(range->first);
        rec.last = static_cast<std::uint32_t>(range->second);
    }
    if (const dump::ChecksumCheck* shown = r.Shown()) {
        rec.stored = shown->stored;
        rec.computed = shown->computed;
    }
    return rec;
}

void RecordList::push_back(const Record& r) {
    if (size_ == chunks_.size() * kChunk) {
        chunks_.emplace_back(static_cast<Record*>(::operator new(kChunk * sizeof(Record))));
    }
    new (&chunks_[size_ / kChunk].get()[size_ % kChunk]) Record(r);
    ++size_;
}

std::size_t Document::Append(Batch&& batch) {
    const std::size_t first = records.size();
    names = std::move(batch.names);
    bytesRead = std::max(bytesRead, batch.bytesRead);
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
    dump::Recognise(Bytes(r), r.size, r.status != dump::Status::Unterminated, out);
    return out;
}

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
