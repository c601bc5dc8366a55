#pragma once
// Per-column statistics of a job for the report: for the time and each value the extremes, each
// with the whole record in which it occurred, and the running sums.
#include <array>
#include <cstdint>

#include "jobdata/Data.h"

struct DocStatistics {
    static constexpr int kEntries = kMaxVariables + 1;  // time first, then the values
    static constexpr double kStartMax = -1.7e308;
    static constexpr double kStartMin = 1.7e308;

    // A record as the statistics keep it: entry 0 the time, entry k the value k - 1.
    struct Snapshot {
        std::array<double, kEntries> entries{};
        int count = 0;  // entries in use (1 + values)
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    std::array<double, kEntries> max;
    std::array<double, kEntries> min;
    std::array<Snapshot, kEntries> maxRecord{};
    std::array<Snapshot, kEntries> minRecord{};
    std::array<double, kEntries> sum{};
    Snapshot last;
    std::int64_t nonZeroThird = 0;  // records with at least three values whose third is not 0
    std::int64_t records = 0;

    DocStatistics() { Reset(); }
    void Reset();
    static Snapshot Take(const Data& record);
    // The first record since connecting: only the last-record snapshot.
    void Initialise(const Data& record) { last = Take(record); }
    void Add(const Data& record);
};
