#pragma once
// A record's time as the site wrote it (its own wall clock, no time zone), kept as PostgreSQL's
// `timestamp` keeps it: microseconds since 2000-01-01 00:00:00. Pure arithmetic on the calendar
// fields, so the historian's own time zone never shifts a site's time (a site's 02:30 stays 02:30
// even where this computer's clock skips that hour).
#include <cstdint>

namespace historian {

struct SiteTime {
    int year = 2000;  // full year
    int month = 1;    // 1..12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    friend bool operator==(const SiteTime&, const SiteTime&) = default;
};

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
constexpr std::int64_t DaysFromCivil(int year, int month, int day) {
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

inline constexpr std::int64_t kPgEpochDays = DaysFromCivil(2000, 1, 1);
inline constexpr std::int64_t kMicrosPerDay = 86'400'000'000LL;

constexpr std::int64_t ToPgMicros(const SiteTime& t) {
    const std::int64_t days = DaysFromCivil(t.year, t.month, t.day) - kPgEpochDays;
    return days * kMicrosPerDay + (t.hour * 3600LL + t.minute * 60LL + t.second) * 1'000'000LL;
}

constexpr SiteTime FromPgMicros(std::int64_t micros) {
    std::int64_t days = micros / kMicrosPerDay;
    std::int64_t rest = micros % kMicrosPerDay;
    if (rest < 0) {
        rest += kMicrosPerDay;
        --days;
    }
    const std::int64_t z = days + kPgEpochDays + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    SiteTime t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
    const std::int64_t seconds = rest / 1'000'000;
    t.hour = static_cast<int>(seconds / 3600);
    t.minute = static_cast<int>(seconds / 60 % 60);
    t.second = static_cast<int>(seconds % 60);
    return t;
}

}  // namespace historian
