#include "platform/Numbers.h"

#include <charconv>
#include <climits>
#include <cstdint>

namespace platform {

namespace {
std::size_t SkipBlanks(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' ||
                            s[i] == '\v' || s[i] == '\f'))
        ++i;
    return i;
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
    const auto [p, ec] = std::from_chars(s.data() + i, s.data() + s.size(), value);
    if (ec == std::errc::invalid_argument) {
        if (used) *used = 0;
        return 0;
    }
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
