#include "sysex/FastScan.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KAVREL_X86_64_VECTOR 1 // SSE2 is always there; AVX2 is checked at run time
#include <immintrin.h>
#endif

namespace kavrel::sysex::detail {

namespace {

bool IsPlainTidyScalar(const char* s, std::size_t i, std::size_t n) noexcept {
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c > 0x7F || (c >= 'a' && c <= 'z'))
            return false;
        if (c == ' ' && i + 1 < n && s[i + 1] == ' ')
            return false;
    }
    return true;
}

#ifdef KAVREL_X86_64_VECTOR

bool IsPlainTidyVector(const char* s, std::size_t n) noexcept {
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i below = _mm_set1_epi8(0x20);
    const __m128i smallA = _mm_set1_epi8('a' - 1);
    const __m128i smallZ = _mm_set1_epi8('z' + 1);
    std::size_t i = 0;
    // Each block also looks one character ahead for a second space.
    for (; i + 17 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
        // Signed compare: bytes 0x80 and up are negative, so "below 0x20" catches them too.
        const __m128i bad = _mm_or_si128(
            _mm_or_si128(_mm_cmplt_epi8(x, below),
                         _mm_and_si128(_mm_cmpgt_epi8(x, smallA), _mm_cmplt_epi8(x, smallZ))),
            _mm_and_si128(_mm_cmpeq_epi8(x, space), _mm_cmpeq_epi8(next, space)));
        if (_mm_movemask_epi8(bad) != 0)
            return false;
    }
    return IsPlainTidyScalar(s, i, n);
}

// For each of the three 16-character blocks of a run: the lanes that must hold spaces
// (0xFF), and which lanes hold the high and low digit of output byte j (-128: none here).
struct RunLayout {
    alignas(16) std::int8_t spaces[3][16];
    alignas(16) std::int8_t high[3][16];
    alignas(16) std::int8_t low[3][16];
};

constexpr RunLayout MakeLayout() {
    RunLayout l{};
    for (int r = 0; r < 3; ++r) {
        for (int p = 0; p < 16; ++p)
            l.spaces[r][p] = static_cast<std::int8_t>((16 * r + p) % 3 == 2 ? -1 : 0);
        for (int j = 0; j < 16; ++j) {
            const int hi = 3 * j - 16 * r;
            const int lo = hi + 1;
            l.high[r][j] = static_cast<std::int8_t>(hi >= 0 && hi < 16 ? hi : -128);
            l.low[r][j] = static_cast<std::int8_t>(lo >= 0 && lo < 16 ? lo : -128);
        }
    }
    return l;
}

constexpr RunLayout kLayout = MakeLayout();

bool HasAvx2() noexcept {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

__attribute__((target("avx2"))) inline __m256i Both(const std::int8_t* p) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
}

// Decodes the run at lo into the low 128-bit lane and the run at hi into the high one, each
// lane laid out as kLayout says; false unless both are plain. Bytes 0x80 and up are negative
// in the signed compares, so they never pass as digits.
__attribute__((target("avx2"))) bool DecodeTwo(const char* lo, const char* hi,
                                               __m256i& bytes) noexcept {
    const __m256i space = _mm256_set1_epi8(' ');
    const __m256i belowDigit = _mm256_set1_epi8('0' - 1);
    const __m256i aboveDigit = _mm256_set1_epi8('9' + 1);
    const __m256i belowA = _mm256_set1_epi8('A' - 1);
    const __m256i aboveF = _mm256_set1_epi8('F' + 1);
    __m256i high = _mm256_setzero_si256();
    __m256i low = _mm256_setzero_si256();
    __m256i ok = _mm256_set1_epi8(-1);
    for (int r = 0; r < 3; ++r) {
        const __m256i x = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(hi + 16 * r),
                                              reinterpret_cast<const __m128i*>(lo + 16 * r));
        const __m256i isDigit =
            _mm256_and_si256(_mm256_cmpgt_epi8(x, belowDigit), _mm256_cmpgt_epi8(aboveDigit, x));
        const __m256i isHexLetter =
            _mm256_and_si256(_mm256_cmpgt_epi8(x, belowA), _mm256_cmpgt_epi8(aboveF, x));
        // A space where the layout puts one, a hex digit everywhere else.
        const __m256i spaceLanes = Both(kLayout.spaces[r]);
        const __m256i fits =
            _mm256_or_si256(_mm256_and_si256(spaceLanes, _mm256_cmpeq_epi8(x, space)),
                            _mm256_andnot_si256(spaceLanes, _mm256_or_si256(isDigit, isHexLetter)));
        ok = _mm256_and_si256(ok, fits);
        // '0'..'9' become 0..9, 'A'..'F' become 10..15.
        const __m256i nibbles = _mm256_sub_epi8(_mm256_sub_epi8(x, _mm256_set1_epi8('0')),
                                                _mm256_and_si256(isHexLetter, _mm256_set1_epi8(7)));
        high = _mm256_or_si256(high, _mm256_shuffle_epi8(nibbles, Both(kLayout.high[r])));
        low = _mm256_or_si256(low, _mm256_shuffle_epi8(nibbles, Both(kLayout.low[r])));
    }
    // Every lane of high is below 16, so shifting 16-bit lanes carries nothing across.
    bytes = _mm256_or_si256(_mm256_slli_epi16(high, 4), low);
    return _mm256_movemask_epi8(ok) == -1;
}

__attribute__((target("avx2"))) std::size_t
DecodeRunsAvx2(const char* s, std::size_t n, std::uint8_t* out, std::size_t maxRuns) noexcept {
    std::size_t runs = 0;
    while (runs < maxRuns && (runs + 1) * 48 <= n) {
        const char* p = s + runs * 48;
        __m256i bytes;
        if (runs + 2 <= maxRuns && (runs + 2) * 48 <= n && DecodeTwo(p, p + 48, bytes)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + runs * 16), bytes);
            runs += 2;
        } else if (DecodeTwo(p, p, bytes)) { // one run left, or the next one is not plain
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + runs * 16),
                             _mm256_castsi256_si128(bytes));
            runs += 1;
        } else {
            break;
        }
    }
    return runs;
}

#endif

} // namespace

bool IsPlainTidy(const char* s, std::size_t n) noexcept {
    if (n == 0)
        return true;
    if (static_cast<unsigned char>(s[0]) <= 32 || static_cast<unsigned char>(s[n - 1]) <= 32)
        return false;
#ifdef KAVREL_X86_64_VECTOR
    return IsPlainTidyVector(s, n);
#else
    return IsPlainTidyScalar(s, 0, n);
#endif
}

std::size_t DecodeRuns(const char* s, std::size_t n, std::uint8_t* out,
                       std::size_t maxRuns) noexcept {
#ifdef KAVREL_X86_64_VECTOR
    if (HasAvx2())
        return DecodeRunsAvx2(s, n, out, maxRuns);
#else
    (void)s;
    (void)n;
    (void)out;
    (void)maxRuns;
#endif
    return 0;
}

} // namespace kavrel::sysex::detail
