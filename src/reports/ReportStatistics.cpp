/*
 * Computes a period's statistics in one pass over a record source. The pass keeps only each slot's
 * running sum and the index of its extreme records; whole records are copied into rows once, at
 * the end. RowOf turns a record into the slot layout that every row uses.
 */
#include "reports/ReportStatistics.h"

#include <algorithm>
#include <cmath>

namespace reports {

ReportStatistics::Row RowOf(const Data& record) {
    ReportStatistics::Row row{};
    row[0] = static_cast<double>(record.time);
    // A negative or oversized count is clamped, so the copy never reads past the values array;
    // slots past the count stay 0 from the value-initialised row.
    const int n = std::clamp(record.count, 0, kMaxVariables);
    for (int k = 0; k < n; ++k)
        row[static_cast<std::size_t>(k + 1)] = record.values[static_cast<std::size_t>(k)];
    return row;
}

bool ComputeStatistics(const IRecordSource& records, std::int64_t from, std::int64_t to, int columns,
                       ReportStatistics& out, const std::atomic<bool>* keepGoing) {
    out = {};
    columns = std::clamp(columns, 0, kMaxVariables);
    out.columns = columns;
    // Indexes of the records at each extreme; the whole records are copied once at the end.
    std::array<std::size_t, ReportStatistics::kSlots> maxAt{};
    std::array<std::size_t, ReportStatistics::kSlots> minAt{};
    std::array<double, ReportStatistics::kSlots> maxV;
    std::array<double, ReportStatistics::kSlots> minV;
    std::array<double, ReportStatistics::kSlots> sum{};
    // These start values lose to any finite number, so a column's first finite value becomes both
    // its maximum and its minimum.
    maxV.fill(-HUGE_VAL);
    minV.fill(HUGE_VAL);
    std::size_t first = 0;
    std::size_t last = 0;
    const std::size_t n = records.Count();
    bool completed = true;
    for (std::size_t i = 0; i < n; ++i) {
        // The flag is read on the first record and then every 4,096 records, which keeps the
        // atomic load out of most iterations.
        if (keepGoing && (i & 4095) == 0 && !keepGoing->load(std::memory_order_relaxed)) {
            completed = false;
            break;
        }
        const Data* r = records.At(i);
        if (!r || r->time < from) continue;
        // The walk ends at the first record later than to; records after it are not looked at.
        if (r->time > to) break;
        if (out.count == 0) first = i;
        last = i;
        ++out.count;
        sum[0] += static_cast<double>(r->time);
        // Example: with columns 2 and a record holding 3 values, values 0 and 1 go into slots 1
        // and 2.
        const int m = std::min(columns, std::clamp(r->count, 0, kMaxVariables));
        for (int k = 0; k < m; ++k) {
            const double v = r->values[static_cast<std::size_t>(k)];
            if (!std::isfinite(v)) continue;
            const auto s = static_cast<std::size_t>(k + 1);
            if (v > maxV[s]) {
                maxV[s] = v;
                maxAt[s] = i;
            }
            if (v < minV[s]) {
                minV[s] = v;
                minAt[s] = i;
            }
            sum[s] += v;
            ++out.valueCount[s];
        }
    }
    if (out.count == 0) return completed;
    out.valueCount[0] = out.count;
    // Slot 0 is the time: its extremes are the last and first records of the period, not the
    // result of a search.
    maxAt[0] = last;
    minAt[0] = first;
    for (int s = 0; s <= columns; ++s) {
        const auto u = static_cast<std::size_t>(s);
        if (out.valueCount[u] == 0) continue;
        out.maxRecord[u] = RowOf(*records.At(maxAt[u]));
        out.minRecord[u] = RowOf(*records.At(minAt[u]));
        out.average[u] = sum[u] / static_cast<double>(out.valueCount[u]);
    }
    return completed;
}

}  // namespace reports
