#include "chart/Navigation.h"

#include <algorithm>
#include <cmath>

namespace Graph {

namespace {

bool Usable(Range r) {
    return std::isfinite(r.min) && std::isfinite(r.max) && r.max > r.min;
}

}  // namespace

ZoomLimits LimitsFor(const JobExtent& job, double setSpan, bool timeMode) {
    // Times are whole seconds, so a record period is never shorter than one; in depth mode a
    // job standing still has no spacing, and a hundredth of a unit is the closest look.
    const double floor = timeMode ? 1.0 : 0.01;
    const double jobSpan = job.count > 1 ? job.last - job.first : 0.0;
    const double period = job.count > 1 ? jobSpan / static_cast<double>(job.count - 1) : floor;
    ZoomLimits limits;
    limits.leastSpan = std::max(std::isfinite(period) ? period : floor, floor);
    const double set = std::isfinite(setSpan) && setSpan > 0 ? setSpan : 0.0;
    limits.mostSpan = std::max({std::isfinite(jobSpan) ? jobSpan : 0.0, set, limits.leastSpan});
    return limits;
}

Range ZoomedAbout(Range r, double anchor, double factor, double leastSpan, double mostSpan) {
    if (!Usable(r) || !std::isfinite(anchor) || !std::isfinite(factor) || !(factor > 0)) return r;
    const double span = r.max - r.min;
    const double wanted = std::clamp(span * factor, leastSpan, std::max(leastSpan, mostSpan));
    // A span already past a limit is not pulled back by a zoom toward that limit.
    if ((factor < 1 && wanted >= span) || (factor > 1 && wanted <= span)) return r;
    const double at = std::clamp((anchor - r.min) / span, 0.0, 1.0);
    const double min = r.min + at * span - at * wanted;
    return {min, min + wanted};
}

CChartNavigation::CChartNavigation(Range shown, bool following, const JobExtent& job, double setSpan,
                                   bool timeMode)
    : shown_(shown), following_(following), job_(job), limits_(LimitsFor(job, setSpan, timeMode)) {}

Range CChartNavigation::PannedBy(double delta) const {
    // The middle stays within the job, or where it already was outside it (a following view
    // has room below the newest record): a pan never jumps, and never goes farther out.
    const double half = (shown_.max - shown_.min) / 2;
    const double now = shown_.min + half;
    const double lo = std::min(job_.first, now);
    const double hi = std::max(std::max(job_.first, job_.last), now);
    const double middle = std::clamp(now + delta, lo, hi);
    return {middle - half, middle + half};
}

bool CChartNavigation::ZoomAt(double anchor, double factor) {
    if (job_.count == 0 || !Usable(shown_)) return false;
    const Range r = ZoomedAbout(shown_, anchor, factor, limits_.leastSpan, limits_.mostSpan);
    if (r == shown_) return false;
    // Following stops when the zoom takes the newest record out of view: the user is looking
    // back, and new records must not move the view. A newest record not yet followed into view
    // (it arrived a moment ago) is followed on.
    auto shows = [&](Range range) { return job_.last >= range.min && job_.last <= range.max; };
    if (following_ && shows(shown_) && !shows(r)) following_ = false;
    shown_ = r;
    return true;
}

bool CChartNavigation::PanBy(double delta) {
    if (job_.count == 0 || !Usable(shown_) || !std::isfinite(delta)) return false;
    const Range r = PannedBy(delta);
    const bool changed = !(r == shown_) || following_;
    following_ = false;
    shown_ = r;
    return changed;
}

bool CChartNavigation::Fit() {
    if (job_.count == 0 || !std::isfinite(job_.first) || !std::isfinite(job_.last)) return false;
    double min = job_.first;
    double max = job_.last;
    // A job of one record, or of records at one x, still gets a span to be shown in.
    if (max - min < limits_.leastSpan) {
        const double middle = (min + max) / 2;
        min = middle - limits_.leastSpan / 2;
        max = middle + limits_.leastSpan / 2;
    }
    const Range r{min, max};
    const bool changed = !(r == shown_) || following_;
    shown_ = r;
    following_ = false;
    return changed;
}

bool CChartNavigation::FollowLive(int tickCount, bool hasRuler) {
    const bool was = following_;
    following_ = true;
    if (job_.count == 0 || !Usable(shown_)) return !was;
    if (const auto min = FollowedMinimum(shown_, job_.last, tickCount, hasRuler)) {
        shown_ = {*min, *min + (shown_.max - shown_.min)};
        return true;
    }
    // FollowedMinimum leaves a range whose minimum is the newest record where it is; so does this.
    return !was;
}

}  // namespace Graph
