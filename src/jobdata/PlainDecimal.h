#pragma once
// The common number of a data line, "[-]digits[.digits]" of at most 15 digits, read in the pass
// that finds its end. A mantissa below 2^53 divided by an exact power of ten is one correctly
// rounded division, so the result is the correctly rounded double (the same bits as
// std::from_chars and fast_float, which takes this same path for such numbers after more checks).
// Anything else is left to the general reader.
#include <cstdint>

namespace jobdata {

inline constexpr double kPlainPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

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
    while (q != end && static_cast<unsigned>(*q - '0') < 10 && digits < 16) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*q - '0');
        ++q;
        ++digits;
    }
    if (q == p) return false;
    int fraction = 0;
    if (q != end && *q == '.') {
        const char* first = ++q;
        while (q != end && static_cast<unsigned>(*q - '0') < 10 && digits < 16) {
            mantissa = mantissa * 10 + static_cast<unsigned>(*q - '0');
            ++q;
            ++digits;
        }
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
