#include "sysex/Fold.h"

#include "sysex/Bits.h"

#include <cstring>

#if defined(KAVREL_HAVE_SSE2)
#include <emmintrin.h>
#endif

namespace kavrel::sysex {

namespace {

// Whole blocks with a fixed trip count let the compiler vectorise the inner loop at -O2
// without a remainder loop of its own; a 16-bit block sum cannot overflow (32 * 0xFF). Most
// SysEx messages are short, so 8-byte blocks take most of what is left.
template <std::size_t kBlock>
std::uint32_t SumBlocks(const std::uint8_t*& p, std::size_t& n) noexcept {
    std::uint32_t total = 0;
    for (; n >= kBlock; n -= kBlock, p += kBlock) {
        std::uint16_t block = 0;
        for (std::size_t i = 0; i < kBlock; ++i)
            block = static_cast<std::uint16_t>(block + p[i]);
        total += block;
    }
    return total;
}

template <std::size_t kBlock>
std::uint8_t XorBlocks(const std::uint8_t*& p, std::size_t& n) noexcept {
    std::uint8_t acc = 0;
    for (; n >= kBlock; n -= kBlock, p += kBlock) {
        std::uint8_t block = 0;
        for (std::size_t i = 0; i < kBlock; ++i)
            block = static_cast<std::uint8_t>(block ^ p[i]);
        acc = static_cast<std::uint8_t>(acc ^ block);
    }
    return acc;
}

} // namespace

std::uint32_t SumBytes(const std::uint8_t* p, std::size_t n) noexcept {
    std::uint32_t total = 0;
#if defined(KAVREL_HAVE_SSE2)
    // psadbw adds eight bytes at a time into a 64-bit lane: one instruction per 16 bytes. The
    // low 32 bits of each lane are the sum modulo 2^32, as the plain loop keeps it.
    const __m128i zero = _mm_setzero_si128();
    __m128i lanes = zero;
    if (n >= 16) {
        const std::uint8_t* end = p + n;
        for (; n >= 16; n -= 16, p += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            lanes = _mm_add_epi64(lanes, _mm_sad_epu8(bytes, zero));
        }
        if (n > 0) {
            // The last 16 bytes again, masked to the n not yet added: no loop of unknown length.
            alignas(16) static const std::uint8_t kTail[32] = {
                0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
            const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTail + n));
            lanes = _mm_add_epi64(lanes, _mm_sad_epu8(_mm_and_si128(last, mask), zero));
            n = 0;
        }
    }
    total = static_cast<std::uint32_t>(_mm_cvtsi128_si32(lanes)) +
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(lanes, lanes)));
#endif
    total += SumBlocks<32>(p, n);
    total += SumBlocks<8>(p, n);
    for (std::size_t i = 0; i < n; ++i)
        total += p[i];
    return total;
}

std::uint8_t XorBytes(const std::uint8_t* p, std::size_t n) noexcept {
    std::uint8_t acc = XorBlocks<32>(p, n);
    acc = static_cast<std::uint8_t>(acc ^ XorBlocks<8>(p, n));
    for (std::size_t i = 0; i < n; ++i)
        acc = static_cast<std::uint8_t>(acc ^ p[i]);
    return acc;
}

std::uint32_t SumNibblePairs(const std::uint8_t* p, std::size_t pairs) noexcept {
    // Σ (lo | hi << 4) = Σ lo + 16 Σ hi: two plain sums of masked bytes.
    std::uint32_t low = 0, high = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        low += p[2 * i] & 0x0Fu;
        high += p[2 * i + 1] & 0x0Fu;
    }
    return low + (high << 4);
}

std::size_t UnpackSevenBitGroups(const std::uint8_t* in, std::size_t n,
                                 std::uint8_t* out) noexcept {
    std::uint32_t bits = 0; // pending bits, right-aligned
    int count = 0;
    std::size_t written = 0;
    for (std::size_t i = 0; i < n; ++i) {
        bits = (bits << 7 | (in[i] & 0x7Fu)) & 0x3FFF; // at most 7 + 7 pending bits matter
        count += 7;
        if (count >= 8) {
            count -= 8;
            out[written++] = static_cast<std::uint8_t>(bits >> count);
        }
    }
    return written;
}

std::array<std::uint8_t, 2> WithUnpackedByte(std::uint8_t g0, std::uint8_t g1, std::size_t index,
                                             std::uint8_t value) noexcept {
    const int used = static_cast<int>(index * 8 % 7); // bits of g0 before the byte
    // Of the two groups' 14 bits, the byte's 8 end `shift` bits before the last.
    const int shift = 14 - used - 8;
    const std::uint32_t mask = 0xFFu << shift;
    std::uint32_t both = std::uint32_t{g0 & 0x7Fu} << 7 | (g1 & 0x7Fu);
    both = (both & ~mask) | (std::uint32_t{value} << shift);
    return {static_cast<std::uint8_t>(both >> 7 & 0x7F), static_cast<std::uint8_t>(both & 0x7F)};
}

std::size_t NextStatus(const std::uint8_t* p, std::size_t i, std::size_t size) noexcept {
#if defined(KAVREL_HAVE_SSE2)
    // The top bits of 32 bytes at once, then of 16.
    while (i + 32 <= size) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0)
            break;
        i += 32;
    }
    while (i + 16 <= size) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const int high = _mm_movemask_epi8(bytes);
        if (high != 0)
            return i + static_cast<std::size_t>(
                           bits::CountTrailingZeros(static_cast<std::uint32_t>(high)));
        i += 16;
    }
#endif
    while (i + 8 <= size) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        const std::uint64_t high = w & 0x8080808080808080ull;
        if (high != 0)
            return i + static_cast<std::size_t>(bits::CountTrailingZeros(high) >> 3);
        i += 8;
    }
    while (i < size && p[i] < 0x80)
        ++i;
    return i;
}

namespace detail {

std::uint32_t SumBytesScalar(const std::uint8_t* p, std::size_t n) noexcept {
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < n; ++i)
        total += p[i];
    return total;
}

std::uint8_t XorBytesScalar(const std::uint8_t* p, std::size_t n) noexcept {
    std::uint8_t acc = 0;
    for (std::size_t i = 0; i < n; ++i)
        acc = static_cast<std::uint8_t>(acc ^ p[i]);
    return acc;
}

} // namespace detail

} // namespace kavrel::sysex
