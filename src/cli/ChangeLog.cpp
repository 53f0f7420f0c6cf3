/*
 * Changes are kept as varint-coded differences in one buffer, which Add empties into a scratch
 * file as a block each time it reaches the limit. ForEach replays the blocks from the file and
 * then what is still in memory. The running number and offset are not reset between blocks, so a
 * block can be decoded only after those before it.
 */
#include "cli/ChangeLog.h"

#include "cli/Command.h"
#include "cli/Platform.h"
#include "dump/Varint.h"

#include <cerrno>
#include <cstring>

namespace kavrel::cli {

ChangeLog::ChangeLog(std::function<std::string()> folder, std::size_t memoryLimit)
    : folder_(std::move(folder)), limit_(memoryLimit) {}

ChangeLog::~ChangeLog() {
    if (fd_ >= 0)
        platform::Close(fd_);
}

// One change: the number's step (times four, its low two bits the width: 0 for two digits, 1
// for four, 2 for eight), the offset's step, then the two values.
void ChangeLog::Add(const Change& c) {
    const unsigned width = c.digits > 4 ? 2 : c.digits > 2 ? 1 : 0;
    // A four-digit change three messages after the last one gives 3 << 2 | 1 = 13; ForEach gets
    // back 13 >> 2 = 3 and 2 << 1 = 4 digits.
    dump::PutVarint(held_, (c.number - lastNumber_) << 2 | width);
    dump::PutVarint(held_, c.offset - lastOffset_);
    dump::PutVarint(held_, c.before);
    dump::PutVarint(held_, c.after);
    lastNumber_ = c.number;
    lastOffset_ = c.offset;
    ++count_;
    // Tested only after a whole change is in, so no change is ever split between two blocks.
    if (held_.size() >= limit_)
        Spill();
}

void ChangeLog::Spill() {
    if (fd_ < 0) {
        scratchFolder_ = folder_();
        fd_ = platform::OpenScratch(scratchFolder_);
        if (fd_ < 0)
            throw WriteError{"a scratch file in " + scratchFolder_, std::strerror(errno)};
    }
    const char* p = reinterpret_cast<const char*>(held_.data());
    std::size_t left = held_.size();
    while (left > 0) {
        const long long put = platform::WriteSome(fd_, p, left);
        if (put <= 0)
            throw WriteError{"a scratch file in " + scratchFolder_,
                             std::strerror(put < 0 ? errno : EIO)};
        p += put;
        left -= static_cast<std::size_t>(put);
    }
    blocks_.push_back(held_.size());
    held_.clear(); // the capacity stays: the next block fills it again
}

void ChangeLog::ForEach(const std::function<void(const Change&)>& each) const {
    // Starts from zero as Add did, and is shared by the decode calls so that the sums run on from
    // block to block.
    Change c;
    auto decode = [&](const std::uint8_t* p, const std::uint8_t* end) {
        while (p < end) {
            const std::uint64_t step = dump::GetVarint(p);
            c.number += step >> 2;
            c.digits = 2 << (step & 3);
            c.offset += dump::GetVarint(p);
            c.before = static_cast<std::uint32_t>(dump::GetVarint(p));
            c.after = static_cast<std::uint32_t>(dump::GetVarint(p));
            each(c);
        }
    };
    std::vector<std::uint8_t> block;
    std::uint64_t at = 0;
    for (const std::size_t size : blocks_) {
        block.resize(size);
        std::size_t got = 0;
        while (got < size) {
            const long long n = platform::ReadSomeAt(
                fd_, at + got, reinterpret_cast<char*>(block.data()) + got, size - got);
            if (n <= 0)
                throw ReadError{"a scratch file in " + scratchFolder_,
                                n < 0 ? std::strerror(errno) : "it ended early"};
            got += static_cast<std::size_t>(n);
        }
        at += size;
        decode(block.data(), block.data() + size);
    }
    // The tail comes last: it was added after every block in the file.
    decode(held_.data(), held_.data() + held_.size());
}

} // namespace kavrel::cli
