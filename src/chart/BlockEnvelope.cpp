#include "chart/BlockEnvelope.h"

#include <cmath>

#include "chart/SeriesBunch.h"

namespace Graph {

void CBlockEnvelopes::Add(const Data& record) {
    std::array<double, kEnvelopeColumns> v{};
    bool finite = true;
    for (int c = 0; c < kEnvelopeColumns; ++c) {
        v[static_cast<std::size_t>(c)] = ColumnValue(record, c);
        finite = finite && std::isfinite(v[static_cast<std::size_t>(c)]);
    }
    for (std::size_t l = 0; l < levels_.size(); ++l) {
        auto& blocks = levels_[l];
        if (count_ % kEnvelopeBlock[l] == 0) {
            blocks.push_back(BlockExtent{v, v, finite});
            continue;
        }
        BlockExtent& e = blocks.back();
        for (std::size_t c = 0; c < v.size(); ++c) {
            if (v[c] < e.minimum[c]) e.minimum[c] = v[c];
            if (v[c] > e.maximum[c]) e.maximum[c] = v[c];
        }
        e.finite = e.finite && finite;
    }
    ++count_;
}

void CBlockEnvelopes::Clear() {
    for (auto& blocks : levels_) blocks.clear();
    count_ = 0;
}

}  // namespace Graph
