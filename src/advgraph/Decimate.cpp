#include "advgraph/Decimate.h"

#include <algorithm>
#include <cmath>

#include "view/AdvGraphSettings.h"

namespace advgraph {

TimeRange ShownRange(const AdvGraphSettings& s, std::int64_t newest) {
    TimeRange r;
    if (s.autoScale) {
        const int minutes = s.zoomMinutes < 1 ? AdvGraphSettings::kDefaultZoomMinutes : s.zoomMinutes;
        r.to = static_cast<double>(newest);
        r.from = r.to - minutes * 60.0;
    } else {
        r.from = static_cast<double>(s.xStart);
        r.to = static_cast<double>(s.xEnd > s.xStart ? s.xEnd : s.xStart + 60);
    }
    return r;
}

CBucketDecimator::CBucketDecimator(double from, double to, int buckets, std::vector<int> columns)
    : from_(from), to_(to), buckets_(std::max(1, buckets)), columns_(std::move(columns)) {
    cells_.resize(columns_.size() * static_cast<std::size_t>(buckets_));
}

void CBucketDecimator::Add(double x, const Data& record) {
    if (!(x >= from_ && x <= to_)) return;
    const double span = to_ - from_;
    int b = span > 0 ? static_cast<int>((x - from_) / span * buckets_) : 0;
    b = std::clamp(b, 0, buckets_ - 1);
    // A bucket's cells are side by side: the records of one bucket, which come one after
    // another, touch the same few cache lines.
    Bucket* row = cells_.data() + static_cast<std::size_t>(b) * columns_.size();
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        const int k = columns_[c];
        if (k < 0 || k >= record.count) continue;
        const double y = record.values[static_cast<std::size_t>(k)];
        if (std::isnan(y)) continue;
        Bucket& cell = row[c];
        const Point p{x, y};
        if (!cell.used) {
            cell = {true, p, p, p, p};
            continue;
        }
        if (y < cell.low.y) cell.low = p;
        if (y > cell.high.y) cell.high = p;
        cell.last = p;
    }
}

std::vector<std::vector<Point>> CBucketDecimator::Finish() const {
    std::vector<std::vector<Point>> out(columns_.size());
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        std::vector<Point>& line = out[c];
        for (int b = 0; b < buckets_; ++b) {
            const Bucket& cell = cells_[static_cast<std::size_t>(b) * columns_.size() + c];
            if (!cell.used) continue;
            Point mid[2] = {cell.low, cell.high};
            if (mid[1].x < mid[0].x) std::swap(mid[0], mid[1]);
            for (const Point& p : {cell.first, mid[0], mid[1], cell.last})
                if (line.empty() || !(line.back() == p)) line.push_back(p);
        }
    }
    return out;
}

}  // namespace advgraph
