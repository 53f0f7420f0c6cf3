#include "cli/ChangeLog.h"

#include "cli/Command.h"
#include "cli/Platform.h"

#include <cerrno>
#include <cstring>

namespace kavrel::cli {

namespace {

// Seven bits a byte, low ones first, the top bit set on all but the last.
void Put(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (; v >= 0x80; v >>= 7)
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
    out.push_back(static_cast<std::uint8_t>(v));
}

std::uint64_t Get(const std::uint8_t*& p) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t b = *p++;
        v |= std::uint64_t{b & 0x7Fu} << shift;
        if (b < 0x80)
            return v;
    }
}

} // namespace

ChangeLog::ChangeLog(std::function<std::string()> folder, std::size_t memoryLimit)
    : folder_(std::move(folder)), limit_(memoryLimit) {}

ChangeLog::~ChangeLog() {
    if (fd_ >= 0)
        platform::Close(fd_);
}

// One change: the number's step (doubled, its low bit set for four digits), the offset's step,
// then the two values.
void ChangeLog::Add(const Change& c) {
    const bool wide = c.digits > 2;
    Put(held_, (c.number - lastNumber_) << 1 | (wide ? 1 : 0));
    Put(held_, c.offset - lastOffset_);
    Put(held_, c.before);
    Put(held_, c.after);
    lastNumber_ = c.number;
    lastOffset_ = c.offset;
    ++count_;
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
    Change c;
    auto decode = [&](const std::uint8_t* p, const std::uint8_t* end) {
        while (p < end) {
            const std::uint64_t step = Get(p);
            c.number += step >> 1;
            c.digits = (step & 1) != 0 ? 4 : 2;
            c.offset += Get(p);
            c.before = static_cast<std::uint16_t>(Get(p));
            c.after = static_cast<std::uint16_t>(Get(p));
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
    decode(held_.data(), held_.data() + held_.size());
}

} // namespace kavrel::cli
