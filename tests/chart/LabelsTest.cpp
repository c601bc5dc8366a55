// Placement of the vertical axis' labels and of the value labels under a track.
#include <gtest/gtest.h>

#include "ChartTestUtil.h"
#include "chart/Labels.h"

using namespace Graph;

namespace {

CAxis Axis(int kind, double min, double max, Rect rect) {
    CAxis axis(nullptr, kind);
    axis.SetRange(min, max);
    axis.homeMin = min;
    axis.homeMax = max;
    axis.rect = rect;
    return axis;
}

}  // namespace

TEST(Labels, DenseVerticalLabelsSkipThoseThatOverlapThePreviousOne) {
    // 21 ticks 5 pixels apart, labels 14 high: after the top one, every third fits.
    const CAxis dense = Axis(kVerticalAxis, 0, 100, {0, 0, 40, 100});
    const auto labels = VerticalAxisLabels(dense, false, 14);
    ASSERT_EQ(labels.size(), 6u);
    EXPECT_EQ(labels[0].box, (Rect{0, 0, 40, 14}));  // starts at the top tick
    EXPECT_EQ(labels[0].text, "0.0");
    EXPECT_EQ(labels[1].text, "25.0");
    EXPECT_EQ(labels[1].box, (Rect{0, 18, 40, 32}));  // centred on y 25
    EXPECT_EQ(labels[2].text, "40.0");
    EXPECT_EQ(labels[5].text, "85.0");  // 100's box, ending at the bottom, would overlap it
    for (std::size_t i = 1; i < labels.size(); ++i) EXPECT_GE(labels[i].box.top, labels[i - 1].box.bottom);

    const CAxis sparse = Axis(kVerticalAxis, 0, 100, {0, 0, 40, 1000});
    const auto all = VerticalAxisLabels(sparse, false, 14);
    ASSERT_EQ(all.size(), 21u);
    EXPECT_EQ(all.back().box, (Rect{0, 986, 40, 1000}));  // ends at the bottom tick
}

TEST(Labels, ValueAxisFromMinus1000To5000GetsItsZeroLabelBetweenTheEnds) {
    const charttest::FixedMeasure text;  // 8 px a character, 14 high
    const Rect data{0, 0, 600, 300};
    const CAxis axis = Axis(kHorizontalAxis, -1000, 5000, data);
    EXPECT_FALSE(HasZeroTick(axis.ruler->Ticks()));
    const auto labels = ValueLabels(axis, data, text);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].text, "-1000.0");
    EXPECT_EQ(labels[0].box, (Rect{-8, 303, -8 + 56, 331}));
    EXPECT_EQ(labels[0].align, LabelAlign::Left);
    EXPECT_EQ(labels[1].text, "5000.0");
    EXPECT_EQ(labels[1].box, (Rect{600 - 48, 303, 600, 331}));  // held inside the data rectangle
    EXPECT_EQ(labels[2].text, "0.0");
    EXPECT_EQ(labels[2].box.left, 100 - 8);
    EXPECT_EQ(labels[2].align, LabelAlign::Centre);

    // Close to the first label the zero label is left out.
    const CAxis near = Axis(kHorizontalAxis, -20, 5000, data);
    const auto two = ValueLabels(near, data, text);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].text, "5000.0");

    // 0 outside the range: no zero label.
    EXPECT_EQ(ValueLabels(Axis(kHorizontalAxis, 100, 5000, data), data, text).size(), 2u);
}

TEST(Labels, ZeroTickIsFoundWithinATenth) {
    const CAxis axis = Axis(kHorizontalAxis, -500, 500, {0, 0, 1000, 100});
    EXPECT_TRUE(HasZeroTick(axis.ruler->Ticks()));  // -500, -400, ..., 0, ...
    const auto labels = ValueLabels(axis, {0, 0, 1000, 100}, charttest::FixedMeasure());
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[2].box.left, 500 - 8);
}
