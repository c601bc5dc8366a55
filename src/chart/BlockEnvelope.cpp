#include "chart/BlockEnvelope.h"

#include <cmath>
#include <limits>

#include "chart/SeriesBunch.h"

namespace Graph {

namespace {

// Widens a block's extremes by one value; a value that is not finite (NaN here) marks the block,
// and a marked block stays marked.
inline void Widen(double& lo, double& hi, double v) {
    if (std::isnan(v)) {
        lo = hi = v;
    } else if (!std::isnan(lo)) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
}

}  // namespace

void CBlockEnvelopes::Add(const Data& record) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    std::array<double, kEnvelopeColumns> v{};
    for (int c = 0; c < kEnvelopeColumns; ++c) {
        const double x = ColumnValue(record, c);
        v[static_cast<std::size_t>(c)] = std::isfinite(x) ? x : kNaN;
    }
    if (count_ % kEnvelopeBlock[0] == 0) {
        // A new smallest block: every level starts a block or takes the value in full.
        for (std::size_t l = 0; l < levels_.size(); ++l) {
            Level& level = levels_[l];
            const bool starts = count_ % kEnvelopeBlock[l] == 0;
            for (std::size_t c = 0; c < v.size(); ++c) {
                if (starts) {
                    level.minimum[c].push_back(v[c]);
                    level.maximum[c].push_back(v[c]);
                } else {
                    Widen(level.minimum[c].back(), level.maximum[c].back(), v[c]);
                }
            }
        }
        ++count_;
        return;
    }
    // Each larger block holds the smallest one being filled, so a value inside that block's
    // extremes (most values of a smooth curve) changes no level; only one outside it, or one
    // that is not finite, goes up the levels.
    Level& smallest = levels_[0];
    for (std::size_t c = 0; c < v.size(); ++c) {
        const double x = v[c];
        const double lo = smallest.minimum[c].back();
        if (x >= lo && x <= smallest.maximum[c].back()) continue;  // false for NaN either side
        if (std::isnan(lo)) continue;  // marked, and so are the larger blocks holding it
        for (Level& level : levels_) Widen(level.minimum[c].back(), level.maximum[c].back(), x);
    }
    ++count_;
}

void CBlockEnvelopes::Clear() {
    for (Level& level : levels_) {
        for (auto& m : level.minimum) m.clear();
        for (auto& m : level.maximum) m.clear();
    }
    count_ = 0;
}

std::size_t CBlockEnvelopes::Bytes() const {
    std::size_t bytes = 0;
    for (const Level& level : levels_) {
        for (const auto& m : level.minimum) bytes += m.capacity() * sizeof(double);
        for (const auto& m : level.maximum) bytes += m.capacity() * sizeof(double);
    }
    return bytes;
}

}  // namespace Graph
