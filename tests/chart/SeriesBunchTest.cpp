// The chart's data set: running average, extremes, look-ups, series binding and shared copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "ChartTestUtil.h"
#include "chart/SeriesBunch.h"

using charttest::Record;
using Graph::CSeriesBunch;

namespace {

// Compares every byte of the two records, so the averaged and raw records, or two bunches'
// results, must match exactly, not just within rounding.
bool SameBytes(const Data& a, const Data& b) {
    return std::memcmp(&a, &b, sizeof(Data)) == 0;
}

// The records are one second apart from a fixed base time, and each has all 16 values filled.
// Because the generator is seeded, two calls with the same seed give the same records, which the
// cancellation test relies on when it builds a second bunch.
std::vector<Data> RandomRecords(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-500.0, 5000.0);
    std::vector<Data> records(n);
    for (std::size_t i = 0; i < n; ++i) {
        records[i].time = 1700000000 + static_cast<std::int64_t>(i);
        records[i].count = 16;
        for (int k = 0; k < 16; ++k) records[i].values[static_cast<std::size_t>(k)] = value(rng);
    }
    return records;
}

}  // namespace

// With a window of 3, record i averages records max(0, i-2) through i; for example, index 4
// averages 3, 4 and 5 to give 4. The second column, ten times the first, checks that each column
// is averaged on its own.
TEST(SeriesBunch, AverageIsCumulativeBelowTheWindowThenSliding) {
    CSeriesBunch bunch;
    ASSERT_TRUE(bunch.SetAverageWindow(3));
    for (int i = 1; i <= 6; ++i) bunch.AppendRecord(Record(i, {double(i), 10.0 * i}));
    // Means of 1; 1,2; 1..3; then of the last three.
    const double expected[] = {1, 1.5, 2, 3, 4, 5};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Data& avg = *bunch.RecordAt(i, true);
        EXPECT_DOUBLE_EQ(avg.values[0], expected[i]);
        EXPECT_DOUBLE_EQ(avg.values[1], 10 * expected[i]);
        EXPECT_EQ(avg.time, static_cast<std::int64_t>(i + 1));  // the rest is the record's own
        EXPECT_DOUBLE_EQ(bunch.RecordAt(i)->values[0], double(i + 1));
    }
}

TEST(SeriesBunch, WindowOfZeroKeepsRawValues) {
    CSeriesBunch bunch;
    bunch.SetAverageWindow(0);
    for (int i = 0; i < 5; ++i) bunch.AppendRecord(Record(i, {i * 3.5 - 1}));
    // With a window of zero, the averaged record must be byte for byte the raw one, time and
    // unused values included.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(SameBytes(*bunch.RecordAt(i, true), *bunch.RecordAt(i)));
}

// The windows include 1, 0 and 20000, which is more than the 9000 records, so the recomputation is
// checked at its edges as well as in the middle.
TEST(SeriesBunch, RecomputedAveragesEqualIncrementalOnes) {
    const auto records = RandomRecords(9000, 7);  // more than two pages
    for (int window : {11, 1, 0, 6, 20000}) {
        SCOPED_TRACE(window);
        CSeriesBunch changed;  // appended with the default window 6, then changed
        CSeriesBunch fresh;
        ASSERT_TRUE(fresh.SetAverageWindow(window));
        for (const Data& r : records) {
            changed.AppendRecord(r);
            fresh.AppendRecord(r);
        }
        ASSERT_TRUE(changed.SetAverageWindow(window));
        EXPECT_EQ(changed.AverageWindow(), window);
        for (std::size_t i = 0; i < records.size(); ++i)
            ASSERT_TRUE(SameBytes(*changed.RecordAt(i, true), *fresh.RecordAt(i, true))) << "record " << i;
    }
}

