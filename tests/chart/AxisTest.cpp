// Axes and rulers: value-to-pixel mapping, ticks, measuring, widening, zoom snaps, scroll steps
// and following the data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "ChartTestUtil.h"
#include "chart/Axis.h"

using namespace Graph;

namespace {

// Counts AxisChanged calls so the tests can tell which operations notify the owner and which stay
// silent.
struct RecordingOwner : IAxisOwner {
    int changes = 0;
    void AxisChanged(CAxis&) override { ++changes; }
};

// Sets the shown range and the home range to the same bounds, which the tick phase and the
// widening tests start from.
CAxis MakeAxis(int kind, double min, double max, Rect rect = {}, IAxisOwner* owner = nullptr) {
    CAxis axis(owner, kind);
    axis.SetRange(min, max);
    axis.homeMin = min;
    axis.homeMax = max;
    axis.rect = rect;
    return axis;
}

}  // namespace

// The default vertical axis shows 5000..5600 with 21 ticks. Horizontal axes get 11 ticks, made of
// 4 majors with 2 minors between each. Any other kind gets a plain CRuler.
TEST(Axis, StartsWithTheDocumentedFieldsAndRulers) {
    CAxis vertical(nullptr, kVerticalAxis);
    EXPECT_EQ(vertical.GetRange(), (Range{5000.0, 5600.0}));
    EXPECT_EQ(vertical.homeMax, 5600.0);
    EXPECT_TRUE(vertical.autoRange);
    EXPECT_EQ(vertical.lastFollowIndex, -1);
    EXPECT_NE(dynamic_cast<CVertRuler*>(vertical.ruler.get()), nullptr);
    EXPECT_EQ(vertical.TickCount(), 21);

    CAxis horizontal(nullptr, kHorizontalAxis);
    ASSERT_NE(dynamic_cast<CHorizRuler*>(horizontal.ruler.get()), nullptr);
    EXPECT_EQ(horizontal.ruler->majorCount, 4);
    EXPECT_EQ(horizontal.ruler->minorCount, 2);
    EXPECT_EQ(horizontal.TickCount(), 11);

    CAxis other(nullptr, 7);
    EXPECT_EQ(typeid(*other.ruler), typeid(CRuler));
    EXPECT_EQ(other.TickCount(), 21);
}

// Copying makes a separate ruler bound to the copy and marked dirty so it is measured again.
// Settings such as majorCount carry over, but a later change on the copy leaves the original
// alone.
TEST(Axis, CopyHasItsOwnDirtyRuler) {
    CAxis axis = MakeAxis(kVerticalAxis, 0, 400, {1, 2, 3, 4});
    axis.ruler->majorCount = 7;
    axis.ruler->dirty = false;
    axis.label = "Time";
    axis.markerShown = true;
    CAxis copy(axis);
    EXPECT_EQ(copy.ruler->Axis(), &copy);
    EXPECT_TRUE(copy.ruler->dirty);
    EXPECT_EQ(copy.ruler->majorCount, 7);
    EXPECT_NE(dynamic_cast<CVertRuler*>(copy.ruler.get()), nullptr);
    EXPECT_EQ(copy.label, "Time");
    EXPECT_EQ(copy.rect, (Rect{1, 2, 3, 4}));
    EXPECT_TRUE(copy.markerShown);
    copy.ruler->majorCount = 3;
    EXPECT_EQ(axis.ruler->majorCount, 7);
}

// The horizontal rect runs from 10 to 110 over 0..100, so 50 maps to 10 + 50 = 60. Values outside
// the range are not clamped to the rect (-100 gives -90), and offset adds straight to the pixel.
// On the vertical axis, 200 px over 100 puts 25 at 20 + 2·25 = 70.
TEST(Axis, ValueToPixelAndBack) {
    const CAxis h = MakeAxis(kHorizontalAxis, 0, 100, {10, 0, 110, 50});
    EXPECT_EQ(h.ValueToPixel(50), 60);
    EXPECT_EQ(h.ValueToPixel(-100), -90);
    CAxis shifted = h;
    shifted.offset = 10;
    EXPECT_EQ(shifted.ValueToPixel(50), 70);

    const CAxis v = MakeAxis(kVerticalAxis, 0, 100, {0, 20, 50, 220});
    EXPECT_EQ(v.ValueToPixel(25), 70);  // time grows downward
    EXPECT_DOUBLE_EQ(v.PixelToValue(70), 25);
    EXPECT_EQ(v.PixelToValue(20), 0);  // y - top < 1
    EXPECT_EQ(v.PixelToValue(-5), 0);

    // A zero-length range maps every value to the top edge, and a huge value is clamped to 1 << 24
    // rather than overflowing the int.
    const CAxis flat = MakeAxis(kVerticalAxis, 100, 100, {0, 20, 50, 220});
    EXPECT_EQ(flat.ValueToPixel(100), 20);
    EXPECT_EQ(flat.ValueToPixel(1e9), 20);
    EXPECT_EQ(v.ValueToPixel(1e300), 1 << 24);  // clamped, no overflow
}

