#pragma once
// Display downsampling for long jobs: the records of a time range fall into one bucket per
// horizontal pixel, and each column keeps, per bucket, its first, smallest, largest and last point
// in time order. A polyline through those points draws the same pixels as one through every
// record, so a 24-hour job at one record a second costs at most four points per pixel.
#include <cstddef>
#include <vector>

#include "jobdata/Data.h"
#include "view/AdvGraphSettings.h"

namespace advgraph {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// The time range shown: the last zoom minutes up to the newest record while following (or the
// fixed range when not), an end not after the start widened to start + 60 s.
struct TimeRange {
    double from = 0;
    double to = 0;
};
TimeRange ShownRange(const AdvGraphSettings& s, std::int64_t newest);

class CBucketDecimator {
public:
    // columns: value indexes (values[k]) to keep; buckets >= 1 over [from, to].
    CBucketDecimator(double from, double to, int buckets, std::vector<int> columns);
    // Records in time order; those outside [from, to] and NaN values are skipped.
    void Add(double x, const Data& record);
    // Per column (in the order given), the points in time order.
    std::vector<std::vector<Point>> Finish() const;

private:
    struct Bucket {
        bool used = false;
        Point first, low, high, last;
    };
    double from_, to_;
    int buckets_;
    std::vector<int> columns_;
    std::vector<Bucket> cells_;  // bucket-major: buckets_ x columns_.size()
};

}  // namespace advgraph