TEST(SeriesBunch, RecomputingStopsWhenCancelled) {
    CSeriesBunch bunch;
    for (const Data& r : RandomRecords(100, 3)) bunch.AppendRecord(r);
    std::atomic<bool> cancel{true};
    // The flag is already set, so the recomputation reports false, yet the new window is still
    // recorded.
    EXPECT_FALSE(bunch.SetAverageWindow(2, &cancel));
    EXPECT_EQ(bunch.AverageWindow(), 2);
    // Asking again with the same window does nothing; a full recomputation needs a change.
    cancel = false;
    // Changing to a third window with the flag clear must give averages equal to a fresh bunch
    // built with window 3 from the same seeded records.
    EXPECT_TRUE(bunch.SetAverageWindow(3, &cancel));
    CSeriesBunch fresh;
    fresh.SetAverageWindow(3);
    for (const Data& r : RandomRecords(100, 3)) fresh.AppendRecord(r);
    for (std::size_t i = 0; i < 100; ++i)
        EXPECT_TRUE(SameBytes(*bunch.RecordAt(i, true), *fresh.RecordAt(i, true)));
}

TEST(SeriesBunch, AverageRecoversOnceANonFiniteValueLeftTheWindow) {
    CSeriesBunch bunch;
    bunch.SetAverageWindow(3);
    const double values[] = {1, 2, NAN, 4, 5, 6, 7, 8};
    for (int i = 0; i < 8; ++i) bunch.AppendRecord(Record(i, {values[i]}));
    // NaN plus anything stays NaN, and subtracting it back out cannot undo that, so the 5.0
    // expected at index 5 shows the mean is rebuilt once the NaN leaves the window.
    EXPECT_TRUE(std::isnan(bunch.RecordAt(4, true)->values[0]));  // 2, NaN, 4 ... NaN, 4, 5
    EXPECT_DOUBLE_EQ(bunch.RecordAt(5, true)->values[0], 5.0);    // 4, 5, 6
    EXPECT_DOUBLE_EQ(bunch.RecordAt(7, true)->values[0], 7.0);    // 6, 7, 8
}

TEST(SeriesBunch, ExtremesStartAtTheirLimitsAndFollowTheValuesOfEachRecord) {
    CSeriesBunch bunch;
    // An empty bunch reports its starting limits, with column 0 standing for time and columns 1
    // and up for values.
    EXPECT_EQ(bunch.Minimum(0), 4294967295.0);
    EXPECT_EQ(bunch.Maximum(0), -2147483648.0);
    EXPECT_EQ(bunch.Minimum(1), 1.7e+308);
    EXPECT_EQ(bunch.Maximum(32), -1.7e+308);

    bunch.AppendRecord(Record(200, {5, -3}));
    Data shortRecord = Record(100, {7});
    shortRecord.values[1] = 999;  // beyond the record's count: not a value
    bunch.AppendRecord(shortRecord);
    // Column k above zero reads values[k-1]. Minimum(1) is 5 from the two records' first values, 5
    // and 7, and column 2 stays at -3 because the 999 lies past the short record's count.
    EXPECT_EQ(bunch.Minimum(0), 100);
    EXPECT_EQ(bunch.Maximum(0), 200);
    EXPECT_EQ(bunch.Minimum(1), 5);
    EXPECT_EQ(bunch.Maximum(1), 7);
    EXPECT_EQ(bunch.Minimum(2), -3);
    EXPECT_EQ(bunch.Maximum(2), -3);
    EXPECT_EQ(bunch.Minimum(3), 1.7e+308);

    // Clear resets the count and every extreme, and numbering restarts, so the next append returns
    // index 0.
    ASSERT_TRUE(bunch.Clear());
    EXPECT_EQ(bunch.Count(), 0u);
    EXPECT_EQ(bunch.Minimum(0), 4294967295.0);
    EXPECT_EQ(bunch.Maximum(1), -1.7e+308);
    EXPECT_EQ(bunch.AppendRecord(Record(1, {1})), 0);
}