// A range of 6000 over 600 px gives 600 per tick and 60 px each; every third tick is major. The
// array overload fills at most the given count and returns how many it wrote.
TEST(Ruler, ValueAxisFromMinus1000To5000HasElevenTicks600Apart) {
    const CAxis axis = MakeAxis(kHorizontalAxis, -1000, 5000, {0, 0, 600, 100});
    const auto ticks = axis.ruler->Ticks();
    ASSERT_EQ(ticks.size(), 11u);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(ticks[i].value, -1000.0 + 600.0 * i);
        EXPECT_EQ(ticks[i].pixel, static_cast<int>(60 * i));
        EXPECT_GT(std::fabs(ticks[i].value), 0.1);  // so the chart adds its own zero line
        EXPECT_EQ(ticks[i].major, i % 3 == 0);      // two minor ticks between majors
    }
    Tick two[2];
    EXPECT_EQ(axis.ruler->Ticks(two, 2), 2);
}

// Over 0..400 the 21 ticks are 20 apart, and every fifth is major counted from homeMin. Moving
// homeMin to -40 shifts the majors to -40, 60, 160, so tick 3 (value 60) becomes major.
TEST(Ruler, VerticalTicksFollowTheHomeRangesPhase) {
    CAxis axis = MakeAxis(kVerticalAxis, 0, 400, {0, 0, 40, 400});
    auto ticks = axis.ruler->Ticks();
    ASSERT_EQ(ticks.size(), 21u);
    EXPECT_TRUE(ticks[0].major);
    EXPECT_TRUE(ticks[5].major);
    EXPECT_FALSE(ticks[4].major);
    EXPECT_EQ(ticks[20].value, 400);

    axis.homeMin = -40;  // two steps of 20 before the range: majors at 60, 160, ...
    ticks = axis.ruler->Ticks();
    EXPECT_FALSE(ticks[0].major);
    EXPECT_TRUE(ticks[3].major);
    EXPECT_EQ(ticks[3].value, 60);
}

// With no span the step falls back to 1, and homeMin still sets the phase, giving one tick at
// 100.5.
TEST(Ruler, ZeroLengthRangeStepsByOne) {
    CAxis axis = MakeAxis(kVerticalAxis, 100, 100, {0, 0, 40, 400});
    auto ticks = axis.ruler->Ticks();
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].value, 100);
    axis.homeMin = 99.5;  // first tick half a step (of 1) in
    ticks = axis.ruler->Ticks();
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].value, 100.5);
}

// The gap truncates 0.02 inch: 96 × 0.02 = 1.92 gives 1, and the horizontal ruler's y resolution
// of 200 gives 4. Height is the gap plus the 14 px label, or just the gap when labels are off. The
// vertical width here is 15.6 plus 8 px per label character: 63 for "5600.0" and 79 for a time.
TEST(Ruler, MeasuresForTheResolution) {
    const charttest::FixedMeasure text;  // 8 px a character, 14 high
    CAxis h = MakeAxis(kHorizontalAxis, -1000, 5000);
    h.ruler->MeasureFor({96, 96}, text, false);
    EXPECT_DOUBLE_EQ(h.ruler->majorLength, -0.08 * 96);
    EXPECT_DOUBLE_EQ(h.ruler->minorLength, -0.05 * 96);
    EXPECT_EQ(h.ruler->gap, 1);          // 0.02 inch
    EXPECT_EQ(h.ruler->height, 1 + 14);  // gap and label
    EXPECT_EQ(h.ruler->overhangBefore, 8);
    EXPECT_EQ(h.ruler->overhangAfter, 10);
    EXPECT_FALSE(h.ruler->dirty);
    h.ruler->MeasureFor({192, 200}, text, false);
    EXPECT_EQ(h.ruler->gap, 4);
    EXPECT_DOUBLE_EQ(h.ruler->majorLength, -0.08 * 192);
    h.labelsShown = false;
    h.ruler->MeasureFor({96, 96}, text, false);
    EXPECT_EQ(h.ruler->height, 1);
    h.ticksShown = false;
    h.ruler->MeasureFor({96, 96}, text, false);
    EXPECT_EQ(h.ruler->height, 1);

    CAxis v = MakeAxis(kVerticalAxis, 0, 5600);
    v.ruler->MeasureFor({96, 120}, text, false);
    EXPECT_DOUBLE_EQ(v.ruler->majorLength, 0.08 * 120);
    EXPECT_EQ(v.ruler->gap, 1);
    EXPECT_EQ(v.ruler->width, static_cast<int>(9.6 + 6.0 + 6 * 8));  // "5600.0"
    v.ruler->MeasureFor({96, 120}, text, true);
    EXPECT_EQ(v.ruler->width, static_cast<int>(9.6 + 6.0 + 8 * 8));  // "HH:MM:SS"
    EXPECT_EQ(v.ruler->overhangBefore, 7);
    v.ticksShown = false;
    v.ruler->MeasureFor({96, 120}, text, true);
    EXPECT_EQ(v.ruler->width, 1);
}

