/*
 * Tests reports::ComputeStatistics over a VectorSource for an inclusive [from, to] period, and
 * reports::VerticalPageRanges. Per-column results are indexed from 1, and slot 0 holds the
 * period's first and last record. Each extreme is kept as a whole record, its time in element 0,
 * so a value can be checked beside the time it came with.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ReportTestSupport.h"
#include "reports/ReportGenerator.h"

using report_test::Record;
using report_test::VectorSource;
using reports::ReportStatistics;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(ReportStatistics, EveryRecordOfThePeriodCountsAndBadNumbersAreLeftOut) {
    struct Case {
        const char* what;
        // Each case's second column is 1000 + i, so the record chosen for an extreme can be
        // recognised from its other value.
        std::vector<double> column;  // one value a second from t = 100
        std::int64_t from, to;
        double max, min, avg;
        std::int64_t records, values;
    };
    const Case cases[] = {
        {"the job peaks at its first record", {50, 10, 20}, 100, 102, 50, 10, 80.0 / 3, 3, 3},
        {"the lowest value is the first", {-5, 10, 20}, 100, 102, 20, -5, 25.0 / 3, 3, 3},
        {"NaN and infinities never enter", {kNaN, 3, kInf, 1, -kInf}, 100, 104, 3, 1, 2, 5, 2},
        {"the period leaves records out", {90, 1, 2, 3, 90}, 101, 103, 3, 1, 2, 3, 3},
        {"a single record", {7}, 100, 100, 7, 7, 7, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VectorSource src;
        for (std::size_t i = 0; i < c.column.size(); ++i)
            src.records.push_back(Record(100 + static_cast<std::int64_t>(i), {c.column[i], 1000.0 + i}));
        ReportStatistics s;
        ASSERT_TRUE(reports::ComputeStatistics(src, c.from, c.to, 2, s));
        EXPECT_EQ(s.count, c.records);
        EXPECT_EQ(s.valueCount[1], c.values);
        EXPECT_EQ(s.Max(1), c.max);
        EXPECT_EQ(s.Min(1), c.min);
        EXPECT_NEAR(s.average[1], c.avg, 1e-12);
        // The whole record at the extreme: its time and its other value come with it.
        const double atMax = s.maxRecord[1][0];
        // An extreme found at time t must carry the second value of that record, 1000 + (t - 100).
        EXPECT_EQ(s.maxRecord[1][2], 1000.0 + (atMax - 100));
        // Slot 0: the first and the last record of the period.
        EXPECT_EQ(s.minRecord[0][0], static_cast<double>(c.from));
        EXPECT_EQ(s.maxRecord[0][0], static_cast<double>(c.to));
    }
}

TEST(ReportStatistics, ColumnsWithoutAnyNumberAndEmptyPeriods) {
    VectorSource src;
    src.records = {Record(10, {kNaN, 1}), Record(11, {kNaN, 2})};
    ReportStatistics s;
    reports::ComputeStatistics(src, 10, 11, 2, s);
    EXPECT_EQ(s.count, 2);
    // Both records count, but a column holding only NaN has no values.
    EXPECT_FALSE(s.HasValues(1));
    EXPECT_TRUE(s.HasValues(2));

    // The same s is reused. A count of 0 shows that the earlier walk's results are not carried
    // into an empty period.
    reports::ComputeStatistics(src, 20, 30, 2, s);
    EXPECT_EQ(s.count, 0);
    EXPECT_FALSE(s.HasValues(0));
}

TEST(ReportStatistics, ClearingTheFlagStopsTheWalk) {
    VectorSource src;
    for (int i = 0; i < 10000; ++i) src.records.push_back(Record(i, {double(i)}));
    // The flag is false from the start, so the walk must stop early and report failure.
    std::atomic<bool> keepGoing{false};
    ReportStatistics s;
    EXPECT_FALSE(reports::ComputeStatistics(src, 0, 10000, 1, s, &keepGoing));
    EXPECT_LT(s.count, 10000);
}

TEST(ReportPages, PagesCoverTheSpanOrShareThePeriod) {
    struct Case {
        std::int64_t from, to;
        double span;
        int maxPages;
        std::vector<std::pair<std::int64_t, std::int64_t>> pages;
    };
    // Span 1200 s: 3000 s needs 3 pages, the last running on to 3600. Allowing only 2 pages shares
    // the period as 1500 s each. A maximum of 0 leaves the number of pages unlimited. A period of
    // zero length still gets one full-span page.
    const Case cases[] = {
        {0, 3000, 1200, 10, {{0, 1200}, {1200, 2400}, {2400, 3600}}},
        {0, 3000, 1200, 2, {{0, 1500}, {1500, 3000}}},
        {0, 3600, 1200, 0, {{0, 1200}, {1200, 2400}, {2400, 3600}}},
        {50, 50, 1200, 1, {{50, 1250}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reports::VerticalPageRanges(c.from, c.to, c.span, c.maxPages), c.pages);
}
