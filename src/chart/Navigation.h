#pragma once
// Looking through a job with the mouse and keys: the range the vertical (time or depth) axis
// shows, whether it follows the newest record, and the limits that a zoom or a pan keeps to.
// Pure arithmetic: the chart control maps the wheel, a drag and the keys onto it and applies the
// result to its vertical axis; records keep being stored whatever the view shows.
#include <cstddef>

#include "chart/AxisRules.h"

namespace Graph {

// The recorded job along the vertical axis: the x of its first and newest record (the smallest
// and largest, as the data set keeps them) and how many records there are.
struct JobExtent {
    double first = 0;
    double last = 0;
    std::size_t count = 0;
};

// How close and how far a zoom may go: at the closest one record period spans the chart (the
// job's mean spacing, at least one second in time mode), at the farthest the whole job, or the
// span set for the chart (buttons, options, Fit) when the job is shorter than that.
struct ZoomLimits {
    double leastSpan = 1;
    double mostSpan = 1;
};
ZoomLimits LimitsFor(const JobExtent& job, double setSpan, bool timeMode);

// The range r zoomed by `factor` (below 1 closer, above 1 farther) about `anchor`, which stays
// at the same place in the range (an anchor outside counts as the nearer end); the span is kept within
// [leastSpan, mostSpan]. r itself when nothing changes or the numbers are not usable.
Range ZoomedAbout(Range r, double anchor, double factor, double leastSpan, double mostSpan);

class CChartNavigation {
public:
    // shown: the range the axis shows now; setSpan: the span the chart was last set to (its home
    // range), the farthest zoom when the job is shorter.
    CChartNavigation(Range shown, bool following, const JobExtent& job, double setSpan, bool timeMode);

    // The wheel: zooms about anchor. Following stops when the zoom takes the newest record out
    // of view.
    bool ZoomAt(double anchor, double factor);
    // A drag: moves the range by delta (positive: later records) and stops following, so new
    // records do not pull the view away. The middle of the range stays within the job (or no
    // farther out than it was).
    bool PanBy(double delta);
    // The whole job from its first to its newest record; following stops.
    bool Fit();
    // Back to the newest record: following starts, and the range keeps its span and shows the
    // newest record where following the data would put it.
    bool FollowLive(int tickCount, bool hasRuler);

    Range Shown() const { return shown_; }
    bool Following() const { return following_; }
    const ZoomLimits& Limits() const { return limits_; }

private:
    Range PannedBy(double delta) const;

    Range shown_;
    bool following_;
    JobExtent job_;
    ZoomLimits limits_;
};

}  // namespace Graph
