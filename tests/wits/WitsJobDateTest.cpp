// Which date a WITS0 record gets: garbled date items keep the job's day, midnight turns it, and a
// source that keeps sending another date is believed after a run of records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wits/WitsJobDate.h"

using namespace wits;

namespace {

struct Step {
    const char* date;  // the date item's value (nullptr: the record carries none)
    const char* time;  // the record's time of day, "HHMMSS"
    const char* want;  // the record's date, "YYMMDD"
};

std::string Yymmdd(const BrokenDownTime& tm) {
    auto two = [](int v) {
        return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10);
    };
    return two(tm.year % 100) + two(tm.mon + 1) + two(tm.mday);
}

// Runs the steps on a clock that reads 14 March 2025.
void RunSteps(const std::vector<Step>& steps, const char* what) {
    WitsJobDate job;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        BrokenDownTime tm;
        tm.year = 125;
        tm.mon = 2;
        tm.mday = 14;
        const std::string t = s.time;
        tm.hour = std::stoi(t.substr(0, 2));
        tm.min = std::stoi(t.substr(2, 2));
        tm.sec = std::stoi(t.substr(4, 2));
        const std::string line = s.date ? std::string("1705") + s.date : std::string();
        const WitsDate date = WitsJobDate::Read(DecodeWitsItemLine(line));
        job.Resolve(s.date ? &date : nullptr, tm);
        EXPECT_EQ(Yymmdd(tm), s.want) << what << ", step " << i + 1;
        EXPECT_EQ(tm.hour * 10000 + tm.min * 100 + tm.sec, std::stoi(t)) << what << ", step " << i + 1;
    }
}

std::vector<Step> Repeat(const Step& s, int n) {
    return std::vector<Step>(static_cast<std::size_t>(n), s);
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(WitsJobDate, GarbledDatesKeepTheJobsDay) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } const cases[] = {
        {"dates that cannot be read",
         {{"250313", "100000", "250313"},
          {"ZZZZZZ", "100001", "250313"},
          {"000000", "100002", "250313"},
          {"251341", "100003", "250313"},
          {"250230", "100004", "250313"},
          {"25 313", "100005", "250313"},
          {"2503", "100006", "250313"},
          {nullptr, "100007", "250313"}}},
        {"readable dates that jump",
         {{"250313", "100000", "250313"},
          {"130101", "100001", "250313"},
          {"250312", "100002", "250313"},
          {"250314", "100003", "250313"},  // the next day without midnight: a garbled digit
          {"250313", "100004", "250313"}}},
        {"midnight turns the day",
         {{"250313", "235958", "250313"},
          {"250313", "235959", "250313"},
          {"250314", "000000", "250314"},
          {"250313", "000001", "250314"},  // the day before, late: garbled
          {"ZZZZZZ", "000002", "250314"}}},
        {"before any date, the clock's day",
         {{nullptr, "100000", "250314"}, {"ZZZZZZ", "100001", "250314"}, {"250314", "100002", "250314"}}},
        {"the first date is the source's, whatever the clock says",
         {{"130101", "010000", "130101"}, {"130101", "010001", "130101"}, {"250314", "010002", "130101"}}},
    };
    for (const Case& c : cases) RunSteps(c.steps, c.what);
}

// A source whose clock really is elsewhere keeps sending its date: after a run of records the job
// follows it (a new day then begins once); a run broken by the job's own date starts again.
TEST(WitsJobDate, ADateSentOverAndOverIsBelieved) {
    const int n = WitsJobDate::kConfirmations;
    RunSteps(std::vector<Step>{{"250314", "100000", "250314"}} +
                 Repeat({"130101", "100000", "250314"}, n - 1) + Repeat({"130101", "100000", "130101"}, 2) +
                 std::vector<Step>{{"250314", "100001", "130101"}},
             "a clock set to 2013");
    RunSteps(std::vector<Step>{{"250313", "100000", "250313"}} +
                 Repeat({"250401", "100000", "250313"}, n - 2) +
                 std::vector<Step>{{"250402", "100000", "250313"}, {"250402", "100000", "250402"}},
             "a run whose dates go on by a day");
    RunSteps(
        std::vector<Step>{{"250313", "100000", "250313"}} + Repeat({"250401", "100000", "250313"}, n - 1) +
            std::vector<Step>{{"250313", "100001", "250313"}} + Repeat({"250401", "100002", "250313"}, n - 1),
        "a broken run");
}
