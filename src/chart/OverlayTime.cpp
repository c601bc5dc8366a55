/*
 * Converts broken-down local date-times to seconds since 1970 with mktime, and from them the shift
 * that moves overlay records onto the live job's time axis.
 */
#include "chart/OverlayTime.h"

#include <ctime>

namespace Graph {

namespace {

std::int64_t LocalSeconds(const BrokenDownTime& b) {
    std::tm tm{};
    tm.tm_sec = b.sec;
    tm.tm_min = b.min;
    tm.tm_hour = b.hour;
    tm.tm_mday = b.mday;
    tm.tm_mon = b.mon;
    tm.tm_year = b.year;
    // A value of -1 lets mktime decide whether daylight saving applies to that date, so each date
    // gets its own offset.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

}  // namespace

std::int64_t OverlayTimeShift(const BrokenDownTime& start, int lagSeconds, const BrokenDownTime& recordTm) {
    if (start.mday == 0) return lagSeconds;
    BrokenDownTime midnight = recordTm;
    midnight.hour = midnight.min = midnight.sec = 0;
    return LocalSeconds(start) + lagSeconds - LocalSeconds(midnight);
}

}  // namespace Graph
