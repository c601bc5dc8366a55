#include "chart/BlockEnvelope.h"

#include <cmath>
#include <limits>

#include "chart/SeriesBunch.h"

namespace Graph {

void CBlockEnvelopes::Add(const Data& record) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    std::array<double, kEnvelopeColumns> v{};
    for (int c = 0; c < kEnvelopeColumns; ++c) {
        const double x = ColumnValue(record, c);
        v[static_cast<std::size_t>(c)] = std::isfinite(x) ? x : kNaN;
    }
    for (std::size_t l = 0; l < levels_.size(); ++l) {
        Level& level = levels_[l];
        if (count_ % kEnvelopeBlock[l] == 0) {
            for (std::size_t c = 0; c < v.size(); ++c) {
                level.minimum[c].push_back(v[c]);
                level.maximum[c].push_back(v[c]);
            }
            continue;
        }
        for (std::size_t c = 0; c < v.size(); ++c) {
            double& lo = level.minimum[c].back();
            double& hi = level.maximum[c].back();
            if (std::isnan(v[c])) {
                lo = hi = kNaN;
            } else if (!std::isnan(lo)) {  // a marked block stays marked
                if (v[c] < lo) lo = v[c];
                if (v[c] > hi) hi = v[c];
            }
        }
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
