#pragma once

#include <cstdint>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

// Bit tricks the byte scanners share, with the compiler's instruction where there is one and
// a plain loop elsewhere.

// SSE2 is there on every x86-64 processor; GCC and Clang say so with __SSE2__, MSVC with
// _M_X64 (or _M_IX86_FP for 32-bit builds that ask for it).
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define KAVREL_HAVE_SSE2 1
#endif

namespace kavrel::bits {

// The number of zero bits below the lowest set bit; `v` must not be 0.
inline int CountTrailingZeros(std::uint32_t v) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctz(v);
#elif defined(_MSC_VER)
    unsigned long index = 0;
    _BitScanForward(&index, v);
    return static_cast<int>(index);
#else
    int n = 0;
    for (; (v & 1u) == 0; v >>= 1)
        ++n;
    return n;
#endif
}

inline int CountTrailingZeros(std::uint64_t v) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll(v);
#elif defined(_MSC_VER) && defined(_M_X64)
    unsigned long index = 0;
    _BitScanForward64(&index, v);
    return static_cast<int>(index);
#else
    const auto low = static_cast<std::uint32_t>(v);
    return low != 0 ? CountTrailingZeros(low)
                    : 32 + CountTrailingZeros(static_cast<std::uint32_t>(v >> 32));
#endif
}

} // namespace kavrel::bits
