#pragma once
// Which date a WITS0 input gives each record, so that a garbled date item does not start a new
// job day (every new date opens a new pair of job files).
//
// The rule, per record (a frame on the serial input, a merged line on the network input):
//   1. A date item that cannot be read (its six characters are not all digits, or they name no
//      calendar date: "ZZZZZZ", "000000", "251341") is corrupted input: the record keeps the job's
//      date.
//   2. A readable date equal to the job's date is taken.
//   3. The day after the job's date is taken when the record's time of day is earlier than the
//      previous record's: the source's clock passed midnight. Otherwise it is a garbled digit.
//   4. Any other date (earlier, or further away) is ignored, unless the source keeps sending it:
//      after kConfirmations records in a row whose dates are each that date or the day after the
//      one before, it is the source's date (its clock was set) and becomes the job's date.
// The first readable date is taken whatever this computer's clock says: the source's clock is the
// job's (a rig system in another time zone, or set otherwise). A record whose date was not taken
// carries the job's date, or before any was taken the local clock's.
#include <cstdint>
#include <optional>

#include "jobdata/Data.h"
#include "wits/WitsFrame.h"

namespace wits {

// A received date item as the rule needs it, kept without the frame's text.
struct WitsDate {
    bool readable = false;
    std::int64_t days = 0;  // since 1970-01-01, when readable
};

class WitsJobDate {
public:
    static constexpr int kConfirmations = 10;

    // A decoded date item's day, or unreadable (rule 1).
    static WitsDate Read(const WitsItemLine& date);

    // Sets tm's day, month and year for one record. date: the record's date item (nullptr when it
    // carried none); tm: the record's time, its date the local clock's and its time of day as
    // received. True when the date item was taken.
    bool Resolve(const WitsDate* date, BrokenDownTime& tm);

private:
    std::optional<std::int64_t> job_;        // the job's date, once a date was taken
    std::optional<std::int32_t> lastTime_;   // the previous record's time of day, seconds
    std::optional<std::int64_t> candidate_;  // rule 4: the latest date of the run
    int candidateRun_ = 0;
};

}  // namespace wits
