#include "jobdata/PlainDecimalReader.h"

#include <cstdint>

#include "jobdata/PlainDecimal.h"

#if defined(__x86_64__)
#include <tmmintrin.h>
#define HELMSCOPE_PLAIN_DECIMAL_SSSE3 1
#endif

namespace jobdata {
namespace {

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',';
}

#if defined(HELMSCOPE_PLAIN_DECIMAL_SSSE3)

// For a number whose point is at byte `dot` (16: none) and whose digits end at byte `end` of the
// 16 loaded bytes: the shuffle that puts its digits, without the point, at the top of 16 bytes,
// zeros (leading zeros) below them.
struct DigitShuffles {
    alignas(16) signed char at[17][17][16];
    constexpr DigitShuffles() : at{} {
        for (int dot = 0; dot <= 16; ++dot)
            for (int end = 0; end <= 16; ++end) {
                signed char from[16] = {};
                int n = 0;
                for (int i = 0; i < end; ++i)
                    if (i != dot) from[n++] = static_cast<signed char>(i);
                for (int k = 0; k < 16; ++k) at[dot][end][k] = k < 16 - n ? -128 : from[k - (16 - n)];
            }
    }
};
constexpr DigitShuffles kDigitShuffles{};

// One number at p with at least 17 bytes readable from p.
__attribute__((target("ssse3"), always_inline)) inline bool PlainDecimalSsse3(const char* p, const char* end,
                                                                              const char*& stop,
                                                                              double& out) {
    const bool negative = *p == '-';
    if (negative) ++p;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
    // Bit i set where byte i is no digit; bit 16 stands for whatever follows the loaded bytes, and
    // the end of the number's text counts as a non-digit.
    const std::ptrdiff_t left = end - p;
    const unsigned endBit = left < 16 ? 1u << left : 0x10000u;
    const unsigned nonDigit = (~static_cast<unsigned>(_mm_movemask_epi8(digit)) & 0xFFFFu) | endBit;
    const int first = __builtin_ctz(nonDigit);
    if (first == 0 || first == 16) return false;  // no digit, or more than 15 before any point
    int last = first;
    int dot = 16;
    if (first != left && p[first] == '.') {
        dot = first;
        last = __builtin_ctz(nonDigit & (nonDigit - 1));
        if (last == first + 1) return false;  // no digit after the point
    }
    const char* q = p + last;  // readable: 17 bytes were from the start
    const int digits = dot == 16 ? last : last - 1;
    if (digits > 15 || (q != end && !IsSeparator(*q))) return false;
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kDigitShuffles.at[dot][last]));
    const __m128i aligned = _mm_shuffle_epi8(values, shuffle);
    const __m128i pairs =
        _mm_maddubs_epi16(aligned, _mm_set_epi8(1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
    const __m128i eights =
        _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set_epi16(1, 10000, 1, 10000, 1, 10000, 1, 10000));
    const auto halves = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
    const std::uint64_t mantissa = (halves & 0xFFFFFFFFu) * 100000000u + (halves >> 32);
    double v = static_cast<double>(mantissa);
    if (dot != 16) v /= kPlainPowersOfTen[last - dot - 1];
    out = negative ? -v : v;
    stop = q;
    return true;
}

__attribute__((target("ssse3"))) int ManySsse3(const char*& p, const char* end, const char* readable,
                                               double* out, int room) {
    int count = 0;
    const char* at = p;
    while (count < room) {
        while (at != end && IsSeparator(*at)) ++at;
        const char* stop = nullptr;
        const bool plain = readable - at >= 17 ? PlainDecimalSsse3(at, end, stop, out[count])
                                               : PlainDecimal(at, end, IsSeparator, stop, out[count]);
        if (!plain) break;
        ++count;
        at = stop;
    }
    p = at;
    return count;
}

const bool kHasSsse3 = [] {
    __builtin_cpu_init();  // this may run before the library's own start-up code
    return __builtin_cpu_supports("ssse3") != 0;
}();

#endif

}  // namespace

int ReadPlainDecimals(const char*& p, const char* end, const char* readable, double* out, int room) {
#if defined(HELMSCOPE_PLAIN_DECIMAL_SSSE3)
    if (kHasSsse3) return ManySsse3(p, end, readable, out, room);
#else
    (void)readable;
#endif
    return ReadPlainDecimalsPortable(p, end, out, room);
}

int ReadPlainDecimalsPortable(const char*& p, const char* end, double* out, int room) {
    int count = 0;
    while (count < room) {
        while (p != end && IsSeparator(*p)) ++p;
        const char* stop = nullptr;
        if (!PlainDecimal(p, end, IsSeparator, stop, out[count])) break;
        ++count;
        p = stop;
    }
    return count;
}

}  // namespace jobdata
