#pragma once
// Display downsampling for long jobs: the records of a time range fall into buckets about one
// horizontal pixel wide, and each column keeps, per bucket, its first, smallest, largest and last
// point in time order. A polyline through those points draws the same pixels as one through every
// record, so a 24-hour job at one record a second costs at most four points per pixel.
//
// The buckets sit on a grid fixed to the clock (multiples of their width from time 0), not to the
// range's start: a range that moves with the newest record keeps the buckets it still covers and
// only drops those it left, so following a whole day costs the new records, not the day.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "advgraph/AdvGraphSettings.h"
#include "jobdata/Data.h"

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
    // The bucket width that puts `buckets` buckets across [from, to]; the same span and count give
    // the same width wherever the range lies.
    static double BucketWidth(double from, double to, int buckets);

    // columns: value indexes (values[k]) to keep; width > 0 (seconds).
    CBucketDecimator(double from, double to, double width, std::vector<int> columns);

    double From() const { return from_; }
    double To() const { return to_; }
    double Width() const { return width_; }

    // Records in time order; those outside [from, to] and values that are not finite are skipped.
    void Add(double x, const Data& record);

    // Moves the range forward to [from, to] (same width): the buckets left behind are dropped and
    // the bucket holding `from` is emptied. Returns the time up to which (exclusive) the caller must
    // add that bucket's records at or after `from` again; the records after the previous `to` are
    // new anyway. A range that moves back, changes its span or leaves every bucket behind empties
    // everything (the return value is then `to`, and every record in range must be added).
    double MoveTo(double from, double to);

    // Per column (in the order given), the points in time order.
    std::vector<std::vector<Point>> Finish() const;

    // For readers that summarise runs of records (EnvelopeRead.h).
    const std::vector<int>& Columns() const { return columns_; }
    bool InRange(double x) const { return x >= from_ && x <= to_; }
    // The bucket a time in range falls in.
    std::int64_t BucketOf(double x) const;
    // Adds, for kept column c (its place in Columns()), a run of consecutive records whose values
    // are finite and whose times all fall in `bucket`, as Add would take them one by one: the run's
    // first point, its lowest and its highest (each where the run first reaches it) and its last.
    void AddRun(std::int64_t bucket, std::size_t c, Point first, Point low, Point high, Point last);

private:
    // A bucket row holds, per column and side by side, the x and y of the first, low, high and
    // last points (8 arrays of columns_.size() doubles): the records of one bucket, which come one
    // after another, touch the same few cache lines.
    enum Field { kFirstX, kFirstY, kLowX, kLowY, kHighX, kHighY, kLastX, kLastY, kFields };
    double* Row(std::int64_t bucket);
    const double* Row(std::int64_t bucket) const;
    void ClearRow(double* row) const;
    void Allocate();

    double from_, to_, width_;
    std::vector<int> columns_;
    int minColumn_ = 0, maxColumn_ = -1;
    std::int64_t first_ = 0;  // grid index of the bucket holding from_
    std::int64_t last_ = 0;   // grid index of the bucket holding to_
    std::size_t slots_ = 0;   // rows in the ring
    std::size_t head_ = 0;    // the ring slot of bucket first_
    std::vector<double> cells_;
};

}  // namespace advgraph
