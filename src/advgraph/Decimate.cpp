/*
 * Downsamples records for drawing. ShownRange picks the time range, and CBucketDecimator folds
 * records into bucket rows on a clock-fixed grid. Rows are held in a ring of slots_ rows, each
 * kFields × columns doubles, and grid index b sits in slot (head_ + b − first_) mod slots_. Add
 * and AddRun update a row's first, low, high and last points. MoveTo slides the ring forward,
 * emptying the rows it leaves, and Finish turns each bucket into at most four points per column.
 */
#include "advgraph/Decimate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "advgraph/AdvGraphSettings.h"

namespace advgraph {

namespace {
// NaN in a row's first x marks a column with no point in that bucket.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::int64_t GridIndex(double x, double width) {
    // floor, not truncation: x = −0.5 with width 1 gives bucket −1, not 0.
    return static_cast<std::int64_t>(std::floor(x / width));
}
}  // namespace

TimeRange ShownRange(const AdvGraphSettings& s, std::int64_t newest) {
    TimeRange r;
    if (s.autoScale) {
        // For example zoom 20 and newest 3600 give the range [2400, 3600]; a zoom below 1 uses the
        // default.
        const int minutes = s.zoomMinutes < 1 ? AdvGraphSettings::kDefaultZoomMinutes : s.zoomMinutes;
        r.to = static_cast<double>(newest);
        r.from = r.to - minutes * 60.0;
    } else {
        r.from = static_cast<double>(s.xStart);
        r.to = static_cast<double>(s.xEnd > s.xStart ? s.xEnd : s.xStart + 60);
    }
    return r;
}

double CBucketDecimator::BucketWidth(double from, double to, int buckets) {
    const double span = to - from;
    // For example a span of 1200 s over 600 buckets gives 2 s. An empty or reversed span gives 1
    // s, and a count below 1 counts as 1.
    return span > 0 ? span / std::max(1, buckets) : 1.0;
}

CBucketDecimator::CBucketDecimator(double from, double to, double width, std::vector<int> columns)
    : from_(from), to_(std::max(from, to)), width_(width > 0 ? width : 1.0), columns_(std::move(columns)) {
    // With no columns minColumn_ stays 0 and maxColumn_ −1, so Add takes its fast path over zero
    // columns.
    if (!columns_.empty()) {
        minColumn_ = *std::min_element(columns_.begin(), columns_.end());
        maxColumn_ = *std::max_element(columns_.begin(), columns_.end());
    }
    Allocate();
}

void CBucketDecimator::Allocate() {
    first_ = GridIndex(from_, width_);
    last_ = GridIndex(to_, width_);
    // Any range of this span covers at most this many buckets of the grid.
    slots_ = static_cast<std::size_t>(last_ - first_ + 2);
    head_ = 0;
    cells_.resize(slots_ * kFields * columns_.size());
    for (std::size_t s = 0; s < slots_; ++s) ClearRow(cells_.data() + s * kFields * columns_.size());
}

// Empty state per field: NaN, except low y at +∞ and high y at −∞.
void CBucketDecimator::ClearRow(double* row) const {
    const std::size_t n = columns_.size();
    std::fill(row, row + kLowY * n, kNaN);
    std::fill(row + kLowY * n, row + kHighX * n, kInf);
    std::fill(row + kHighX * n, row + kHighY * n, kNaN);
    std::fill(row + kHighY * n, row + kLastX * n, -kInf);
    std::fill(row + kLastX * n, row + kFields * n, kNaN);
}

double* CBucketDecimator::Row(std::int64_t bucket) {
    // Requires bucket ≥ first_; callers clamp it. For example head_ 5, 7 slots and bucket first_ +
    // 3 give slot 1.
    const std::size_t slot = (head_ + static_cast<std::size_t>(bucket - first_)) % slots_;
    return cells_.data() + slot * kFields * columns_.size();
}

const double* CBucketDecimator::Row(std::int64_t bucket) const {
    return const_cast<CBucketDecimator*>(this)->Row(bucket);
}

void CBucketDecimator::Add(double x, const Data& record) {
    // Written negated, so a NaN time is rejected as well.
    if (!(x >= from_ && x <= to_)) return;
    const std::size_t n = columns_.size();
    double* row = Row(std::clamp(GridIndex(x, width_), first_, last_));
    double* __restrict fx = row + kFirstX * n;
    double* __restrict fy = row + kFirstY * n;
    double* __restrict lx = row + kLowX * n;
    double* __restrict ly = row + kLowY * n;
    double* __restrict hx = row + kHighX * n;
    double* __restrict hy = row + kHighY * n;
    double* __restrict ax = row + kLastX * n;
    double* __restrict ay = row + kLastY * n;
    auto update = [&](std::size_t c, double y) {
        // y − y is NaN for both NaN and ±∞.
        if (!(y - y == 0)) return;  // NaN and infinities are not drawn
        // Within a bucket a column mostly keeps rising or falling, so these branches are
        // predicted well.
        if (fx[c] != fx[c]) {
            fx[c] = lx[c] = hx[c] = x;
            fy[c] = ly[c] = hy[c] = y;
        } else {
            // Strict comparisons keep the earliest of equal lows and highs.
            if (y < ly[c]) lx[c] = x, ly[c] = y;
            if (y > hy[c]) hx[c] = x, hy[c] = y;
        }
        ax[c] = x;
        ay[c] = y;
    };
    const int* column = columns_.data();
    // Every kept index lies in [0, count), so no check is needed per column.
    if (record.count > maxColumn_ && minColumn_ >= 0) {
        // The usual record holds every column kept: no per-column check.
        for (std::size_t c = 0; c < n; ++c) update(c, record.values[static_cast<std::size_t>(column[c])]);
        return;
    }
    for (std::size_t c = 0; c < n; ++c) {
        const int k = column[c];
        if (k >= 0 && k < record.count) update(c, record.values[static_cast<std::size_t>(k)]);
    }
}