// TZ is forced to UTC so 3661.9 s reads 01:01:01 with the fraction dropped, then the old value is
// put back so later tests see the original zone.
TEST(Ruler, LabelTexts) {
    EXPECT_EQ(FormatTickLabel(5.25, false), "5.2");
    EXPECT_EQ(FormatTickLabel(-0.04, false), "-0.0");
    EXPECT_EQ(FormatTickLabel(1234.56, false), "1234.6");
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(FormatTickLabel(3661.9, true), "01:01:01");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The value is pushed out by a tenth of itself, rounded outward to a whole number, then moved to a
// multiple of ten, as each case traces. NaN, infinity and values already inside leave the range as
// it was. Widen moves the home range, marks a redraw and returns false when nothing changes.
TEST(AxisRules, WideningGoesToTheNextMultipleOfTen) {
    const struct {
        Range before;
        double v;
        Range after;
    } cases[] = {
        {{0, 90}, 95, {0, 110}},         // ceil(104.5) = 105, then 110
        {{0, 100}, -22, {-30, 100}},     // floor(-24.2) = -25, then -30
        {{0, 90}, 100, {0, 120}},        // 110 is a multiple already: up by ten
        {{-50, -10}, -5, {-50, 0}},      // ceil(-4.5) = -4, then 0
        {{0, 100}, -5, {-10, 100}},      // floor(-5.5) = -6, then -10
        {{10, 100}, 5, {0, 100}},        // floor(4.5) = 4, then 0
        {{10, 100}, 0, {0, 100}},        //
        {{0, 100}, 50, {0, 100}},        // inside
        {{0, 100}, NAN, {0, 100}},       //
        {{0, 100}, INFINITY, {0, 100}},  //
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(WidenedRange(c.before, c.v), c.after);
    }
    CAxis axis = MakeAxis(kHorizontalAxis, 0, 90);
    EXPECT_TRUE(axis.Widen(95));
    EXPECT_EQ(axis.homeMax, 110);
    EXPECT_TRUE(axis.needsRedraw);
    EXPECT_FALSE(axis.Widen(100));
}

// A division is the span over majors - 1. A division under 70 s snaps to 60, and one over 17400 s
// snaps to 18000, keeping the centre. For example, 276/4 = 69 becomes a 240 span about 138, giving
// 18..258.
TEST(AxisRules, ZoomSnapsDivisionsTo60And18000Seconds) {
    const struct {
        double a, b;
        int majors;
        Range result;
    } cases[] = {
        {0, 200, 5, {-20, 220}},        // 50 s a division: 60
        {0, 276, 5, {18, 258}},         // 69 s: still within 10 of 60
        {0, 280, 5, {0, 280}},          // 70 s stands
        {0, 69600, 5, {0, 69600}},      // 17400 s stands
        {0, 69604, 5, {-1198, 70802}},  // 17401 s: 18000
        {0, 80000, 5, {4000, 76000}},   //
        {0, 30, 1, {-15, 45}},          // one major: one division
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.b);
        EXPECT_EQ(ZoomedRange(c.a, c.b, c.majors), c.result);
    }
}

