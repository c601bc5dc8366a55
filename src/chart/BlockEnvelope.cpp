#include "chart/BlockEnvelope.h"

#include <cmath>

#include "chart/SeriesBunch.h"

namespace Graph {

void CBlockEnvelopes::Add(const Data& record) {
    if (count_ % kEnvelopeBlock == 0) {
        BlockExtent e;
        e.minimum.fill(0);
        e.maximum.fill(0);
        for (int c = 0; c < kEnvelopeColumns; ++c) {
            const double v = ColumnValue(record, c);
            e.minimum[static_cast<std::size_t>(c)] = v;
            e.maximum[static_cast<std::size_t>(c)] = v;
            if (!std::isfinite(v)) e.finite = false;
        }
        blocks_.push_back(e);
    } else {
        BlockExtent& e = blocks_.back();
        for (int c = 0; c < kEnvelopeColumns; ++c) {
            const double v = ColumnValue(record, c);
            const auto k = static_cast<std::size_t>(c);
            if (v < e.minimum[k]) e.minimum[k] = v;
            if (v > e.maximum[k]) e.maximum[k] = v;
            if (!std::isfinite(v)) e.finite = false;
        }
    }
    ++count_;
}

void CBlockEnvelopes::Clear() {
    blocks_.clear();
    count_ = 0;
}

}  // namespace Graph
