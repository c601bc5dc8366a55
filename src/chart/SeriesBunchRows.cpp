// The narrowed data set: rows of the time and the first Width() values of each record (the
// overlay's few columns), with the same averages, extremes and envelopes as whole records.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "chart/SeriesBunchStore.h"

namespace Graph {

int CSeriesBunch::Width() const {
    return store_->width.load(std::memory_order_acquire);
}

int CSeriesBunch::ValueColumns() const {
    const int w = Width();
    return w > 0 ? w : kMaxVariables;
}

const double* CSeriesBunch::Values(std::size_t i, bool averaged) const {
    const Store& s = *store_;
    if (!s.Narrow()) {
        const Data* record = RecordAt(i, averaged);
        return record ? record->values.data() : nullptr;
    }
    if (averaged) {
        if (const double* a = s.averagedRows.At(i)) return a;
    }
    const double* row = s.rawRows.At(i);
    return row ? row + 1 : nullptr;
}

std::int64_t CSeriesBunch::Time(std::size_t i) const {
    const Store& s = *store_;
    if (s.Narrow()) {
        const double* row = s.rawRows.At(i);
        return row ? RowTime(row) : 0;
    }
    const Data* record = s.raw.At(i);
    return record ? record->time : 0;
}

std::optional<BrokenDownTime> CSeriesBunch::FirstDate() const {
    const Store& s = *store_;
    if (s.Narrow()) {
        if (s.rawRows.Count() == 0) return std::nullopt;
        return s.firstTm;
    }
    const Data* first = s.raw.At(0);
    if (!first) return std::nullopt;
    return first->tm;
}

std::size_t CSeriesBunch::Bytes() const {
    const Store& s = *store_;
    const std::size_t page = CVirtMemory<Data>::kPageRecords * sizeof(Data);
    return s.rawRows.Bytes() + s.averagedRows.Bytes() + (s.raw.PageCount() + s.averaged.PageCount()) * page +
           s.rawBlocks.Bytes() + s.averagedBlocks.Bytes();
}

std::int64_t CSeriesBunch::RowX(const double* row) const {
    const int column = XColumn();
    if (column == 0) return RowTime(row);
    return TruncateToInt64(column <= store_->width.load(std::memory_order_relaxed) ? row[column] : 0.0);
}

bool CSeriesBunch::SetWidth(int values) {
    if (shared_) return false;
    CWriterScope writer(store_->gate);
    if (!writer.Inside()) return false;
    Store& s = *store_;
    const int target = values < 0 ? -1 : std::clamp(values, 1, kMaxVariables);
    const int current = s.width.load();
    if (target == current) return true;
    if (Count() > 0) {
        // Holding records: only narrow rows grow wider.
        if (current < 0 || target < 0 || target < current) return true;
        return WidenRows(target);
    }
    if (target > 0) {
        // The whole-record stores give their pages back; an append there would make them again.
        s.raw.Clear(false);
        s.averaged.Clear(false);
        s.rawRows.Reset(static_cast<std::size_t>(target) + 1);
        s.averagedRows.Reset(static_cast<std::size_t>(target));
    } else {
        s.rawRows.Clear();
        s.averagedRows.Clear();
    }
    s.counts.clear();
    s.rawBlocks.SetWidth(target > 0 ? target : kMaxVariables);
    s.averagedBlocks.SetWidth(target > 0 ? target : kMaxVariables);
    s.width.store(target, std::memory_order_release);
    return true;
}

bool CSeriesBunch::WidenRows(int width) {
    Store& s = *store_;
    const auto from = static_cast<std::size_t>(s.width.load());
    const auto to = static_cast<std::size_t>(width);
    const std::size_t n = s.rawRows.Count();
    const std::size_t averaged = s.averagedRows.Count();
    CRowStore raw(to + 1);
    CRowStore average(to);
    std::vector<std::pair<std::size_t, int>> counts;
    try {
        // Fresh slots hold +0: the new columns of the copied rows are 0.
        for (std::size_t i = 0; i < n; ++i) {
            std::memcpy(raw.Next(), s.rawRows.At(i), (from + 1) * sizeof(double));
            raw.Commit();
        }
        for (std::size_t i = 0; i < averaged; ++i) {
            std::memcpy(average.Next(), s.averagedRows.At(i), from * sizeof(double));
            average.Commit();
        }
        // Rows that held the old width of values now count as holding the new one: their new
        // columns are 0, and a running average over zeros is 0, their raw value, either way.
        counts = s.counts;
    } catch (const std::bad_alloc&) {
        return false;
    }
    s.rawRows.Swap(raw);
    s.averagedRows.Swap(average);
    s.counts.swap(counts);
    s.width.store(width, std::memory_order_release);
    s.rawBlocks.SetWidth(width);
    s.averagedBlocks.SetWidth(width);
    try {
        s.rawBlocks.Rebuild(n, [&](std::size_t j) {
            const double* row = s.rawRows.At(j);
            s.rawBlocks.Append(RowTime(row), row + 1, to);
        });
    } catch (const std::bad_alloc&) {
        s.rawBlocks.Clear();
    }
    RebuildAveragedBlocks();
    return true;
}

std::int64_t CSeriesBunch::AppendRow(std::int64_t time, const double* values, int count) {
    Store& s = *store_;
    const int w = s.width.load(std::memory_order_relaxed);
    const auto width = static_cast<std::size_t>(w);
    const std::size_t index = s.rawRows.Count();
    const int n = std::clamp(count, 0, w);
    // Where the value count changes, an entry first: a failure then changes nothing.
    const bool counted = n != (s.counts.empty() ? w : s.counts.back().second);
    if (counted) {
        try {
            s.counts.emplace_back(index, n);
        } catch (const std::bad_alloc&) {
            return -1;
        }
    }
    double* row = nullptr;
    try {
        row = s.rawRows.Next();
    } catch (const std::bad_alloc&) {
        if (counted) s.counts.pop_back();
        return -1;
    }
    row[0] = std::bit_cast<double>(time);
    std::memcpy(row + 1, values, width * sizeof(double));
    s.rawRows.Commit();
    s.fewestValues = std::min(s.fewestValues, count);
    try {
        if (s.rawBlocks.Count() == index) s.rawBlocks.Append(time, row + 1, width);
    } catch (const std::bad_alloc&) {
        s.rawBlocks.Clear();  // a redraw then draws record by record
    }

    const auto t = static_cast<double>(time);
    s.minimum[0] = std::min(s.minimum[0], t);
    s.maximum[0] = std::max(s.maximum[0], t);
    for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
        const double v = values[k];
        if (v < s.minimum[k + 1]) s.minimum[k + 1] = v;  // NaN changes neither
        if (v > s.maximum[k + 1]) s.maximum[k + 1] = v;
    }