// Every look-up on an empty bunch answers with null, an empty optional, index 0 or value 0 rather
// than failing.
TEST(SeriesBunch, ZeroRecords) {
    CSeriesBunch bunch;
    EXPECT_EQ(bunch.Count(), 0u);
    EXPECT_EQ(bunch.RecordAt(0), nullptr);
    EXPECT_EQ(bunch.RecordAt(0, true), nullptr);
    EXPECT_FALSE(bunch.X(0));
    EXPECT_FALSE(bunch.FindRecordAtTime(0));
    EXPECT_EQ(bunch.FirstIndexInRange(0, 100), 0u);
    EXPECT_EQ(bunch.FirstIndexInRangeLinear(0, 100), 0u);
    EXPECT_EQ(bunch.Value(0, 1), 0.0);
}

TEST(SeriesBunch, RecordsCrossPagesAndIndexesPastTheEndGiveNone) {
    CSeriesBunch bunch;
    // AppendRecord returns the new record's index, checked for each of the 4097 appends.
    for (int i = 0; i < 4097; ++i) ASSERT_EQ(bunch.AppendRecord(Record(1000 + i, {i * 0.5})), i);
    EXPECT_EQ(*bunch.X(4096), 1000 + 4096);
    // Value(i, 1) reads values[0], here 4096 * 0.5 = 2048. Index 4097 equals the count, so it is
    // past the end.
    EXPECT_EQ(bunch.Value(4096, 1), 2048.0);
    EXPECT_EQ(bunch.RecordAt(4097), nullptr);
    EXPECT_FALSE(bunch.X(4097));
}

