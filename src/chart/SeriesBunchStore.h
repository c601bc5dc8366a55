#pragma once
// The inside of a data set (CSeriesBunch): what copies made for printing share with the data set
// they were made from. Only the data set's own sources include this.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "chart/BlockEnvelope.h"
#include "chart/RowStore.h"
#include "chart/SeriesBunch.h"

namespace Graph {

inline int ValueCount(const Data& record) {
    return std::clamp(record.count, 0, kMaxVariables);
}

// A narrow row's time: the record's 64-bit time kept bit for bit in the row's first word.
inline std::int64_t RowTime(const double* row) {
    return std::bit_cast<std::int64_t>(row[0]);
}

struct CSeriesBunch::Store {
    // stopEvent null: the store has a stop event of its own, which nothing sets.
    explicit Store(platform::Event* stopEvent)
        : own(stopEvent ? nullptr : std::make_unique<platform::Event>(platform::Event::ResetMode::Manual)),
          stop(stopEvent ? *stopEvent : *own),
          gate(stop) {
        ResetExtremes();
    }

    void ResetExtremes() {
        minimum.fill(kValueMinimumStart);
        maximum.fill(kValueMaximumStart);
        minimum[0] = kTimeMinimumStart;
        maximum[0] = kTimeMaximumStart;
        ordered = {true, true};
        lastX = {0, 0};
        fewestValues = std::numeric_limits<int>::max();
        lastNonFinite.fill(-1);
    }

    bool Narrow() const { return width.load(std::memory_order_acquire) > 0; }

    // The value count of narrow row i as the record gave it (at most the width).
    int RowCount(std::size_t i) const {
        const int w = width.load(std::memory_order_relaxed);
        if (counts.empty()) return w;
        if (counts.back().first <= i) return counts.back().second;
        const auto it = std::upper_bound(counts.begin(), counts.end(), i,
                                         [](std::size_t v, const auto& run) { return v < run.first; });
        return it == counts.begin() ? w : std::prev(it)->second;
    }

    std::unique_ptr<platform::Event> own;
    platform::Event& stop;
    CBunchGate gate;
    // Whole records (width -1).
    CVirtMemory<Data> raw;
    CVirtMemory<Data> averaged;
    // Narrowed to `width` value columns: raw rows of (time, values[0..width-1]), averaged rows of
    // the values alone (the time is the raw row's).
    std::atomic<int> width{-1};
    CRowStore rawRows;
    CRowStore averagedRows;
    // Where narrow rows' value counts change: (first row, count), in row order. Rows before the
    // first entry hold `width` values. Most overlays never need an entry.
    std::vector<std::pair<std::size_t, int>> counts;
    // The first record's broken-down date and time (narrow rows do not keep it).
    BrokenDownTime firstTm{};
    // Per block extents of each store, for the full redraw of long jobs.
    CBlockEnvelopes rawBlocks;
    CBlockEnvelopes averagedBlocks;
    std::array<double, kBunchColumns> minimum{};
    std::array<double, kBunchColumns> maximum{};
    std::atomic<int> averageWindow{kDefaultAverageWindow};
    // Whether the time (0) and the depth (1) column have never decreased, and their last x.
    std::array<bool, 2> ordered{true, true};
    std::array<std::int64_t, 2> lastX{0, 0};
    int fewestValues = std::numeric_limits<int>::max();
    // Per value column, the last record averaged so far whose raw value was not finite (-1: none).
    std::array<std::int64_t, kMaxVariables> lastNonFinite{};
};

}  // namespace Graph