    const std::array<std::int64_t, 2> x{time, TruncateToInt64(values[0])};
    for (std::size_t c = 0; c < 2; ++c) {
        if (index > 0 && x[c] < s.lastX[c]) s.ordered[c] = false;
        s.lastX[c] = x[c];
    }

    CatchUpRowAverages();  // out of memory: the average follows with the next append
    return static_cast<std::int64_t>(index);
}

bool CSeriesBunch::CatchUpRowAverages() {
    Store& s = *store_;
    const int window = s.averageWindow.load(std::memory_order_relaxed);
    const auto width = static_cast<std::size_t>(s.width.load(std::memory_order_relaxed));
    for (std::size_t i = s.averagedRows.Count(); i < s.rawRows.Count(); ++i) {
        double* out = nullptr;
        try {
            out = s.averagedRows.Next();
        } catch (const std::bad_alloc&) {
            return false;
        }
        NoteNonFiniteRow(i);
        AverageRowInto(out, i, window);
        s.averagedRows.Commit();
        if (s.averagedBlocks.Count() == i) {
            try {
                s.averagedBlocks.Append(RowTime(s.rawRows.At(i)), out, width);
            } catch (const std::bad_alloc&) {
                s.averagedBlocks.Clear();
            }
        }
    }
    return true;
}

void CSeriesBunch::NoteNonFiniteRow(std::size_t i) {
    Store& s = *store_;
    const double* raw = s.rawRows.At(i) + 1;
    const auto n = static_cast<std::size_t>(s.RowCount(i));
    for (std::size_t k = 0; k < n; ++k)
        if (!std::isfinite(raw[k])) s.lastNonFinite[k] = static_cast<std::int64_t>(i);
}

void CSeriesBunch::AverageRowInto(double* out, std::size_t i, int window) const {
    const Store& s = *store_;
    const auto width = static_cast<std::size_t>(s.width.load(std::memory_order_relaxed));
    const double* raw = s.rawRows.At(i) + 1;
    if (i == 0 || window <= 0) {
        std::memcpy(out, raw, width * sizeof(double));  // the raw values
        return;
    }
    const double* previous = s.averagedRows.At(i - 1);
    const auto n = static_cast<std::size_t>(s.RowCount(i));
    const auto w = static_cast<std::size_t>(window);
    // Values beyond the record's count are kept raw, as a whole record's are.
    for (std::size_t k = n; k < width; ++k) out[k] = raw[k];
    if (i < w) {
        // Cumulative mean while fewer records than the window exist.
        const auto di = static_cast<double>(i);
        const auto dn = static_cast<double>(i + 1);
        for (std::size_t k = 0; k < n; ++k) out[k] = (previous[k] * di + raw[k]) / dn;
        return;
    }
    const double* leaving = s.rawRows.At(i - w) + 1;
    const auto dw = static_cast<double>(window);
    for (std::size_t k = 0; k < n; ++k) {
        const double p = previous[k];
        if (std::isfinite(p) || s.lastNonFinite[k] > static_cast<std::int64_t>(i - w)) {
            out[k] = p - leaving[k] / dw + raw[k] / dw;
            continue;
        }
        // A value that was not finite would stay in the sliding sum for good: once it has left
        // the window, the mean over the window is taken afresh (once), and sliding goes on.
        double sum = 0;
        for (std::size_t j = i - w + 1; j <= i; ++j) sum += s.rawRows.At(j)[1 + k];
        out[k] = sum / dw;
    }
}

}  // namespace Graph
