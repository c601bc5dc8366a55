#pragma once
// One sample: time stamp and up to 32 values in column order. Copied by value everywhere.
#include <array>
#include <cstdint>

inline constexpr int kMaxVariables = 32;

// Broken-down time as received (the C library's struct tm fields, in its order).
struct BrokenDownTime {
    std::int32_t sec = 0;
    std::int32_t min = 0;
    std::int32_t hour = 0;
    std::int32_t mday = 0;
    std::int32_t mon = 0;   // 0..11
    std::int32_t year = 0;  // years since 1900
    std::int32_t wday = 0;
    std::int32_t yday = 0;
    std::int32_t isdst = 0;
    friend bool operator==(const BrokenDownTime&, const BrokenDownTime&) = default;
};

struct Data {
    std::int32_t fraction = 0;  // digits after the seconds' decimal point, as an integer
    BrokenDownTime tm;
    std::int64_t time = 0;  // seconds since 1970, local wall-clock time
    std::array<double, kMaxVariables> values{};
    std::int32_t count = 0;  // valid entries in values, 0..32
    friend bool operator==(const Data&, const Data&) = default;
};
