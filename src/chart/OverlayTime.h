#pragma once
// Where the overlay's records lie on the time axis. An overlay record carries its time of day on
// the loader's date; it is drawn at the overlay's start date-time + its time since 00:00 of that
// date + the time lag, so the reference job starts where the live one does.
#include <cstdint>

#include "jobdata/Data.h"

namespace Graph {

// What to add to an overlay record's stored time (seconds since 1970) to place it on the axis:
// start (local broken-down) + lagSeconds - 00:00 of the date in `recordTm`. A start that was
// never set (day of month 0) places the records at their stored times plus the lag.
std::int64_t OverlayTimeShift(const BrokenDownTime& start, int lagSeconds, const BrokenDownTime& recordTm);

}  // namespace Graph
