// A data set narrowed to a few value columns (the overlay's) against one keeping whole records,
// fed the same records: every value, average, extreme, look-up and envelope is the same, bit for
// bit, also after a new average window, and widening keeps what was stored.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "chart/BlockEnvelope.h"
#include "chart/SeriesBunch.h"

namespace Graph {
namespace {

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Case {
    const char* name;
    int width;
    // The value count of record i.
    int (*count)(std::size_t i);
    // Time runs backwards once (an unordered data set).
    bool unordered;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Records with values in every column (also beyond the count, as a reader that reuses one record
// may leave them), NaN and infinities now and then, and times that repeat.
std::vector<Data> MakeRecords(const Case& c, std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-500.0, 5000.0);
    std::vector<Data> records(n);
    for (std::size_t i = 0; i < n; ++i) {
        Data& d = records[i];
        d.time = 1700000000 + static_cast<std::int64_t>(i / 3);
        if (c.unordered && i >= n / 2) d.time -= 1000;
        d.tm.mday = 14;
        d.tm.hour = static_cast<int>(i % 24);
        d.count = c.count(i);
        for (std::size_t k = 0; k < static_cast<std::size_t>(c.width); ++k) d.values[k] = value(rng);
        if (i % 997 == 5 || i % 480 == 32) d.values[0] = std::numeric_limits<double>::quiet_NaN();
        if (i % 1499 == 7) d.values[static_cast<std::size_t>(c.width - 1)] = INFINITY;
        if (i % 2003 == 9) d.values[0] = -INFINITY;
    }
    return records;
}

void ExpectEnvelopesSame(const CSeriesBunch& whole, const CSeriesBunch& narrow, int width, bool averaged) {
    const CBlockEnvelopes& a = whole.Envelopes(averaged);
    const CBlockEnvelopes& b = narrow.Envelopes(averaged);
    ASSERT_EQ(a.Count(), b.Count());
    for (int level = 0; level < kEnvelopeLevels; ++level) {
        const std::size_t size = kEnvelopeBlock[static_cast<std::size_t>(level)];
        const std::size_t blocks = (a.Count() + size - 1) / size;
        ASSERT_EQ(a.CompleteBlocks(level), b.CompleteBlocks(level));
        for (int column = 0; column <= width; ++column)
            for (std::size_t k = 0; k < blocks; ++k) {
                ASSERT_TRUE(SameBits(a.Minimum(level, column)[k], b.Minimum(level, column)[k]))
                    << "level " << level << " column " << column << " block " << k;
                ASSERT_TRUE(SameBits(a.Maximum(level, column)[k], b.Maximum(level, column)[k]))
                    << "level " << level << " column " << column << " block " << k;
            }
    }
}

// Everything a reader of the data set sees, compared over columns 0..width.
void ExpectSame(CSeriesBunch& whole, CSeriesBunch& narrow, int width) {
    ASSERT_EQ(narrow.Count(), whole.Count());
    const std::size_t n = whole.Count();
    EXPECT_EQ(narrow.FewestValues(), whole.FewestValues());
    EXPECT_EQ(narrow.TimeOrdered(), whole.TimeOrdered());
    EXPECT_EQ(narrow.FirstDate(), whole.FirstDate());
    for (int column = 0; column <= width; ++column) {
        EXPECT_TRUE(SameBits(narrow.Minimum(column), whole.Minimum(column))) << "column " << column;
        EXPECT_TRUE(SameBits(narrow.Maximum(column), whole.Maximum(column))) << "column " << column;
    }
    for (bool averaged : {false, true}) {
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(narrow.RecordAt(i, averaged), nullptr);
            ASSERT_EQ(narrow.Time(i), whole.RecordAt(i)->time);
            const double* values = narrow.Values(i, averaged);
            const Data& record = *whole.RecordAt(i, averaged);
            ASSERT_NE(values, nullptr);
            for (int column = 0; column <= width; ++column)
                ASSERT_TRUE(SameBits(narrow.Value(i, column, averaged), whole.Value(i, column, averaged)))
                    << "record " << i << " column " << column << " averaged " << averaged;
            for (std::size_t k = 0; k < static_cast<std::size_t>(width); ++k)
                ASSERT_TRUE(SameBits(values[k], record.values[k])) << "record " << i << " value " << k;
        }
        ExpectEnvelopesSame(whole, narrow, width, averaged);
    }
    EXPECT_EQ(narrow.Values(n, false), nullptr);
    for (int x : {0, 1}) {
        whole.SetXColumn(x);
        narrow.SetXColumn(x);
        SCOPED_TRACE("x column " + std::to_string(x));
        EXPECT_EQ(narrow.XOrdered(), whole.XOrdered());
        for (std::size_t i = 0; i <= n; ++i) ASSERT_EQ(narrow.X(i), whole.X(i)) << "record " << i;
        // Look-ups at, between and beyond the x values held.
        std::mt19937 rng(11);
        std::vector<std::int64_t> probes;
        for (std::size_t i = 0; i < n; i += n / 40 + 1) {
            const std::int64_t x0 = *whole.X(i);
            probes.insert(probes.end(), {x0, x0 + 1, x0 - 1});
        }
        probes.insert(probes.end(), {std::numeric_limits<std::int64_t>::min(), 0, std::int64_t{1} << 40});
        for (std::int64_t t : probes) {
            ASSERT_EQ(narrow.FindRecordAtTime(t), whole.FindRecordAtTime(t)) << t;
            const auto lo = static_cast<double>(t);
            const double hi = lo + static_cast<double>(rng() % 5000);
            ASSERT_EQ(narrow.FirstIndexInRange(lo, hi), whole.FirstIndexInRange(lo, hi)) << t;
            const std::size_t first = rng() % (n + 1);
            ASSERT_EQ(narrow.DrawAllEnd(first, hi), whole.DrawAllEnd(first, hi)) << t;
        }
    }
    whole.SetXColumn(0);
    narrow.SetXColumn(0);
}

class NarrowBunch : public ::testing::TestWithParam<Case> {};

TEST_P(NarrowBunch, GivesWhatWholeRecordsGiveBitForBit) {
    const Case& c = GetParam();
    const std::vector<Data> records = MakeRecords(c, 9000, 5);  // three row pages, partial blocks
    CSeriesBunch whole;
    CSeriesBunch narrow;
    ASSERT_TRUE(narrow.SetWidth(c.width));
    ASSERT_EQ(narrow.Width(), c.width);
    EXPECT_EQ(narrow.ValueColumns(), c.width);
    EXPECT_EQ(whole.Width(), -1);
    EXPECT_EQ(narrow.FirstDate(), std::nullopt);
    // The first half in batches, as the overlay's sink stores them; the rest one by one.
    const std::size_t half = 4500;
    for (std::size_t at = 0; at < half; at += 256) {
        const std::size_t m = std::min<std::size_t>(256, half - at);
        std::int64_t first = -1;
        ASSERT_EQ(whole.AppendRecords(records.data() + at, m, first), m);
        ASSERT_EQ(narrow.AppendRecords(records.data() + at, m, first), m);
        ASSERT_EQ(first, static_cast<std::int64_t>(at));
    }
    {
        SCOPED_TRACE("half");
        ExpectSame(whole, narrow, c.width);
    }
    // A long window: values that are not finite stay in it for a while and are then recovered from.
    ASSERT_TRUE(whole.SetAverageWindow(40));
    ASSERT_TRUE(narrow.SetAverageWindow(40));
    {
        SCOPED_TRACE("window 40");
        ExpectSame(whole, narrow, c.width);
    }
    for (std::size_t i = half; i < records.size(); ++i) {
        ASSERT_EQ(whole.AppendRecord(records[i]), static_cast<std::int64_t>(i));
        ASSERT_EQ(narrow.AppendRecord(records[i]), static_cast<std::int64_t>(i));
    }
    {
        SCOPED_TRACE("all");
        ExpectSame(whole, narrow, c.width);
    }
    ASSERT_TRUE(narrow.Clear());
    EXPECT_EQ(narrow.Count(), 0u);
    EXPECT_EQ(narrow.Width(), c.width);
    EXPECT_EQ(narrow.Envelopes(false).Count(), 0u);
    EXPECT_EQ(narrow.Minimum(1), kValueMinimumStart);
}

int One(std::size_t) {
    return 1;
}
int Four(std::size_t) {
    return 4;
}
int ThirtyTwo(std::size_t) {
    return 32;
}
// Fewer values than the width (a header that names fewer), and now and then fewer still.
int TwoOfFour(std::size_t i) {
    return i % 700 < 3 ? 1 : 2;
}
// Counts that change often, including none at all.
int Mixed(std::size_t i) {
    return static_cast<int>(i % 7 == 0 ? i % 5 : 4);
}

INSTANTIATE_TEST_SUITE_P(Widths, NarrowBunch,
                         ::testing::Values(Case{"one", 1, One, false}, Case{"four", 4, Four, false},
                                           Case{"all32", 32, ThirtyTwo, false},
                                           Case{"fewerThanWidth", 4, TwoOfFour, false},
                                           Case{"mixedUnordered", 4, Mixed, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NarrowBunchWidth, HoldingRecordsItOnlyGrowsWiderAndKeepsWhatItHeld) {
    const Case two{"two", 2, [](std::size_t) { return 2; }, false};
    const Case five{"five", 5, [](std::size_t i) { return i % 9 == 0 ? 3 : 5; }, false};
    const std::vector<Data> before = MakeRecords(two, 5000, 1);
    const std::vector<Data> after = MakeRecords(five, 3000, 2);
    CSeriesBunch whole;
    CSeriesBunch narrow;
    ASSERT_TRUE(narrow.SetWidth(2));
    for (const Data& d : before) {
        whole.AppendRecord(d);
        narrow.AppendRecord(d);
    }
    // Narrower, or whole records: not taken while records are held.
    EXPECT_TRUE(narrow.SetWidth(1));
    EXPECT_EQ(narrow.Width(), 2);
    EXPECT_TRUE(narrow.SetWidth(-1));
    EXPECT_EQ(narrow.Width(), 2);
    // A later header with more variables: the rows so far are kept, the new columns read 0.
    ASSERT_TRUE(narrow.SetWidth(5));
    ASSERT_EQ(narrow.Width(), 5);
    {
        SCOPED_TRACE("widened");
        ExpectSame(whole, narrow, 5);
    }
    for (const Data& d : after) {
        whole.AppendRecord(d);
        narrow.AppendRecord(d);
    }
    {
        SCOPED_TRACE("appended after widening");
        ExpectSame(whole, narrow, 5);
    }
    ASSERT_TRUE(whole.SetAverageWindow(17));
    ASSERT_TRUE(narrow.SetAverageWindow(17));
    {
        SCOPED_TRACE("new window after widening");
        ExpectSame(whole, narrow, 5);
    }
    // Whole records holding records are not narrowed.
    EXPECT_TRUE(whole.SetWidth(3));
    EXPECT_EQ(whole.Width(), -1);
    // Empty, any width is taken.
    ASSERT_TRUE(narrow.Clear());
    ASSERT_TRUE(narrow.SetWidth(1));
    EXPECT_EQ(narrow.Width(), 1);
    ASSERT_TRUE(narrow.SetWidth(-1));
    EXPECT_EQ(narrow.Width(), -1);
    ASSERT_GE(narrow.AppendRecord(before[0]), 0);
    EXPECT_NE(narrow.RecordAt(0), nullptr);
}

TEST(NarrowBunchWidth, ColumnsBeyondTheWidthReadZero) {
    CSeriesBunch narrow;
    ASSERT_TRUE(narrow.SetWidth(2));
    Data d;
    d.time = 50;
    d.count = 4;
    d.values = {1.5, 2.5, 3.5, 4.5};
    ASSERT_EQ(narrow.AppendRecord(d), 0);
    EXPECT_EQ(narrow.Value(0, 2), 2.5);
    EXPECT_EQ(narrow.Value(0, 3), 0.0);
    EXPECT_EQ(narrow.Maximum(3), kValueMaximumStart);
    EXPECT_EQ(narrow.FewestValues(), 4);  // as the record gave it
    narrow.SetXColumn(3);
    EXPECT_EQ(narrow.X(0), 0);
}

}  // namespace
}  // namespace Graph
