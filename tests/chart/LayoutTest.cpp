// The track layout for two and four tracks, at 96 and 144 pixels per inch.
#include <gtest/gtest.h>

#include "ChartTestUtil.h"
#include "chart/Layout.h"

using namespace Graph;

namespace {

LayoutInput Input(int tracks, int cx, int cy, int dpi = 96) {
    LayoutInput in;
    // The client is inset by one pixel, so a cx of 1002 gives a width of 1000. The title and every
    // ruler are 15 high.
    in.client = {1, 1, cx - 1, cy - 1};
    in.resolution = {dpi, dpi};
    in.trackCount = tracks;
    in.titleHeight = 15;
    in.rulerHeight = {15, 15, 15, 15};
    return in;
}

}  // namespace

TEST(Layout, FourTracksShareTheWidthAroundTheVerticalAxis) {
    for (int tracks : {4, 0}) {  // 0 is laid out as four
        const ChartLayout l = ComputeLayout(Input(tracks, 1002, 702));
        EXPECT_EQ(l.plot, (Rect{1, 10, 982, 701}));
        EXPECT_EQ(l.tracks, 4);
        EXPECT_EQ(l.mid, 1);
        // 190 each, plus (1000 - 851) / 4 of the spare width.
        EXPECT_EQ(l.trackWidth, 227);
        // Columns start 10 in from the client and lie 10 apart. The middle gap is 10 + 40 wide
        // (475 to 525), and the vertical axis 468..532 straddles it.
        EXPECT_EQ(l.column[0], (Rect{11, 10, 238, 685}));
        EXPECT_EQ(l.column[1], (Rect{248, 10, 475, 685}));
        EXPECT_EQ(l.column[2], (Rect{525, 10, 752, 685}));
        EXPECT_EQ(l.column[3], (Rect{762, 10, 989, 685}));
        EXPECT_EQ(l.legendHeight, 30);
        // Data areas are inset 9 from their columns and end 30, the legend height, above the
        // column bottom: 685 - 30 = 655.
        EXPECT_EQ(l.data[0], (Rect{20, 10, 229, 655}));
        EXPECT_EQ(l.data[3], (Rect{771, 10, 980, 655}));
        EXPECT_EQ(l.verticalAxis, (Rect{468, 10, 532, 655}));
    }
}

TEST(Layout, TwoTracksUseTheNarrowerBaseWidth) {
    const ChartLayout l = ComputeLayout(Input(2, 1002, 702));
    EXPECT_EQ(l.mid, 0);
    // (1000 - 311) / 2 is 344, giving 464, the width of each column 11..475.
    EXPECT_EQ(l.trackWidth, 120 + (1000 - 311) / 2);
    EXPECT_EQ(l.column[0], (Rect{11, 10, 475, 685}));
    EXPECT_EQ(l.column[1], (Rect{525, 10, 989, 685}));
    EXPECT_EQ(l.verticalAxis, (Rect{468, 10, 532, 655}));

    // A 198-wide client leaves no spare width, and the track width stays at its base.
    const ChartLayout narrow = ComputeLayout(Input(2, 200, 300));  // no spare width
    EXPECT_EQ(narrow.trackWidth, 120);
}

TEST(Layout, ScalesWithTheResolutionAndTakesTheTallestLegend) {
    LayoutInput in = Input(4, 1502, 902, 144);
    in.rulerHeight = {15, 40, 15, 15};
    const ChartLayout l = ComputeLayout(in);
    EXPECT_EQ(l.plot, (Rect{1, 15, 1501 - 28, 901}));
    const int needed = 60 + 1 + 4 * 285 + 15 * 3 + 30;
    EXPECT_EQ(l.trackWidth, 285 + (1500 - needed) / 4);
    EXPECT_EQ(l.column[0].left, 1 + 15);
    EXPECT_EQ(l.column[2].left, l.column[1].right + 15 + 60);
    // The legend takes the tallest ruler, 40, plus 15.
    EXPECT_EQ(l.legendHeight, 55);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(l.data[i].bottom, 15 + (901 - 16 - 15) - 55);
}

TEST(Layout, SingleTrackHasTheAxisOnItsLeft) {
    const ChartLayout l = ComputeLayout(Input(1, 600, 400));
    EXPECT_EQ(l.mid, -1);
    EXPECT_EQ(l.column[0].left, 11 + 40);
    EXPECT_EQ(l.verticalAxis.right, l.data[0].left - 2);
    EXPECT_LT(l.verticalAxis.left, l.verticalAxis.right);
}

TEST(Layout, TitleHeightIsMeasuredOnWellhead) {
    EXPECT_EQ(TitleHeight(charttest::FixedMeasure()), 14);
}

TEST(Layout, PlotHitTestGivesTheTimeAndTrackUnderThePoint) {
    const ChartLayout l = ComputeLayout(Input(4, 1002, 702));
    CAxis vertical(nullptr, kVerticalAxis);
    // A range of 0..645 over pixels 10..655 is one time unit per pixel, so y 110 reads time 100. x
    // 600 falls in column 2 (525..752).
    vertical.SetRange(0, 645);
    vertical.rect = l.verticalAxis;  // top 10, bottom 655

    const auto inTrack2 = PlotHitTest(l, vertical, 600, 110);
    ASSERT_TRUE(inTrack2);
    EXPECT_EQ(inTrack2->track, 2);
    EXPECT_DOUBLE_EQ(inTrack2->time, 100);
    // x 500 lies in the gap 475..525 between columns 1 and 2, so it hits no track (-1), and the
    // top pixel reads time 0.
    const auto onAxis = PlotHitTest(l, vertical, 500, 10);  // between the middle tracks, at the top
    ASSERT_TRUE(onAxis);
    EXPECT_EQ(onAxis->track, -1);
    EXPECT_EQ(onAxis->time, 0);
    EXPECT_FALSE(PlotHitTest(l, vertical, 0, 100));    // left of the plot
    EXPECT_FALSE(PlotHitTest(l, vertical, 600, 660));  // below the vertical axis
}
