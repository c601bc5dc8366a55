#include "platform/Numbers.h"

#include <fast_float/fast_float.h>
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

// What the C library gives for a number beyond double's range (a reader that reports the range
// error may leave its value alone there): infinity for "1e400", zero or the nearest subnormal for
// "1e-400". Read in the C locale, whatever the user's is.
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
    // The reader takes no sign of its own after ours; a second sign is not a number.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (used) *used = 0;
        return 0;
    }
    // fast_float: correctly rounded (the same bits as from_chars and strtod), locale-free, and the
    // fastest reader of the data files' plain decimals that we measured.
    const auto [p, ec] = fast_float::from_chars(s.data() + i, s.data() + s.size(), value);
    if (ec == std::errc::invalid_argument) {
        if (used) *used = 0;
        return 0;
    }
    if (ec == std::errc::result_out_of_range)
        value = OutOfRange(s.substr(i, static_cast<std::size_t>(p - s.data()) - i));
    if (used) *used = static_cast<std::size_t>(p - s.data());
    return negative ? -value : value;
}

double LeadingDecimal(std::string_view s, std::size_t* used) {
    const std::size_t comma = s.find(',');
    if (comma == std::string_view::npos || s.find('.') != std::string_view::npos)
        return LeadingDouble(s, used);
    std::string pointed(s);
    pointed[comma] = '.';
    return LeadingDouble(pointed, used);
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