std::int64_t CBucketDecimator::BucketOf(double x) const {
    return std::clamp(GridIndex(x, width_), first_, last_);
}

void CBucketDecimator::AddRun(std::int64_t bucket, std::size_t c, Point first, Point low, Point high,
                              Point last) {
    const std::size_t n = columns_.size();
    double* row = Row(bucket);
    double& fx = row[kFirstX * n + c];
    // The bucket's first record keeps its place; a run that reaches lower or higher than the
    // bucket so far moves the extreme to the run's first record reaching it, as record by record.
    if (fx != fx) {
        fx = first.x;
        row[kFirstY * n + c] = first.y;
        row[kLowX * n + c] = low.x;
        row[kLowY * n + c] = low.y;
        row[kHighX * n + c] = high.x;
        row[kHighY * n + c] = high.y;
    } else {
        if (low.y < row[kLowY * n + c]) row[kLowX * n + c] = low.x, row[kLowY * n + c] = low.y;
        if (high.y > row[kHighY * n + c]) row[kHighX * n + c] = high.x, row[kHighY * n + c] = high.y;
    }
    row[kLastX * n + c] = last.x;
    row[kLastY * n + c] = last.y;
}

double CBucketDecimator::MoveTo(double from, double to) {
    to = std::max(from, to);
    const std::int64_t first = GridIndex(from, width_);
    const std::int64_t last = GridIndex(to, width_);
    // A move back, a shrinking end, a jump past last_ or a span wider than the ring resets the
    // decimator. Infinity is returned so that every record in range is added again.
    if (from < from_ || to < to_ || first > last_ || static_cast<std::size_t>(last - first + 1) > slots_) {
        from_ = from;
        to_ = to;
        // Only a span needing more rows than the ring holds reallocates; otherwise the rows are
        // cleared in place.
        if (static_cast<std::size_t>(last - first + 2) > slots_) {
            Allocate();
        } else {
            for (std::size_t s = 0; s < slots_; ++s) ClearRow(cells_.data() + s * kFields * columns_.size());
            first_ = first;
            last_ = last;
            head_ = 0;
        }
        return kInf;
    }
    // Buckets left behind are emptied for reuse at the far end.
    for (; first_ < first; ++first_) {
        ClearRow(Row(first_));
        head_ = (head_ + 1) % slots_;
    }
    const bool moved = from != from_;
    from_ = from;
    to_ = to;
    last_ = last;
    // An unchanged start leaves bucket first_ whole; [from, from) has nothing to add again.
    if (!moved) return from;
    // Its records before the new start go: the caller adds the rest again.
    ClearRow(Row(first_));
    // For example width 2 and from 27 give first_ 13 and return 28, so the caller adds the records
    // in [27, 28) again.
    return static_cast<double>(first_ + 1) * width_;
}

std::vector<std::vector<Point>> CBucketDecimator::Finish() const {
    const std::size_t n = columns_.size();
    // Room for four points per bucket, trimmed at the end.
    const auto most = static_cast<std::size_t>(last_ - first_ + 1) * 4;
    std::vector<std::vector<Point>> out(n);
    // Written through pointers, bucket by bucket across the columns: a day's points over 32
    // columns are some 100,000, each checked against the one before.
    std::vector<Point*> ends(n);
    for (std::size_t c = 0; c < n; ++c) {
        out[c].resize(most);
        ends[c] = out[c].data();
    }
    for (std::int64_t b = first_; b <= last_; ++b) {
        const double* row = Row(b);
        for (std::size_t c = 0; c < n; ++c) {
            const double fx = row[kFirstX * n + c];
            if (fx != fx) continue;
            Point mid[2] = {{row[kLowX * n + c], row[kLowY * n + c]},
                            {row[kHighX * n + c], row[kHighY * n + c]}};
            // Low and high are emitted in time order, whichever came first.
            if (mid[1].x < mid[0].x) std::swap(mid[0], mid[1]);
            Point* end = ends[c];
            const Point* const begin = out[c].data();
            for (const Point& p : {Point{fx, row[kFirstY * n + c]}, mid[0], mid[1],
                                   Point{row[kLastX * n + c], row[kLastY * n + c]}})
                if (end == begin || !(end[-1] == p)) *end++ = p;
            ends[c] = end;
        }
    }
    for (std::size_t c = 0; c < n; ++c) out[c].resize(static_cast<std::size_t>(ends[c] - out[c].data()));
    return out;
}

}  // namespace advgraph
