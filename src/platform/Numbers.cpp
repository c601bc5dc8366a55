#include "platform/Numbers.h"

#include <locale.h>
#include <charconv>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace platform {

namespace {
std::size_t SkipBlanks(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() &&
           (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\v' || s[i] == '\f'))
        ++i;
    return i;
}

// Plain decimals such as "1000.370000" (the data files' values) without from_chars: digits and a
// fraction whose digits form an integer of at most 2^53, with at most 22 fraction digits, are one
// exact integer divided by an exact power of ten, which IEEE division rounds correctly (Clinger's
// fast path), so the result is the same as from_chars gives. Anything else (an exponent, more
// digits, "inf") is left to from_chars. On success value and *used are set.
bool FastDecimal(std::string_view s, std::size_t start, double& value, std::size_t* used) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
    std::size_t i = start;
    std::uint64_t mantissa = 0;
    int digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(s[i] - '0');
        ++i;
        if (++digits > 18) return false;
    }
    int fraction = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(s[i] - '0');
            ++i;
            ++fraction;
            if (++digits > 18) return false;
        }
    }
    if (digits == 0 || mantissa > kExactLimit || fraction > 22) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) return false;
    value = static_cast<double>(mantissa) / kPow10[fraction];
    if (used) *used = i;
    return true;
}

}  // namespace

namespace {

// What the C library gives for a number beyond double's range (from_chars leaves its value alone
// there): infinity for "1e400", zero or the nearest subnormal for "1e-400". Read in the C locale,
// whatever the user's is.
double OutOfRange(std::string_view number) {
    static const locale_t c = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string text(number);
    return c ? ::strtod_l(text.c_str(), nullptr, c) : 0.0;
}

}  // namespace

double LeadingDouble(std::string_view s, std::size_t* used) {
    std::size_t i = SkipBlanks(s);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    double value = 0;
    // from_chars takes no sign of its own after ours; a second sign is not a number.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (used) *used = 0;
        return 0;
    }
    if (FastDecimal(s, i, value, used)) return negative ? -value : value;
    const auto [p, ec] = std::from_chars(s.data() + i, s.data() + s.size(), value);
    if (ec == std::errc::invalid_argument) {
        if (used) *used = 0;
        return 0;
    }
    if (ec == std::errc::result_out_of_range)
        value = OutOfRange(s.substr(i, static_cast<std::size_t>(p - s.data()) - i));
    if (used) *used = static_cast<std::size_t>(p - s.data());
    return negative ? -value : value;
}

std::string FormatFixed(double value, int decimals) {
    char buf[400];  // the largest double has 309 integer digits
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

int LeadingInt(std::string_view s, std::size_t* used) {
    std::size_t i = SkipBlanks(s);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    std::size_t j = i;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
        if (value <= INT_MAX) value = value * 10 + (s[j] - '0');
        ++j;
    }
    if (j == i) {
        if (used) *used = 0;
        return 0;
    }
    if (used) *used = j;
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace platform
