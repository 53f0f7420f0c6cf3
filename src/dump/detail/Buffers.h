#pragma once

#include "dump/Varint.h"

#include <cstddef>
#include <cstdint>

namespace kavrel::dump {

// A growable run of bytes that grows with realloc, so that a large message grows in place
// (the system moves its pages) instead of being copied while the old copy is still held.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    // Takes the other's bytes, which stay where they are; the other is left empty.
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;

    void Append(const std::uint8_t* data, std::size_t size);
    void Push(std::uint8_t b);
    // Drops the first n bytes.
    void EraseFront(std::size_t n);
    void Clear() { size_ = 0; }
    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void Reserve(std::size_t size);

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace kavrel::dump
