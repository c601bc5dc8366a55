/*
 * Checks ParseCommentTime, which reads a leading month/day/year hour:minute:second stamp from a
 * comment, blank-separated or, with the csv flag, comma-separated, and returns the text left after
 * it, the broken-down fields, a fraction and the epoch seconds, or nothing when no stamp is there.
 * Two-digit years are mapped around a pivot at 70. PredefinedComments is checked on its own: it
 * loads one comment per line, drops empty lines, sorts without regard to case and filters by
 * case-blind substring, and a failed load names the file in its error.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "document/CommentTime.h"
#include "document/PredefinedComments.h"
#include "support/TempDir.h"

namespace {

// Sets TZ to UTC and re-reads it, so any local-time conversion inside the parser agrees with the
// timegm expectation built below; the setting stays for the rest of the process.
struct UtcZone {
    UtcZone() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// One input with its expected result; mon is zero-based and year counts from 1900, as in std::tm,
// so "03/05/26" expects mon 2, mday 5 and year 126.
struct Case {
    const char* text;
    bool csv;
    bool stamped;
    const char* rest;
    int mon, mday, year, hour, min, sec, fraction;
};

}  // namespace

TEST(CommentTime, RecognisesTheViewsStampsAndNothingElse) {
    UtcZone zone;
    const Case cases[] = {
        {"03/05/26 10:11:12,Pumping started", false, true, "Pumping started", 2, 5, 126, 10, 11, 12, 0},
        {"3/5/26 1:2:3 text", false, true, "text", 2, 5, 126, 1, 2, 3, 0},
        {"12/31/99 23:59:59\tend", false, true, "end", 11, 31, 99, 23, 59, 59, 0},
        // The "." after the seconds is skipped with the next character: the view writes no fraction.
        {"03/05/26 10:11:12.25,x", false, true, "5,x", 2, 5, 126, 10, 11, 12, 25},
        {"03/05/26,10:11:12,csv comment", true, true, "csv comment", 2, 5, 126, 10, 11, 12, 0},
        // A comment the view stamped, read back from a data file: the blank ends the year.
        {"03/15/24 10:11:12,Pump on", true, true, "Pump on", 2, 15, 124, 10, 11, 12, 0},
        {"03/05/26 10:11:12", false, true, "", 2, 5, 126, 10, 11, 12, 0},
        // A third group followed by another character: that character is skipped with it.
        {"03/05/26 10:11:12xrest", false, true, "est", 2, 5, 126, 10, 11, 12, 0},
        {"Pumping started", false, false, "", 0, 0, 0, 0, 0, 0, 0},
        {"03-05-26 10:11:12 x", false, false, "", 0, 0, 0, 0, 0, 0, 0},
        {"03/05 10:11:12 x", false, false, "", 0, 0, 0, 0, 0, 0, 0},
        {"03/05/26 10.11.12 x", false, false, "", 0, 0, 0, 0, 0, 0, 0},
        {"", false, false, "", 0, 0, 0, 0, 0, 0, 0},
        {"1/", false, false, "", 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Labels any failure with the input text, since all cases share one loop.
        SCOPED_TRACE(c.text);
        const auto t = ParseCommentTime(c.text, c.csv);
        // A presence mismatch stops the test, because the field checks below would dereference an
        // empty result.
        ASSERT_EQ(t.has_value(), c.stamped);
        if (!t) continue;
        EXPECT_EQ(t->text, c.rest);
        EXPECT_EQ(t->tm.mon, c.mon);
        EXPECT_EQ(t->tm.mday, c.mday);
        EXPECT_EQ(t->tm.year, c.year);
        EXPECT_EQ(t->tm.hour, c.hour);
        EXPECT_EQ(t->tm.min, c.min);
        EXPECT_EQ(t->tm.sec, c.sec);
        EXPECT_EQ(t->fraction, c.fraction);
        // Rebuilds the expected time from the expected fields with timegm, which reads them as
        // UTC, so t->time must be plain seconds since the epoch with no zone offset.
        std::tm tm{};
        tm.tm_year = c.year;
        tm.tm_mon = c.mon;
        tm.tm_mday = c.mday;
        tm.tm_hour = c.hour;
        tm.tm_min = c.min;
        tm.tm_sec = c.sec;
        EXPECT_EQ(t->time, static_cast<std::int64_t>(timegm(&tm)));
    }
}

// Below the pivot a century is added: "69" gives year 169 (2069) while "70" stays 70 (1970).
TEST(CommentTime, YearsAreNormalisedAsOnDataLines) {
    UtcZone zone;
    EXPECT_EQ(ParseCommentTime("01/02/69 00:00:00 a", false)->tm.year, 169);
    EXPECT_EQ(ParseCommentTime("01/02/70 00:00:00 a", false)->tm.year, 70);
}

// The file mixes CRLF and LF endings and holds an empty line; All must strip both endings, skip
// that line and sort case-blind, which puts "bleed off" first. "ss" matches only "Pressure test".
TEST(PredefinedComments, SortedAndFilteredWithoutRegardToCase) {
    TempDir dir;
    WriteFileBytes(dir.File("Comments.txt"),
                   "Start pumping\r\nbleed off\r\n\r\nPressure test\nStart displacement\n");
    PredefinedComments c;
    std::string error;
    ASSERT_TRUE(c.Load(dir.File("Comments.txt"), error));
    EXPECT_EQ(c.All(), (std::vector<std::string>{"bleed off", "Pressure test", "Start displacement",
                                                 "Start pumping"}));
    EXPECT_EQ(c.Filter("START"), (std::vector<std::string>{"Start displacement", "Start pumping"}));
    EXPECT_EQ(c.Filter("ss"), (std::vector<std::string>{"Pressure test"}));
    EXPECT_EQ(c.Filter(""), c.All());
    EXPECT_TRUE(c.Filter("cementing").empty());

    EXPECT_FALSE(c.Load(dir.File("missing.txt"), error));
    EXPECT_NE(error.find("missing.txt"), std::string::npos);
}