// Each zoom-in halves the span about the centre and moves the home range with it. The fourth
// leaves 150 s, a 37.5 s division, which snaps to 60 s: a 240 span about 1200. A fifth snaps to
// the same range, so it returns false without notifying. Zoom-out doubles that to 960..1440.
TEST(AxisRules, ZoomButtonsHalveAndDoubleThenSnap) {
    RecordingOwner owner;
    CAxis axis = MakeAxis(kVerticalAxis, 0, 2400, {}, &owner);
    EXPECT_TRUE(axis.ZoomIn());
    EXPECT_EQ(axis.GetRange(), (Range{600, 1800}));
    EXPECT_EQ(axis.homeMin, 600);
    EXPECT_EQ(owner.changes, 1);
    EXPECT_TRUE(axis.ZoomIn());  // 600 s span: 150 s divisions
    EXPECT_TRUE(axis.ZoomIn());  // 75 s
    EXPECT_TRUE(axis.ZoomIn());  // 37.5 s: snaps to 60 s, a 240 s span
    EXPECT_EQ(axis.GetRange(), (Range{1080, 1320}));
    EXPECT_FALSE(axis.ZoomIn());  // snaps to the same range again: nothing happens
    EXPECT_EQ(owner.changes, 4);
    EXPECT_TRUE(axis.ZoomOut());
    EXPECT_EQ(axis.GetRange(), (Range{960, 1440}));
}

// One major division here is 100, and each scroll moves the shown and home ranges together and
// notifies once. Without a ruler a division is a quarter of the span; with one major it is the
// whole span.
TEST(AxisRules, ScrollButtonsMoveOneMajorDivision) {
    RecordingOwner owner;
    CAxis axis = MakeAxis(kVerticalAxis, 0, 400, {}, &owner);
    axis.Scroll(-1);  // "U": earlier
    EXPECT_EQ(axis.GetRange(), (Range{-100, 300}));
    EXPECT_EQ(axis.homeMin, -100);
    axis.Scroll(+1);
    axis.Scroll(+1);  // "D"
    EXPECT_EQ(axis.GetRange(), (Range{100, 500}));
    EXPECT_EQ(axis.homeMax, 500);
    EXPECT_EQ(owner.changes, 3);
    EXPECT_EQ(MajorDivision({0, 400}, 5, false), 100);  // without a ruler: a quarter
    EXPECT_EQ(MajorDivision({0, 400}, 1, true), 400);
}

// When x reaches max, the minimum advances in whole steps until x is back inside: 500 needs three
// steps, giving 120..520. From a full range or more beyond, the range is centred on x instead.
// Follow changes only the shown range and records the index even when it returns false.
TEST(AxisRules, FollowStepsForwardAndBackward) {
    // Range 0..400 with 21 ticks: steps of 2 x 400 / 20 = 40.
    const struct {
        double x;
        std::optional<double> min;
    } cases[] = {
        {200, {}},     // inside
        {0, {}},       // at min
        {400, 40},     // at max: one step
        {410, 40},     //
        {500, 120},    // three steps
        {799, 400},    //
        {800, 600},    // a range or more beyond: centred
        {-30, -40},    // backward one step
        {-399, -400},  //
        {-400, -600},  // centred
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(FollowedMinimum({0, 400}, c.x, 21, true), c.min);
    }
    EXPECT_EQ(FollowedMinimum({0, 400}, 410, 21, false), 100);  // no ruler: quarter steps
    EXPECT_EQ(FollowedMinimum({0, 400}, 500, 2, true), 300);    // a step past x: centred
    EXPECT_EQ(FollowedMinimum({5, 5}, 9, 21, true), 9);         // empty range: centred
    EXPECT_EQ(FollowedMinimum({0, 400}, NAN, 21, true), std::nullopt);

    RecordingOwner owner;
    CAxis axis = MakeAxis(kVerticalAxis, 0, 400, {}, &owner);
    EXPECT_FALSE(axis.Follow(100, 3));
    EXPECT_EQ(axis.lastFollowIndex, 3);
    EXPECT_TRUE(axis.Follow(410, 4));
    EXPECT_EQ(axis.GetRange(), (Range{40, 440}));
    EXPECT_EQ(axis.homeMin, 0);  // the home range stays
    EXPECT_TRUE(axis.needsRedraw);
    EXPECT_EQ(owner.changes, 1);
    EXPECT_TRUE(axis.Follow(0, 5));
    EXPECT_EQ(axis.GetRange(), (Range{-40, 360}));
}
