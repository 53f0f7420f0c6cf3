/*
 * Stores long lists of input offsets compactly and provides a growable byte buffer. OffsetMap
 * keeps one open run (first, stride, count); an offset that does not fit closes it into packed_ as
 * three varints. Readers walk the closed runs first and the open one last, rebuilding each closed
 * run's start from the end of the run before it. ByteBuffer owns a block that it grows with
 * realloc and gives up when moved from.
 */
#include "dump/detail/Buffers.h"
#include "dump/Reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace kavrel::dump {

// Seven bits go in each byte, lowest first, and the high bit marks that more follow: 300 becomes
// AC 02. Zero still takes one byte.
std::size_t EncodeVarint(std::uint64_t v, std::uint8_t* out) {
    std::size_t n = 0;
    for (; v >= 0x80; v >>= 7)
        out[n++] = static_cast<std::uint8_t>(v | 0x80);
    out[n++] = static_cast<std::uint8_t>(v);
    return n;
}

void PutVarint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    std::uint8_t bytes[kMaxVarint];
    out.insert(out.end(), bytes, bytes + EncodeVarint(v, bytes));
}

std::uint64_t GetVarint(const std::uint8_t*& p) {
    std::uint64_t v = 0;
    // There is no end check: p must stand at the start of a complete varint, as PutVarint writes
    // it.
    for (int shift = 0;; shift += 7) {
        const std::uint8_t b = *p++;
        v |= std::uint64_t{b & 0x7Fu} << shift;
        if (b < 0x80)
            return v;
    }
}

// ---- OffsetMap

void OffsetMap::Clear() {
    packed_.clear();
    lastClosed_ = 0;
    first_ = stride_ = count_ = 0;
    size_ = 0;
}

void OffsetMap::Close() {
    if (count_ == 0)
        return;
    // The start is stored relative to the last offset of the run before: after 10, 12, 14, a run
    // starting at 20 stores 6. An offset that goes backwards wraps in unsigned arithmetic, and the
    // addition on reading wraps it back.
    PutVarint(packed_, first_ - lastClosed_);
    PutVarint(packed_, stride_);
    PutVarint(packed_, count_);
    lastClosed_ = first_ + stride_ * (count_ - 1);
    count_ = 0;
}

void OffsetMap::Add(std::uint64_t offset) {
    ++size_;
    // A run of one accepts whatever offset comes next, which sets its stride: after 5 and 9 the
    // stride is 4, so 13 extends the run and 14 starts a new one.
    if (count_ == 1) {
        stride_ = offset - first_;
        count_ = 2;
        return;
    }
    if (count_ > 1 && offset == first_ + stride_ * count_) {
        ++count_;
        return;
    }
    Close();
    first_ = offset;
    stride_ = 0;
    count_ = 1;
}

void OffsetMap::AddRun(std::uint64_t first, std::uint64_t count) {
    if (count == 0)
        return;
    if (count == 1) {
        Add(first);
        return;
    }
    const bool extends = (count_ == 1 && first == first_ + 1) ||
                         (count_ > 1 && stride_ == 1 && first == first_ + count_);
    size_ += count;
    if (extends) {
        stride_ = 1;
        count_ += count;
        return;
    }
    Close();
    first_ = first;
    stride_ = 1;
    count_ = count;
}

std::uint64_t OffsetMap::At(std::uint64_t index) const {
    return Cursor(*this).At(index);
}

OffsetMap::Cursor::Cursor(const OffsetMap& map) : map_(&map) {
    Restart();
}

void OffsetMap::Cursor::Restart() {
    next_ = map_->packed_.data();
    open_ = false;
    base_ = 0;
    first_ = stride_ = count_ = 0;
}

// The index must be below the number of offsets added, and the map must not change while a cursor
// is in use, as next_ points into packed_. Rising indexes continue from the current run; one that
// lies before it starts over from the first run.
std::uint64_t OffsetMap::Cursor::At(std::uint64_t index) {
    if (index < base_)
        Restart();
    const std::uint8_t* end = map_->packed_.data() + map_->packed_.size();
    while (index >= base_ + count_ && !open_) {
        // The offset of the current run's last byte: the next closed run starts from it.
        const std::uint64_t last = count_ > 0 ? first_ + stride_ * (count_ - 1) : 0;
        base_ += count_;
        if (next_ < end) {
            first_ = last + GetVarint(next_);
            stride_ = GetVarint(next_);
            count_ = GetVarint(next_);
        } else {
            open_ = true;
            first_ = map_->first_;
            stride_ = map_->stride_;
            count_ = map_->count_;
        }
        ++runsRead_;
    }
    return first_ + stride_ * (index - base_);
}

std::vector<std::uint64_t> OffsetMap::All() const {
    std::vector<std::uint64_t> out;
    out.reserve(static_cast<std::size_t>(size_));
    const std::uint8_t* p = packed_.data();
    const std::uint8_t* end = p + packed_.size();
    std::uint64_t last = 0;
    while (p < end) {
        const std::uint64_t first = last + GetVarint(p);
        const std::uint64_t stride = GetVarint(p);
        const std::uint64_t count = GetVarint(p);
        for (std::uint64_t k = 0; k < count; ++k)
            out.push_back(first + stride * k);
        last = first + stride * (count - 1);
    }
    for (std::uint64_t k = 0; k < count_; ++k)
        out.push_back(first_ + stride_ * k);
    return out;
}

// ---- ByteBuffer

ByteBuffer::~ByteBuffer() {
    std::free(data_);
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    return *this;
}

void ByteBuffer::Reserve(std::size_t size) {
    if (size <= capacity_)
        return;
    // Growing by at least half keeps repeated Push calls from reallocating each time: a full 256
    // becomes 384.
    const std::size_t grown = std::max({size, capacity_ + capacity_ / 2, std::size_t{256}});
    void* moved = std::realloc(data_, grown);
    if (moved == nullptr)
        throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(moved);
    capacity_ = grown;
}

void ByteBuffer::Append(const std::uint8_t* data, std::size_t size) {
    // A buffer that never grew has no block, and memcpy must not get a null pointer even for zero
    // bytes.
    if (size == 0)
        return;
    Reserve(size_ + size);
    std::memcpy(data_ + size_, data, size);
    size_ += size;
}

void ByteBuffer::Push(std::uint8_t b) {
    if (size_ == capacity_)
        Reserve(size_ + 1);
    data_[size_++] = b;
}

void ByteBuffer::EraseFront(std::size_t n) {
    n = std::min(n, size_);
    if (n == 0)
        return;
    std::memmove(data_, data_ + n, size_ - n);
    size_ -= n;
}

} // namespace kavrel::dump
