/*
 * Keeps a bunch's records in a Store held by shared_ptr. The store holds either whole Data records
 * (raw plus a moving average) or narrow rows, and alongside them running extremes, x-ordering
 * flags and block envelopes. Writers enter the store's gate through CWriterScope; bunches made by
 * Share read the same store but refuse record writes. Each append updates the extremes, the
 * ordering flags and the averages in step, and the envelopes are published before the gate is
 * left. Lookups by x use binary search when x is known to be ordered and a linear scan otherwise.
 */
#include "chart/SeriesBunch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "chart/BlockEnvelope.h"
#include "chart/SeriesBunchStore.h"

namespace Graph {

double ColumnValue(const Data& record, int column) {
    // Column 0 is the record time; columns 1..kMaxVariables map to values[column - 1]; any other
    // column reads as 0.
    if (column == 0) return static_cast<double>(record.time);
    if (column < 1 || column > kMaxVariables) return 0.0;
    return record.values[static_cast<std::size_t>(column - 1)];
}

std::int64_t TruncateToInt64(double v) {
    if (std::isnan(v)) return 0;
    // 2^63 is exactly representable; everything at or beyond it is clamped.
    constexpr double kLimit = 9223372036854775808.0;
    if (v >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (v <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    // Below 2^63 in magnitude the cast truncates toward zero: -2.7 becomes -2.
    return static_cast<std::int64_t>(v);
}

CSeriesBunch::CSeriesBunch() : store_(std::make_shared<Store>(nullptr)) {}

CSeriesBunch::CSeriesBunch(platform::Event& stop) : store_(std::make_shared<Store>(&stop)) {}

// A shared bunch refuses appends, Clear and SetAverageWindow, returning -1 or false.
CSeriesBunch::CSeriesBunch(std::shared_ptr<Store> store) : store_(std::move(store)), shared_(true) {}

CSeriesBunch::~CSeriesBunch() = default;

std::unique_ptr<CSeriesBunch> CSeriesBunch::Share(const CSeriesBunch& source) {
    std::unique_ptr<CSeriesBunch> copy(new CSeriesBunch(source.store_));
    // Share copies the view settings but not the series list, so the copy starts with no series.
    copy->xColumn_.store(source.XColumn());
    copy->rawTimes_ = source.rawTimes_;
    copy->lagMinutes_ = source.lagMinutes_;
    copy->lagSeconds_ = source.lagSeconds_;
    copy->startTime_ = source.startTime_;
    return copy;
}

CBunchGate& CSeriesBunch::Gate() const {
    return store_->gate;
}

// ---- writing ----

std::int64_t CSeriesBunch::AppendRecord(const Data& record) {
    // -1 means a shared bunch or a gate that could not be entered.
    if (shared_) return -1;
    CWriterScope writer(store_->gate);
    if (!writer.Inside()) return -1;
    const std::int64_t index = AppendInside(record);
    store_->rawBlocks.Publish();
    store_->averagedBlocks.Publish();
    return index;
}

std::size_t CSeriesBunch::AppendRecords(const Data* records, std::size_t count, std::int64_t& firstIndex) {
    firstIndex = -1;
    if (shared_ || count == 0) return 0;
    CWriterScope writer(store_->gate);
    if (!writer.Inside()) return 0;
    std::size_t stored = 0;
    for (; stored < count; ++stored) {
        const std::int64_t index = AppendInside(records[stored]);
        // Appending stops at the first record that cannot be stored; those already stored stay,
        // and their number is returned.
        if (index < 0) break;
        if (stored == 0) firstIndex = index;
    }
    // The envelopes' blocks being filled are brought up to date once for the run.
    store_->rawBlocks.Publish();
    store_->averagedBlocks.Publish();
    return stored;
}

std::int64_t CSeriesBunch::AppendInside(const Data& record) {
    Store& s = *store_;
    if (s.Narrow()) {
        const std::int64_t index = AppendRow(record.time, record.values.data(), record.count);
        // The first row's broken-down time is kept from record 0.
        if (index == 0) s.firstTm = record.tm;
        return index;
    }
    try {
        s.raw.Append(record);
    } catch (const std::bad_alloc&) {
        return -1;  // nothing changed
    }
    const auto index = static_cast<std::int64_t>(s.raw.Count() - 1);
    // fewestValues holds the smallest value count seen since the extremes were last reset.
    s.fewestValues = std::min(s.fewestValues, record.count);
    try {
        // The envelopes grow only while they are in step with the records. After they are cleared,
        // Count() stays behind the index, so they stay empty until rebuilt.
        if (s.rawBlocks.Count() == static_cast<std::size_t>(index)) s.rawBlocks.Append(record);
    } catch (const std::bad_alloc&) {
        s.rawBlocks.Clear();  // a redraw then draws record by record
    }

    const auto time = static_cast<double>(record.time);
    s.minimum[0] = std::min(s.minimum[0], time);
    s.maximum[0] = std::max(s.maximum[0], time);
    const auto n = static_cast<std::size_t>(ValueCount(record));
    // Only the record's own values are scanned; slot k + 1 holds value k because slot 0 is time.
    for (std::size_t k = 0; k < n; ++k) {
        const double v = record.values[k];
        if (v < s.minimum[k + 1]) s.minimum[k + 1] = v;  // NaN changes neither
        if (v > s.maximum[k + 1]) s.maximum[k + 1] = v;
    }

    // Ordering is tracked for time and for values[0] truncated. Example: times 5, 7, 6 set
    // ordered[0] to false at the third record.
    const std::array<std::int64_t, 2> x{record.time, TruncateToInt64(record.values[0])};
    for (std::size_t c = 0; c < 2; ++c) {
        if (index > 0 && x[c] < s.lastX[c]) s.ordered[c] = false;
        s.lastX[c] = x[c];
    }

    CatchUpAverages();  // out of memory: the average follows with the next append
    return index;
}

bool CSeriesBunch::Clear() {
    if (shared_) return false;
    CWriterScope writer(store_->gate);
    if (!writer.Inside()) return false;
    Store& s = *store_;
    // Narrow stores drop their rows; the Data stores below are cleared and keep their first page
    // when they can.
    if (s.Narrow()) {
        s.rawRows.Clear();
        s.averagedRows.Clear();
        s.counts.clear();
    } else {
        try {
            s.raw.Clear(true);
        } catch (const std::bad_alloc&) {
            // Empty without a first page: the next append makes it.
        }
        try {
            s.averaged.Clear(true);
        } catch (const std::bad_alloc&) {
        }
    }
    s.ResetExtremes();
    s.rawBlocks.Clear();
    s.averagedBlocks.Clear();
    return true;
}

bool CSeriesBunch::AddSeries(CSeries* series) {
    CWriterScope writer(store_->gate);
    if (!writer.Inside()) return false;
    if (ColumnOf(series) > 0) return true;
    // At kMaxBunchSeries series a new one is refused.
    if (seriesCount_ >= kMaxBunchSeries) return false;
    series_[seriesCount_++] = series;
    return true;
}

bool CSeriesBunch::RemoveSeries(const CSeries* series) {
    CWriterScope writer(store_->gate);
    if (!writer.Inside()) return false;
    const int column = ColumnOf(series);
    if (column < 1) return false;
    // Later entries shift left one place. Example: removing column 2 of 3 moves entry 2 into slot
    // 1 and nulls slot 2.
    std::copy(series_.begin() + column, series_.begin() + seriesCount_, series_.begin() + column - 1);
    series_[--seriesCount_] = nullptr;
    return true;
}

bool CSeriesBunch::SetAverageWindow(int window, const std::atomic<bool>* cancel) {
    if (shared_) return false;
    CWriterScope writer(store_->gate);
    if (!writer.Inside()) return false;
    Store& s = *store_;
    // A negative window is treated as 0, which keeps the raw values.
    window = std::max(window, 0);
    if (window == s.averageWindow.load()) return true;
    s.averageWindow.store(window);
    // Indexes of non-finite values are collected again from record 0, because every average is
    // recomputed.
    s.lastNonFinite.fill(-1);
    if (s.Narrow()) {
        const std::size_t n = s.averagedRows.Count();
        // Row 0 is its own average; it is only checked for non-finite values.
        if (n > 0) NoteNonFiniteRow(0);
        for (std::size_t i = 1; i < n; ++i) {
            // Cancel is checked on every row, the stop event only every 4096 rows. On either, the
            // envelopes are rebuilt from the averaged rows as they stand and false is returned.
            if ((cancel && cancel->load(std::memory_order_relaxed)) || (i % 4096 == 0 && s.stop.IsSet())) {
                RebuildAveragedBlocks();
                return false;
            }
            NoteNonFiniteRow(i);
            AverageRowInto(s.averagedRows.At(i), i, window);
        }
        RebuildAveragedBlocks();
        // Raw rows appended past the averaged ones also get their averages here.
        const bool caughtUp = CatchUpRowAverages();
        s.averagedBlocks.Publish();
        return caughtUp;
    }
    const std::size_t n = s.averaged.Count();
    if (n > 0) NoteNonFinite(0);
    for (std::size_t i = 1; i < n; ++i) {
        if ((cancel && cancel->load(std::memory_order_relaxed)) || (i % 4096 == 0 && s.stop.IsSet())) {
            RebuildAveragedBlocks();
            return false;
        }
        NoteNonFinite(i);
        // Starting from a copy of the raw record means AverageInto replaces only the values,
        // keeping time and count.
        Data average = *s.raw.At(i);
        AverageInto(average, i, window);
        *s.averaged.At(i) = average;
    }
    RebuildAveragedBlocks();
    const bool caughtUp = CatchUpAverages();
    s.averagedBlocks.Publish();
    return caughtUp;
}

bool CSeriesBunch::CatchUpAverages() {
    // The averaged envelopes' block being filled is published by the caller (Publish) before it
    // leaves the gate.
    Store& s = *store_;
    const int window = s.averageWindow.load(std::memory_order_relaxed);
    // Starts at the first record without an average. Out of memory ends the run, and the rest
    // follow on a later call.
    for (std::size_t i = s.averaged.Count(); i < s.raw.Count(); ++i) {
        NoteNonFinite(i);
        Data average = *s.raw.At(i);
        AverageInto(average, i, window);
        try {
            s.averaged.Append(average);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (s.averagedBlocks.Count() == i) {
            try {
                s.averagedBlocks.Append(average);
            } catch (const std::bad_alloc&) {
                s.averagedBlocks.Clear();
            }
        }
    }
    return true;
}

void CSeriesBunch::NoteNonFinite(std::size_t i) {
    Store& s = *store_;
    const Data& raw = *s.raw.At(i);
    const auto n = static_cast<std::size_t>(ValueCount(raw));
    for (std::size_t k = 0; k < n; ++k)
        if (!std::isfinite(raw.values[k])) s.lastNonFinite[k] = static_cast<std::int64_t>(i);
}

void CSeriesBunch::AverageInto(Data& out, std::size_t i, int window) const {
    if (i == 0 || window <= 0) return;  // the raw values
    const Store& s = *store_;
    const Data& previous = *s.averaged.At(i - 1);
    const auto n = static_cast<std::size_t>(ValueCount(out));
    const auto w = static_cast<std::size_t>(window);
    // Example at i = 2 with previous mean 4 and new value 7: (4 x 2 + 7) / 3 = 5.
    if (i < w) {
        // Cumulative mean while fewer records than the window exist.
        const auto di = static_cast<double>(i);
        const auto dn = static_cast<double>(i + 1);
        for (std::size_t k = 0; k < n; ++k) out.values[k] = (previous.values[k] * di + out.values[k]) / dn;
        return;
    }
    // Sliding mean: previous minus leaving / w plus new / w. Example w = 3: mean 4 of (3, 4, 5),
    // with 3 leaving and 6 arriving, gives 4 - 1 + 2 = 5.
    const Data& leaving = *s.raw.At(i - w);
    const auto dw = static_cast<double>(window);
    for (std::size_t k = 0; k < n; ++k) {
        const double p = previous.values[k];
        // The window for i covers i - w + 1..i. A later non-finite value still inside it keeps
        // sliding; a non-finite mean with none left inside is recomputed.
        if (std::isfinite(p) || s.lastNonFinite[k] > static_cast<std::int64_t>(i - w)) {
            out.values[k] = p - leaving.values[k] / dw + out.values[k] / dw;
            continue;
        }
        // A value that was not finite would stay in the sliding sum for good: once it has left
        // the window, the mean over the window is taken afresh (once), and sliding goes on.
        double sum = 0;
        for (std::size_t j = i - w + 1; j <= i; ++j) sum += s.raw.At(j)->values[k];
        out.values[k] = sum / dw;
    }
}

// ---- reading ----

void CSeriesBunch::RebuildAveragedBlocks() {
    Store& s = *store_;
    try {
        if (s.Narrow()) {
            const auto w = static_cast<std::size_t>(s.width.load());
            // Narrow envelopes pair each raw row's time with its averaged row of w words.
            s.averagedBlocks.Rebuild(s.averagedRows.Count(), [&](std::size_t j) {
                s.averagedBlocks.Append(RowTime(s.rawRows.At(j)), s.averagedRows.At(j), w);
            });
        } else {
            s.averagedBlocks.Rebuild(s.averaged.Count(),
                                     [&](std::size_t j) { s.averagedBlocks.Append(*s.averaged.At(j)); });
        }
    } catch (const std::bad_alloc&) {
        // On out of memory the envelopes are left empty.
        s.averagedBlocks.Clear();
    }
}

const CBlockEnvelopes& CSeriesBunch::Envelopes(bool averaged) const {
    return averaged ? store_->averagedBlocks : store_->rawBlocks;
}

std::size_t CSeriesBunch::Count() const {
    return store_->Narrow() ? store_->rawRows.Count() : store_->raw.Count();
}

const Data* CSeriesBunch::RecordAt(std::size_t i, bool averaged) const {
    // Narrow stores hold no Data records, so nullptr is returned.
    if (store_->Narrow()) return nullptr;
    if (averaged) {
        // With no averaged record at i yet, the raw record stands in.
        if (const Data* a = store_->averaged.At(i)) return a;
    }
    return store_->raw.At(i);
}

double CSeriesBunch::Value(std::size_t i, int column, bool averaged) const {
    if (store_->Narrow()) {
        if (column == 0) return static_cast<double>(Time(i));
        const double* v = Values(i, averaged);
        // A missing row, or a column beyond the row width, reads as 0.
        return v && column >= 1 && column <= store_->width.load() ? v[column - 1] : 0.0;
    }
    const Data* record = RecordAt(i, averaged);
    return record ? ColumnValue(*record, column) : 0.0;
}

std::int64_t CSeriesBunch::XOf(const Data& raw) const {
    const int column = XColumn();
    // Column 0 uses the integer time exactly; other columns are truncated.
    return column == 0 ? raw.time : TruncateToInt64(ColumnValue(raw, column));
}

std::int64_t CSeriesBunch::XAt(std::size_t i) const {
    if (store_->Narrow()) return RowX(store_->rawRows.At(i));
    return XOf(*store_->raw.At(i));
}

std::optional<std::int64_t> CSeriesBunch::X(std::size_t i) const {
    if (store_->Narrow()) {
        const double* row = store_->rawRows.At(i);
        if (!row) return std::nullopt;
        return RowX(row);
    }
    const Data* raw = store_->raw.At(i);
    if (!raw) return std::nullopt;
    return XOf(*raw);
}

bool CSeriesBunch::XOrdered() const {
    const int column = XColumn();
    // Ordering is tracked only for columns 0 and 1; any other x column always uses linear scans.
    return column <= 1 && store_->ordered[static_cast<std::size_t>(column)];
}

bool CSeriesBunch::TimeOrdered() const {
    return store_->ordered[0];
}

int CSeriesBunch::FewestValues() const {
    return store_->fewestValues;
}

std::optional<std::size_t> CSeriesBunch::FindRecordAtTimeLinear(std::int64_t t) const {
    const std::size_t n = Count();
    // Returns the first exact match, ending the scan at the first x greater than t.
    if (n == 0 || t < XAt(0)) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t x = XAt(i);
        if (x == t) return i;
        if (x > t) break;
    }
    return std::nullopt;
}

std::optional<std::size_t> CSeriesBunch::FindRecordAtTime(std::int64_t t) const {
    if (!XOrdered()) return FindRecordAtTimeLinear(t);
    // The first x >= t; on ordered x the walk ends there too.
    std::size_t lo = 0;
    std::size_t hi = Count();
    const std::size_t n = hi;
    // Lower bound: with xs 1, 3, 3, 5 and t 3, lo ends at 1.
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (XAt(mid) < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < n && XAt(lo) == t) return lo;
    return std::nullopt;
}

std::size_t CSeriesBunch::FirstIndexInRangeLinear(double min, double max) const {
    const std::size_t n = Count();
    std::optional<std::size_t> low;   // smallest x >= min
    std::optional<std::size_t> high;  // largest x <= max
    std::int64_t lowX = 0;
    std::int64_t highX = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t x = XAt(i);
        const auto dx = static_cast<double>(x);
        // On equal x the earliest index is kept, because only a strictly smaller (or larger) x
        // replaces it.
        if (dx >= min && (!low || x < lowX)) {
            low = i;
            lowX = x;
        }
        if (dx <= max && (!high || x > highX)) {
            high = i;
            highX = x;
        }
    }
    // The result is the smaller of the two indexes, or 0 when no x lies on either side.
    if (low && high) return std::min(*low, *high);
    if (low) return *low;
    if (high) return *high;
    return 0;
}

std::size_t CSeriesBunch::FirstIndexInRange(double min, double max) const {
    if (!XOrdered()) return FirstIndexInRangeLinear(min, max);
    const std::size_t n = Count();
    // First index for which `past` holds; `past` is false, then true along ordered x.
    auto partition = [&](auto past) {
        std::size_t lo = 0;
        std::size_t hi = n;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (past(XAt(mid)))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    std::optional<std::size_t> low;
    std::optional<std::size_t> high;
    const std::size_t firstAtLeastMin =
        partition([&](std::int64_t x) { return static_cast<double>(x) >= min; });
    if (firstAtLeastMin < n) low = firstAtLeastMin;
    const std::size_t firstAboveMax =
        partition([&](std::int64_t x) { return !(static_cast<double>(x) <= max); });
    if (firstAboveMax > 0) {
        // The largest x <= max sits just before; its first record is wanted.
        const std::int64_t largest = XAt(firstAboveMax - 1);
        // Example: xs 1, 4, 4, 9 with max 5 give firstAboveMax 3 and largest 4, so high is 1.
        high = partition([&](std::int64_t x) { return x >= largest; });
    }
    if (low && high) return std::min(*low, *high);
    if (low) return *low;
    if (high) return *high;
    return 0;
}

std::size_t CSeriesBunch::DrawAllEnd(std::size_t first, double max) const {
    const std::size_t n = Count();
    std::size_t end = n;
    if (XOrdered()) {
        // The records beyond max form the tail: the end is the first of them (not before first).
        std::size_t lo = first;
        std::size_t hi = n;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (static_cast<double>(XAt(mid)) > max)
                hi = mid;
            else
                lo = mid + 1;
        }
        // The end never falls below first, and first is capped at n.
        end = std::max(lo, std::min(first, n));
    } else {
        while (end > first && static_cast<double>(XAt(end - 1)) > max) --end;
    }
    // Up to two records past the end are included, capped at n: with n 10 and end 9 the result is
    // 10.
    return std::min(end + 2, n);
}

double CSeriesBunch::Minimum(int column) const {
    // A column outside the store's columns reads as 0.
    if (column < 0 || column >= kBunchColumns) return 0.0;
    return store_->minimum[static_cast<std::size_t>(column)];
}

double CSeriesBunch::Maximum(int column) const {
    if (column < 0 || column >= kBunchColumns) return 0.0;
    return store_->maximum[static_cast<std::size_t>(column)];
}

// ---- series and settings ----

CSeries* CSeriesBunch::SeriesAt(int position) const {
    if (position < 0 || position >= seriesCount_) return nullptr;
    return series_[static_cast<std::size_t>(position)];
}

int CSeriesBunch::ColumnOf(const CSeries* series) const {
    for (int i = 0; i < seriesCount_; ++i)
        if (series_[static_cast<std::size_t>(i)] == series) return i + 1;
    return -1;
}

int CSeriesBunch::AverageWindow() const {
    return store_->averageWindow.load();
}

void CSeriesBunch::SetXColumn(int column) {
    // The x column is clamped to 0..kMaxVariables.
    xColumn_.store(std::clamp(column, 0, kMaxVariables), std::memory_order_release);
}

void CSeriesBunch::SetTimeLag(int seconds) {
    seconds = std::max(seconds, 0);
    // Example: 3725 s is 62 minutes, capped at 24, and 5 s; the seconds are kept even when the
    // minutes are capped.
    lagMinutes_ = std::min(seconds / 60, 24);
    lagSeconds_ = seconds % 60;
}

}  // namespace Graph