// With column 1 as x, each depth is cut toward zero: -2.7 gives -2 and 2.9 gives 2. NaN gives 0,
// and values too large for int64 stop at its limits.
TEST(SeriesBunch, DepthColumnIsTruncatedTowardZero) {
    CSeriesBunch bunch;
    bunch.SetXColumn(1);
    const double depths[] = {-2.7, 2.9, NAN, 1e300, -1e300};
    for (double d : depths) bunch.AppendRecord(Record(0, {d}));
    EXPECT_EQ(*bunch.X(0), -2);
    EXPECT_EQ(*bunch.X(1), 2);
    EXPECT_EQ(*bunch.X(2), 0);
    EXPECT_EQ(*bunch.X(3), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(*bunch.X(4), std::numeric_limits<std::int64_t>::min());
    // Switching back to column 0 makes x the record time again, which is 0 for these records.
    bunch.SetXColumn(0);
    EXPECT_EQ(*bunch.X(1), 0);
}

TEST(SeriesBunch, FindRecordAtTimeMatchesExactlyFromTheFirstRecordOn) {
    CSeriesBunch bunch;
    for (std::int64_t t : {10, 10, 11, 13, 13, 13, 20}) bunch.AppendRecord(Record(t, {}));
    ASSERT_TRUE(bunch.XOrdered());
    const struct {
        std::int64_t t;
        std::optional<std::size_t> index;
    } cases[] = {{9, {}}, {10, 0}, {11, 2}, {12, {}}, {13, 3}, {20, 6}, {21, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(bunch.FindRecordAtTime(c.t), c.index);
        EXPECT_EQ(bunch.FindRecordAtTimeLinear(c.t), c.index);
    }
}

// Each case is checked against both the binary search and the linear walk. For 25 to 30, no record
// reaches the range, so the last index, 6, is returned.
TEST(SeriesBunch, FirstIndexInRangeTakesTheEarlierOfBothEnds) {
    CSeriesBunch bunch;
    for (std::int64_t t : {10, 10, 11, 13, 13, 13, 20}) bunch.AppendRecord(Record(t, {}));
    const struct {
        double min, max;
        std::size_t index;
    } cases[] = {
        {11, 13, 2},      // both ends inside
        {0, 5, 0},        // all records after the range
        {25, 30, 6},      // all records before it: the last one
        {12, 12, 2},      // between records: the one before wins
        {10.5, 19.5, 2},  //
        {13, 13, 3},      // the first of equal times
        {NAN, NAN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
        EXPECT_EQ(bunch.FirstIndexInRange(c.min, c.max), c.index);
        EXPECT_EQ(bunch.FirstIndexInRangeLinear(c.min, c.max), c.index);
    }
}

TEST(SeriesBunch, BinarySearchGivesTheWalksAnswerOnOrderedTimes) {
    std::mt19937 rng(11);
    for (int round = 0; round < 50; ++round) {
        CSeriesBunch bunch;
        std::int64_t t = 100;
        // Times grow by 0, 1 or 2 per record, so they stay ordered but repeat.
        const int n = 1 + static_cast<int>(rng() % 300);
        for (int i = 0; i < n; ++i) {
            t += static_cast<std::int64_t>(rng() % 3);  // repeated times included
            bunch.AppendRecord(Record(t, {}));
        }
        ASSERT_TRUE(bunch.XOrdered());
        for (int q = 0; q < 40; ++q) {
            // Probes run from 95 to t + 4, which covers times before the first record and after
            // the last.
            const std::int64_t probe = 95 + static_cast<std::int64_t>(rng() % (t - 90));
            ASSERT_EQ(bunch.FindRecordAtTime(probe), bunch.FindRecordAtTimeLinear(probe)) << probe;
            const double a = probe + (rng() % 7) * 0.5 - 1.5;
            const double b = a + (rng() % 40) * 0.5 - 3;
            ASSERT_EQ(bunch.FirstIndexInRange(a, b), bunch.FirstIndexInRangeLinear(a, b)) << a << " " << b;
        }
    }
}

TEST(SeriesBunch, UnorderedTimesAreWalked) {
    CSeriesBunch bunch;
    // The step back from 5 to 3 clears XOrdered, so the look-ups below walk from the first record.
    for (std::int64_t t : {5, 3, 7, 7}) bunch.AppendRecord(Record(t, {}));
    EXPECT_FALSE(bunch.XOrdered());
    EXPECT_EQ(bunch.FindRecordAtTime(7), 2u);
    EXPECT_FALSE(bunch.FindRecordAtTime(3));  // before the first record's time
    EXPECT_FALSE(bunch.FindRecordAtTime(4));  // the walk stops at 5
    EXPECT_EQ(bunch.FirstIndexInRange(4, 6), 0u);
    EXPECT_EQ(bunch.FirstIndexInRange(3, 3), 1u);
}

TEST(SeriesBunch, SeriesColumnIsPositionPlusOneForAtMost33) {
    CSeriesBunch bunch;
    std::array<char, 40> slots{};
    auto series = [&](int i) {
        // The 40 bytes give distinct addresses to stand for series; the test itself never reads
        // through them.
        return reinterpret_cast<Graph::CSeries*>(&slots[static_cast<std::size_t>(i)]);
    };
    for (int i = 0; i < 33; ++i) ASSERT_TRUE(bunch.AddSeries(series(i)));
    EXPECT_FALSE(bunch.AddSeries(series(33)));
    EXPECT_TRUE(bunch.AddSeries(series(4)));  // already bound
    EXPECT_EQ(bunch.SeriesCount(), 33);
    EXPECT_EQ(bunch.ColumnOf(series(5)), 6);

    // Columns follow position, so removing series 5 moves every later one down: series 6 goes from
    // column 7 to 6, and series 32 from 33 to 32. That frees the 33rd place for series 33.
    EXPECT_TRUE(bunch.RemoveSeries(series(5)));
    EXPECT_EQ(bunch.ColumnOf(series(5)), -1);
    EXPECT_EQ(bunch.ColumnOf(series(6)), 6);
    EXPECT_EQ(bunch.ColumnOf(series(32)), 32);
    EXPECT_EQ(bunch.SeriesCount(), 32);
    EXPECT_EQ(bunch.SeriesAt(32), nullptr);
    EXPECT_FALSE(bunch.RemoveSeries(series(5)));
    EXPECT_TRUE(bunch.AddSeries(series(33)));
    EXPECT_EQ(bunch.ColumnOf(series(33)), 33);
}

TEST(SeriesBunch, TimeLagIsSplitIntoMinutesAndSeconds) {
    CSeriesBunch bunch;
    const struct {
        int seconds, minutes, rest;
    } cases[] = {{75, 1, 15}, {0, 0, 0}, {3725, 24, 5}, {1499, 24, 59}, {-30, 0, 0}};
    for (const auto& c : cases) {
        bunch.SetTimeLag(c.seconds);
        EXPECT_EQ(bunch.LagMinutes(), c.minutes) << c.seconds;
        EXPECT_EQ(bunch.LagSeconds(), c.rest) << c.seconds;
    }
}

TEST(SeriesBunch, SharedCopyReadsTheSameRecordsAndOutlivesItsSource) {
    auto source = std::make_unique<CSeriesBunch>();
    source->SetXColumn(1);
    source->SetRawTimes(true);
    source->AppendRecord(Record(10, {4.5}));
    // The copy takes the x column and raw-times settings but no series. It reads the source's
    // records as they grow, refuses appends and Clear, and shares its gate.
    auto copy = CSeriesBunch::Share(*source);
    EXPECT_TRUE(copy->Shared());
    EXPECT_EQ(copy->XColumn(), 1);
    EXPECT_TRUE(copy->RawTimes());
    EXPECT_EQ(copy->SeriesCount(), 0);
    source->AppendRecord(Record(11, {5.5}));
    EXPECT_EQ(copy->Count(), 2u);
    EXPECT_EQ(copy->AppendRecord(Record(12, {})), -1);
    EXPECT_FALSE(copy->Clear());
    EXPECT_EQ(&copy->Gate(), &source->Gate());  // one gate for both
    // After the source is destroyed, the copy still reads its records and extremes.
    source.reset();
    EXPECT_EQ(copy->Value(1, 1), 5.5);
    EXPECT_EQ(copy->Maximum(1), 5.5);
}

TEST(SeriesBunch, DrawAllEndStopsTwoRecordsPastTheRangesEnd) {
    for (bool ordered : {true, false}) {
        SCOPED_TRACE(ordered);
        CSeriesBunch bunch;
        // The leading record at time 200 makes the times unordered and shifts every index by one,
        // so both search paths must give the same ends relative to base.
        if (!ordered) bunch.AppendRecord(Record(200, {}));  // the jump back makes it unordered
        const std::size_t base = ordered ? 0 : 1;
        for (std::int64_t t = 100; t < 110; ++t) bunch.AppendRecord(Record(t, {}));
        EXPECT_EQ(bunch.XOrdered(), ordered);
        EXPECT_EQ(bunch.DrawAllEnd(base, 104.5), base + 5 + 2);  // 100..104 inside, two more
        EXPECT_EQ(bunch.DrawAllEnd(base, 108), base + 10);       // capped at the count
        EXPECT_EQ(bunch.DrawAllEnd(base + 7, 104.5), base + 9);  // not moved back before first
        EXPECT_EQ(bunch.DrawAllEnd(base, 500), base + 10);
    }
    EXPECT_EQ(CSeriesBunch().DrawAllEnd(0, 10), 0u);
}

TEST(SeriesBunch, NonFiniteValueInALongWindowIsRecoveredFromOnce) {
    // Taking the mean afresh for every record while the value is inside a window of 50000 would
    // cost billions of additions; it is taken once, when the value has left.
    CSeriesBunch bunch;
    bunch.SetAverageWindow(50000);
    // The infinity at index 10 stays inside the 50000 window through index 50009 and has left it
    // by 50010.
    for (int i = 0; i < 120000; ++i) bunch.AppendRecord(Record(i, {i == 10 ? INFINITY : 2.0}));
    EXPECT_TRUE(std::isinf(bunch.RecordAt(50009, true)->values[0]));
    EXPECT_DOUBLE_EQ(bunch.RecordAt(50010, true)->values[0], 2.0);
    EXPECT_DOUBLE_EQ(bunch.RecordAt(119999, true)->values[0], 2.0);
    // Recomputing with 40000 moves that boundary to 40009/40010 and must agree with what appending
    // would give.
    ASSERT_TRUE(bunch.SetAverageWindow(40000));  // the same by recomputation
    EXPECT_DOUBLE_EQ(bunch.RecordAt(40010, true)->values[0], 2.0);
    EXPECT_TRUE(std::isinf(bunch.RecordAt(40009, true)->values[0]));
}
