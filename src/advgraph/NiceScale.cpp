#include "advgraph/NiceScale.h"

#include <algorithm>
#include <cmath>

namespace advgraph {

namespace {

// The least step of 1, 2, 2.5 or 5 times a power of ten that is at least raw.
double NiceStep(double raw) {
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * power >= raw * (1 - 1e-12)) return m * power;
    return 10 * power;
}

}  // namespace

NiceScale MakeNiceScale(double low, double high, int maxTicks) {
    NiceScale s;
    if (!std::isfinite(low) || !std::isfinite(high)) return s;
    maxTicks = std::max(2, maxTicks);
    if (!(high > low)) {
        // One value: a unit around it, in the value's own order of magnitude.
        const double half = low != 0 ? std::abs(low) * 0.1 : 1.0;
        high = low + half;
        low -= half;
    }
    double step = NiceStep((high - low) / (maxTicks - 1));
    for (;;) {
        const double first = std::floor(low / step) * step;
        const double last = std::ceil(high / step) * step;
        const int ticks = static_cast<int>(std::lround((last - first) / step)) + 1;
        if (ticks <= maxTicks) {
            // -0 would show as "-0".
            s.min = first == 0 ? 0.0 : first;
            s.max = last == 0 ? 0.0 : last;
            s.step = step;
            s.ticks = std::max(2, ticks);
            return s;
        }
        step = NiceStep(step * 1.0001);  // the next round step
    }
}

}  // namespace advgraph
