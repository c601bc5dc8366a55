#include "chart/BlockEnvelope.h"

#include <cmath>
#include <limits>

#include "chart/SeriesBunch.h"

namespace Graph {

void CBlockEnvelopes::Append(const Data& record) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    Column v{};
    v[0] = static_cast<double>(record.time);
    for (int c = 1; c < kEnvelopeColumns; ++c)
        v[static_cast<std::size_t>(c)] = record.values[static_cast<std::size_t>(c - 1)];
    for (double& x : v)
        if (!std::isfinite(x)) x = kNaN;
    for (std::size_t l = 0; l < levels_.size(); ++l) {
        Column& lo = blockLo_[l];
        Column& hi = blockHi_[l];
        if (count_ % kEnvelopeBlock[l] == 0) {
            if (count_ > 0) WriteBack(l);  // the block just completed
            Level& level = levels_[l];
            for (std::size_t c = 0; c < v.size(); ++c) {
                level.minimum[c].push_back(v[c]);
                level.maximum[c].push_back(v[c]);
            }
            lo = v;
            hi = v;
            continue;
        }
        // A value that is not finite (NaN here) marks the block; a marked block stays marked
        // (every comparison with its NaN is false).
        for (std::size_t c = 0; c < v.size(); ++c) {
            const double x = v[c];
            const bool nan = x != x;
            lo[c] = (x < lo[c] || nan) ? x : lo[c];
            hi[c] = (x > hi[c] || nan) ? x : hi[c];
        }
    }
    ++count_;
}

void CBlockEnvelopes::WriteBack(std::size_t l) {
    Level& level = levels_[l];
    for (std::size_t c = 0; c < kEnvelopeColumns; ++c) {
        level.minimum[c].back() = blockLo_[l][c];
        level.maximum[c].back() = blockHi_[l][c];
    }
}

void CBlockEnvelopes::Publish() {
    if (count_ == 0) return;
    for (std::size_t l = 0; l < levels_.size(); ++l) WriteBack(l);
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
