/*
 * Keeps running per-column maxima, minima and sums over a job's records. Take first reduces each
 * record to a snapshot, with the time in entry 0 and the values after it. Each extreme keeps the
 * whole snapshot of the record that set it.
 */
#include "document/DocStatistics.h"

void DocStatistics::Reset() {
    max.fill(kStartMax);
    min.fill(kStartMin);
    maxRecord.fill({});
    minRecord.fill({});
    sum.fill(0);
    last = {};
    nonZeroThird = 0;
    records = 0;
}

DocStatistics::Snapshot DocStatistics::Take(const Data& record) {
    Snapshot s;
    // The value count is clamped to 0..kMaxVariables: a count of -1 gives a one-entry snapshot
    // holding only the time, and a count above the limit keeps only the first kMaxVariables
    // values.
    const int values = record.count < 0 ? 0 : (record.count > kMaxVariables ? kMaxVariables : record.count);
    s.count = values + 1;
    s.entries[0] = static_cast<double>(record.time);
    for (int i = 0; i < values; ++i)
        s.entries[static_cast<std::size_t>(i) + 1] = record.values[static_cast<std::size_t>(i)];
    return s;
}

void DocStatistics::Add(const Data& record) {
    last = Take(record);
    for (int i = 0; i < last.count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double v = last.entries[k];
        // Strict comparisons keep the first record that reached an extreme; a later record with an
        // equal value does not replace it.
        if (v > max[k]) {
            max[k] = v;
            maxRecord[k] = last;
        }
        if (v < min[k]) {
            min[k] = v;
            minRecord[k] = last;
        }
        sum[k] += v;
    }
    // This test uses the record's own count rather than the clamped one.
    if (record.count > 2 && record.values[2] != 0) ++nonZeroThird;
    ++records;
}
