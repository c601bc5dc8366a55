// Looking through a job: zoom about the pointer within its limits, panning that stops following,
// Fit and returning to the newest record.
#include <gtest/gtest.h>

#include "chart/Navigation.h"

using namespace Graph;

namespace {

// A job of one record a second from 1000 to 4600.
constexpr JobExtent kHour{1000, 4600, 3601};

}  // namespace

TEST(ChartNavigation, LimitsAreOneRecordPeriodAndTheWholeJob) {
    struct Case {
        const char* what;
        JobExtent job;
        double setSpan;
        bool timeMode;
        double least, most;
    };
    const Case cases[] = {
        {"a second a record", kHour, 1200, true, 1, 3600},
        {"five seconds a record", {0, 500, 101}, 1200, true, 5, 1200},
        {"a job shorter than the chart keeps the chart's span", {0, 60, 61}, 1200, true, 1, 1200},
        {"records within one second", {10, 10, 50}, 600, true, 1, 600},
        {"one record", {10, 10, 1}, 600, true, 1, 600},
        {"no record", {}, 600, true, 1, 600},
        {"depth standing still", {250, 250, 40}, 0, false, 0.01, 0.01},
        {"depth", {0, 1000, 2001}, 100, false, 0.5, 1000},
    };
    for (const Case& c : cases) {
        const ZoomLimits l = LimitsFor(c.job, c.setSpan, c.timeMode);
        EXPECT_DOUBLE_EQ(l.leastSpan, c.least) << c.what;
        EXPECT_DOUBLE_EQ(l.mostSpan, c.most) << c.what;
    }
}

TEST(ChartNavigation, ZoomKeepsTheAnchorInPlaceAndStopsAtTheLimits) {
    struct Case {
        const char* what;
        Range r;
        double anchor, factor;
        Range want;
    };
    const Case cases[] = {
        {"closer about the top", {0, 100}, 0, 0.5, {0, 50}},
        {"closer about a quarter", {0, 100}, 25, 0.5, {12.5, 62.5}},
        {"farther about the bottom", {0, 100}, 100, 2, {-100, 100}},
        {"closest is the least span", {0, 100}, 50, 0.001, {45, 55}},
        {"farthest is the most span", {0, 100}, 50, 100, {-450, 550}},
        {"at the least span a closer zoom does nothing", {0, 10}, 5, 0.5, {0, 10}},
        {"at the most span a farther zoom does nothing", {0, 1000}, 5, 2, {0, 1000}},
        {"an anchor outside the range counts as its edge", {0, 100}, 500, 0.5, {50, 100}},
        {"an empty range is left alone", {5, 5}, 5, 0.5, {5, 5}},
    };
    for (const Case& c : cases) {
        const Range got = ZoomedAbout(c.r, c.anchor, c.factor, 10, 1000);
        EXPECT_DOUBLE_EQ(got.min, c.want.min) << c.what;
        EXPECT_DOUBLE_EQ(got.max, c.want.max) << c.what;
    }
}

TEST(ChartNavigation, ZoomWhileFollowingGoesOnFollowingOnlyWhileTheNewestIsShown) {
    // Following: the newest record (4600) is shown near the bottom.
    CChartNavigation keep({3400, 4800}, true, kHour, 1400, true);
    EXPECT_TRUE(keep.ZoomAt(4500, 0.5));
    EXPECT_TRUE(keep.Following());
    EXPECT_DOUBLE_EQ(keep.Shown().max - keep.Shown().min, 700);

    CChartNavigation leave({3400, 4800}, true, kHour, 1400, true);
    EXPECT_TRUE(leave.ZoomAt(3500, 0.25));
    EXPECT_FALSE(leave.Following()) << "the newest record left the view";
    EXPECT_LT(leave.Shown().max, 4600);

    // A newest record that arrived below the range before following moved it: still followed.
    CChartNavigation lagging({3000, 4590}, true, kHour, 1590, true);
    EXPECT_TRUE(lagging.ZoomAt(3500, 0.5));
    EXPECT_TRUE(lagging.Following());

    CChartNavigation empty({0, 600}, true, {}, 600, true);
    EXPECT_FALSE(empty.ZoomAt(300, 0.5));
    EXPECT_EQ(empty.Shown(), (Range{0, 600}));
}

TEST(ChartNavigation, PanStopsFollowingAndKeepsTheMiddleWithinTheJob) {
    CChartNavigation nav({3400, 4800}, true, kHour, 1400, true);
    EXPECT_TRUE(nav.PanBy(-600));
    EXPECT_FALSE(nav.Following());
    EXPECT_EQ(nav.Shown(), (Range{2800, 4200}));
    // Far before the start: the first record stays in the middle.
    EXPECT_TRUE(nav.PanBy(-100000));
    EXPECT_EQ(nav.Shown(), (Range{300, 1700}));
    EXPECT_FALSE(nav.PanBy(-10)) << "already at the start";
    // Far past the newest record: it stays in the middle.
    EXPECT_TRUE(nav.PanBy(100000));
    EXPECT_EQ(nav.Shown(), (Range{3900, 5300}));
    EXPECT_FALSE(nav.Following());

    // A following view has room below the newest record: a short pan back moves by just as
    // much, and a pan onward goes no farther than the newest record in the middle.
    CChartNavigation live({4400, 5000}, true, kHour, 600, true);
    EXPECT_TRUE(live.PanBy(-100));
    EXPECT_EQ(live.Shown(), (Range{4300, 4900}));
    EXPECT_FALSE(live.PanBy(300));
    EXPECT_EQ(live.Shown(), (Range{4300, 4900}));

    CChartNavigation still({0, 600}, true, {}, 600, true);
    EXPECT_FALSE(still.PanBy(100));
    EXPECT_TRUE(still.Following()) << "nothing to look back at";
}

TEST(ChartNavigation, FitShowsTheWholeJobAndFollowLiveReturnsToTheNewest) {
    CChartNavigation nav({3400, 4800}, true, kHour, 1400, true);
    EXPECT_TRUE(nav.Fit());
    EXPECT_EQ(nav.Shown(), (Range{1000, 4600}));
    EXPECT_FALSE(nav.Following());
    EXPECT_FALSE(nav.Fit()) << "already fitted";

    CChartNavigation one({0, 600}, true, {100, 100, 1}, 600, true);
    EXPECT_TRUE(one.Fit());
    EXPECT_EQ(one.Shown(), (Range{99.5, 100.5}));

    // Looking back an hour with a 10-minute span: the newest record comes back into view, the
    // span stays and following starts.
    CChartNavigation back({1000, 1600}, false, kHour, 600, true);
    EXPECT_TRUE(back.FollowLive(21, true));
    EXPECT_TRUE(back.Following());
    EXPECT_DOUBLE_EQ(back.Shown().max - back.Shown().min, 600);
    EXPECT_LE(back.Shown().min, 4600);
    EXPECT_GE(back.Shown().max, 4600);
    // Already following with the newest in view: nothing moves.
    const Range before = back.Shown();
    EXPECT_FALSE(back.FollowLive(21, true));
    EXPECT_EQ(back.Shown(), before);
    // Newest just below the range: one following step, as new records would have made.
    CChartNavigation near({4000, 4580}, false, kHour, 580, true);
    EXPECT_TRUE(near.FollowLive(21, true));
    EXPECT_EQ(near.Shown(), (Range{4058, 4638}));
}
