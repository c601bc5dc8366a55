#pragma once
// The common number of a data line, "[-]digits[.digits]" of at most 15 digits, read in the pass
// that finds its end. A mantissa below 2^53 divided by an exact power of ten is one correctly
// rounded division, so the result is the correctly rounded double (the same bits as
// std::from_chars and fast_float, which takes this same path for such numbers after more checks).
// Anything else is left to the general reader.
//
// Digits are taken eight bytes at a time where eight bytes remain before `end` (one load, a mask
// that finds the first non-digit, and a multiply-and-shift that sums the digits): a data file's
// "1000.370000" is two such steps instead of eleven dependent multiply-adds.
#include <bit>
#include <cstdint>
#include <cstring>

namespace jobdata {

inline constexpr double kPlainPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

namespace plain_detail {

inline constexpr std::uint64_t kIntPowersOfTen[] = {1,      10,      100,      1000,     10000,
                                                    100000, 1000000, 10000000, 100000000};

// Eight bytes from p, the first in the lowest byte.
inline std::uint64_t Load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// How many of the word's bytes, from the lowest, are ASCII digits (0..8). Neither the add nor the
// subtract carries out of a digit byte, so every byte below the first non-digit is judged alone,
// and that byte itself always gets its top bit set by one of the two.
inline int LeadingDigits(std::uint64_t w) {
    const std::uint64_t nonDigit =
        ((w + 0x4646464646464646ull) | (w - 0x3030303030303030ull)) & 0x8080808080808080ull;
    return nonDigit == 0 ? 8 : std::countr_zero(nonDigit) >> 3;
}

// The value of the word's lowest n (1..8) bytes as decimal digits, the lowest byte the most
// significant. The bytes above them are shifted out; the zeros shifted in are leading zeros.
inline std::uint64_t DigitsValue(std::uint64_t w, int n) {
    w -= 0x3030303030303030ull;
    w <<= 8 * (8 - n);
    w = w * 10 + (w >> 8);  // pairs of digits
    return (((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
            (((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
           32;
}

// Takes the digits from q on into mantissa, moving q past them and counting them in digits; it
// may stop early once more than 15 digits are counted (the number is then not plain anyway).
inline void ReadDigits(const char*& q, const char* end, std::uint64_t& mantissa, int& digits) {
    while (end - q >= 8) {
        const std::uint64_t w = Load8(q);
        const int n = LeadingDigits(w);
        if (n == 0) return;
        mantissa = mantissa * kIntPowersOfTen[n] + DigitsValue(w, n);
        q += n;
        digits += n;
        if (n < 8 || digits > 15) return;
    }
    while (q != end && static_cast<unsigned>(*q - '0') < 10 && digits < 16) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*q - '0');
        ++q;
        ++digits;
    }
}

}  // namespace plain_detail

// Reads a plain decimal starting at p; it must end at `end` or at a byte for which
// `isSeparator` holds. True with its value and its end in `stop`; false (nothing set) for any
// other form.
template <class IsSeparator>
inline bool PlainDecimal(const char* p, const char* end, IsSeparator isSeparator, const char*& stop,
                         double& out) {
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    std::uint64_t mantissa = 0;
    int digits = 0;
    const char* q = p;
    plain_detail::ReadDigits(q, end, mantissa, digits);
    if (q == p) return false;
    int fraction = 0;
    if (q != end && *q == '.') {
        const char* first = ++q;
        plain_detail::ReadDigits(q, end, mantissa, digits);
        fraction = static_cast<int>(q - first);
        if (fraction == 0) return false;
    }
    if (digits > 15 || (q != end && !isSeparator(*q))) return false;
    double v = static_cast<double>(mantissa);
    if (fraction > 0) v /= kPlainPowersOfTen[fraction];
    out = negative ? -v : v;
    stop = q;
    return true;
}

}  // namespace jobdata
