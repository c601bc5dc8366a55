#pragma once
// The rules that move an axis' range, as pure functions: zooming with its snaps, the scroll step
// of the "U" and "D" buttons, automatic widening of a value axis and following the data.
#include <optional>

namespace Graph {

struct Range {
    double min = 0;
    double max = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

// Major divisions shorter than this many seconds (or within 10 of it) snap to it, and longer
// than 18000 seconds (or within 600 of it) snap to 18000.
inline constexpr double kShortestDivision = 60.0;
inline constexpr double kLongestDivision = 18000.0;

// The zoom rule: the range [a, b] with the span of a major division snapped as above, centred on
// the middle of [a, b]; [a, b] itself when no snap applies. A major count of 1 counts as 2.
Range ZoomedRange(double a, double b, int majorCount);
// "+" halves the range, "-" doubles it, both about the centre (the zoom rule applies after).
Range ZoomInRange(Range r);
Range ZoomOutRange(Range r);

// One major division of the range, the step of "U" and "D"; a quarter of the range without a
// ruler. A major count of 1 counts as 2.
double MajorDivision(Range r, int majorCount, bool hasRuler);

// The range of an automatic value axis after value v fell outside it: above the maximum, the
// maximum becomes the smallest multiple of ten above ceil(1.1 v) (ceil(0.9 v) for v <= 0); below
// the minimum, the minimum becomes the largest multiple of ten not above floor(1.1 v) (floor(0.9 v)
// for v >= 0). A value inside the range, or one that is not finite, leaves it unchanged.
Range WidenedRange(Range r, double v);

// Where the minimum of a vertical range goes when it follows the data to x: none when it stays.
// Far away (a range or more beyond either end) the range is centred on x; otherwise the minimum
// moves by whole steps of 2 x range / (tickCount - 1) (a quarter of the range without a ruler)
// until x lies inside, forward when x > min and backward when x < min.
std::optional<double> FollowedMinimum(Range r, double x, int tickCount, bool hasRuler);

}  // namespace Graph
