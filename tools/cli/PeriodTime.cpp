/*
 * Reads the time arguments of the period commands. Text that is entirely an integer is taken as
 * seconds. Anything else must be a date and time, converted through the local calendar.
 */
#include "PeriodTime.h"

#include <charconv>
#include <cstdio>

#include "link/LoggerProtocol.h"

bool ParsePeriodTime(const std::string& text, std::int64_t& out, std::string& error) {
    std::int64_t seconds = 0;
    // from_chars accepts a leading '-' but not '+' or spaces. The whole text must be consumed.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) {
        out = seconds;
        return true;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    // Both %n markers write to consumed, so it ends at the minutes or at the seconds, whichever
    // came last. For "2024-03-01 08:30", n is 5 and consumed is 16, the full size. A trailing
    // space leaves consumed short, and the text is refused.
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d%n:%2d%n", &year, &month, &day, &hour,
                              &minute, &consumed, &second, &consumed);
    if (n < 5 || static_cast<std::size_t>(consumed) != text.size() || month < 1 || month > 12 || day < 1 ||
        day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1970) {
        error = "\"" + text + "\" is not YYYY-MM-DD HH:MM[:SS] or seconds since 1970";
        return false;
    }
    BrokenDownTime tm;
    tm.year = year - 1900;
    tm.mon = month - 1;
    tm.mday = day;
    tm.hour = hour;
    tm.min = minute;
    tm.sec = second;
    tm.isdst = -1;
    out = LocalCalendarTime(tm);
    return true;
}
