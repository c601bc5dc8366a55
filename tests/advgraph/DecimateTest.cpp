#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "advgraph/AdvGraphSettings.h"
#include "advgraph/Decimate.h"

using advgraph::CBucketDecimator;
using advgraph::Point;

namespace {

Data Values(double a, double b) {
    Data d;
    d.values[0] = a;
    d.values[1] = b;
    d.count = 2;
    return d;
}

}  // namespace

TEST(Decimate, KeepsEachBucketsFirstExtremesAndLastInTimeOrder) {
    // 100 records over 2 buckets; a spike and a dip inside the first, a NaN in the second.
    CBucketDecimator dec(0, 100, CBucketDecimator::BucketWidth(0, 100, 2), {0, 1});
    for (int i = 0; i < 100; ++i) {
        double a = 1;
        if (i == 17) a = 50;
        if (i == 30) a = -5;
        const double b = i >= 50 && i < 60 ? std::numeric_limits<double>::quiet_NaN() : i;
        dec.Add(i, Values(a, b));
    }
    dec.Add(-1, Values(1000, 1000));  // outside the range
    dec.Add(101, Values(1000, 1000));
    const auto lines = dec.Finish();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (std::vector<Point>{{0, 1}, {17, 50}, {30, -5}, {49, 1}, {50, 1}, {99, 1}}));
    // A monotonic column: first and last of each bucket; the NaN records are left out.
    EXPECT_EQ(lines[1], (std::vector<Point>{{0, 0}, {49, 49}, {60, 60}, {99, 99}}));
}

TEST(Decimate, AFullDayStaysWithinFourPointsPerBucket) {
    CBucketDecimator dec(0, 86400, CBucketDecimator::BucketWidth(0, 86400, 1000), {0});
    double peak = -1e9;
    for (int i = 0; i < 86400; ++i) {
        const double v = std::sin(i * 0.01) * 100 + (i % 7);
        peak = std::max(peak, v);
        dec.Add(i, Values(v, 0));
    }
    const auto lines = dec.Finish();
    EXPECT_LE(lines[0].size(), 4000u);
    EXPECT_GE(lines[0].size(), 2000u);
    double high = -1e9;
    for (const Point& p : lines[0]) high = std::max(high, p.y);
    EXPECT_EQ(high, peak) << "the peaks survive";
}

TEST(Decimate, ShownRangeFollowsOrStaysFixed) {
    advgraph::AdvGraphSettings s;
    s.zoomMinutes = 30;
    auto r = advgraph::ShownRange(s, 10000);
    EXPECT_EQ(r.from, 10000 - 1800);
    EXPECT_EQ(r.to, 10000);
    s.zoomMinutes = 0;  // below 1: the default 20 minutes
    EXPECT_EQ(advgraph::ShownRange(s, 10000).from, 10000 - 1200);
    s.autoScale = false;
    s.xStart = 500;
    s.xEnd = 400;  // not after the start: one minute
    r = advgraph::ShownRange(s, 10000);
    EXPECT_EQ(r.from, 500);
    EXPECT_EQ(r.to, 560);
}

TEST(Decimate, AMovedRangeContinuesAsAFreshDownsamplingOfTheNewRange) {
    // Records every 0.75 s with spikes; buckets of 10 s over a 300 s span. The kept decimator is
    // moved, given again the records its MoveTo asks for and then the new ones; a fresh one gets
    // every record of the new range. Both must give the same points.
    const double width = 10;
    auto value = [](double t) {
        return std::sin(t * 0.05) * 40 + (static_cast<int>(t * 4) % 97 == 0 ? 30 : 0);
    };
    std::vector<double> times;
    for (int i = 0; i < 7000; ++i) times.push_back(i * 0.75);  // exact in binary
    auto add = [&](CBucketDecimator& d, double from, double to) {
        for (double t : times)
            if (t >= from && t < to) d.Add(t, Values(value(t), -value(t)));
    };
    struct Move {
        const char* what;
        double from, to;
    };
    const Move moves[] = {
        {"within the first bucket", 1003.5, 1303.5},
        {"into the next bucket", 1012.2, 1312.2},
        {"the end only", 1012.2, 1330},
        {"several buckets", 1100.05, 1400.05},
        {"onto a bucket boundary", 1200, 1500},
        {"past every bucket", 3000.3, 3300.3},
        {"back", 2000.1, 2300.1},
        {"a longer span", 2000.1, 2600.1},
    };
    CBucketDecimator kept(1000, 1300, width, {0, 1});
    add(kept, 1000, 1300.0001);
    double to = 1300;
    for (const Move& m : moves) {
        const double refill = kept.MoveTo(m.from, m.to);
        add(kept, m.from, std::min(refill, to + 1e-9));
        add(kept, std::max(m.from, to + 1e-9), m.to + 1e-9);
        to = m.to;
        CBucketDecimator fresh(m.from, m.to, width, {0, 1});
        add(fresh, m.from, m.to + 1e-9);
        EXPECT_EQ(kept.Finish(), fresh.Finish()) << m.what;
        EXPECT_EQ(kept.From(), m.from) << m.what;
    }
}
