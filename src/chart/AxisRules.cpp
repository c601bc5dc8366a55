#include "chart/AxisRules.h"

#include <algorithm>
#include <cmath>

namespace Graph {

namespace {

double Divisions(int majorCount) {
    return static_cast<double>(std::max(majorCount - 1, 1));
}

// x - (x mod 10) with the remainder taken toward minus infinity: the multiple of ten at or below x.
double TenBelow(double x) {
    double r = std::fmod(std::trunc(x), 10.0);
    if (r < 0) r += 10.0;
    return std::trunc(x) - r;
}

}  // namespace

Range ZoomedRange(double a, double b, int majorCount) {
    const double divisions = Divisions(majorCount);
    const double h = (b - a) / divisions;
    const double centre = (a + b) / 2;
    double span = 0;
    if (h > kLongestDivision || kLongestDivision - h < 600)
        span = kLongestDivision * divisions;
    else if (h < kShortestDivision || h - kShortestDivision < 10)
        span = kShortestDivision * divisions;
    else
        return {a, b};
    return {centre - span / 2, centre + span / 2};
}

Range ZoomInRange(Range r) {
    const double centre = (r.min + r.max) / 2;
    const double half = (r.max - r.min) / 4;
    return {centre - half, centre + half};
}

Range ZoomOutRange(Range r) {
    const double centre = (r.min + r.max) / 2;
    const double half = r.max - r.min;
    return {centre - half, centre + half};
}

double MajorDivision(Range r, int majorCount, bool hasRuler) {
    const double range = r.max - r.min;
    return hasRuler ? range / Divisions(majorCount) : range / 4;
}

Range WidenedRange(Range r, double v) {
    if (!std::isfinite(v)) return r;
    if (v > r.max) {
        const double u = std::ceil(v > 0 ? v * 1.1 : v * 0.9);
        r.max = TenBelow(u) + 10.0;  // a multiple of ten still moves up by ten
    }
    if (v < r.min) {
        const double f = std::floor(v < 0 ? v * 1.1 : v * 0.9);
        r.min = TenBelow(f);
    }
    return r;
}

std::optional<double> FollowedMinimum(Range r, double x, int tickCount, bool hasRuler) {
    if (!std::isfinite(x) || x == r.min) return std::nullopt;
    const double range = r.max - r.min;
    if (!(range > 0) || x >= r.max + range || x <= r.min - range) {
        const double min = x - range / 2;
        return min == r.min ? std::nullopt : std::optional<double>(min);
    }
    const double step = hasRuler && tickCount > 1 ? 2 * range / (tickCount - 1) : range / 4;
    double min = r.min;
    if (x > min) {
        while (!(x < min + range)) min += step;
    } else {
        while (!(min < x)) min -= step;
    }
    // A step longer than the range (a ruler of two ticks) can jump past x: centre on it then.
    if (!(min <= x && x < min + range)) min = x - range / 2;
    return min == r.min ? std::nullopt : std::optional<double>(min);
}

}  // namespace Graph
