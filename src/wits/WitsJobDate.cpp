/*
 * Converts WITS0 date items to day counts and decides each record's date with a small state
 * machine. The state is the job's day, the previous time of day, and a run of candidate dates.
 * Read is called first to turn a date item into a WitsDate; Resolve is then called once per
 * record, in arrival order, because its midnight and confirmation checks compare against the
 * record before.
 */
#include "wits/WitsJobDate.h"

#include <chrono>

namespace wits {

namespace {

void SetDate(BrokenDownTime& tm, std::int64_t days) {
    using namespace std::chrono;
    // Days since 1970-01-01 become tm-style fields: years since 1900 and a zero-based month.
    const year_month_day ymd{sys_days{std::chrono::days{days}}};
    tm.year = static_cast<int>(ymd.year()) - 1900;
    tm.mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    tm.mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
}

}  // namespace

WitsDate WitsJobDate::Read(const WitsItemLine& date) {
    if (date.kind != WitsItemLine::Kind::Date || date.valueText.size() < 6) return {};
    for (std::size_t i = 0; i < 6; ++i)
        if (date.valueText[i] < '0' || date.valueText[i] > '9') return {};
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year{date.year + 1900},
                             std::chrono::month{static_cast<unsigned>(date.month + 1)},
                             std::chrono::day{static_cast<unsigned>(date.day)}};
    // The negative-month and zero-day checks come before the conversion is trusted, because
    // unsigned casts of negatives would wrap.
    if (date.month < 0 || date.day < 1 || !ymd.ok()) return {};
    return {true, sys_days(ymd).time_since_epoch().count()};
}

bool WitsJobDate::Resolve(const WitsDate* date, BrokenDownTime& tm) {
    const std::int32_t timeOfDay = tm.hour * 3600 + tm.min * 60 + tm.sec;
    std::optional<std::int64_t> days;
    if (date && date->readable) days = date->days;
    bool taken = false;
    if (days) {
        // A time of day that went backwards marks the source passing midnight.
        const bool turned = lastTime_ && timeOfDay < *lastTime_;
        if (!job_ || *days == *job_ || (*days == *job_ + 1 && turned)) {
            taken = true;
        } else if (candidate_ && (*days == *candidate_ || *days == *candidate_ + 1)) {
            // Example: with the job on day 100, ten records in a row dated 50 each count the run
            // up once. The first sets it to 1, and the tenth reaches 10 and becomes the job's
            // date.
            taken = ++candidateRun_ >= kConfirmations;
        } else {
            candidateRun_ = 1;
        }
        candidate_ = taken ? std::nullopt : days;
        if (taken) {
            candidateRun_ = 0;
            job_ = days;
        }
    }
    // With no job date yet, tm keeps the local clock's date.
    if (job_) SetDate(tm, *job_);
    // The time is noted for every record, even one without a date, so the midnight check always
    // compares against the record just before.
    lastTime_ = timeOfDay;
    return taken;
}

}  // namespace wits
