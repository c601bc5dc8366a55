#pragma once
// Per block of records, the smallest and largest value of every column, kept as records are
// appended. A full redraw of a long job uses them where a whole block falls on one pixel row, so
// it draws the block's extent instead of every record: the same picture to the eye, no record
// skipped, and a cost that grows with the rows drawn rather than with the records.
#include <array>
#include <cstddef>
#include <vector>

#include "jobdata/Data.h"

namespace Graph {

inline constexpr std::size_t kEnvelopeBlock = 64;
inline constexpr int kEnvelopeColumns = kMaxVariables + 1;  // time and 32 values

struct BlockExtent {
    std::array<double, kEnvelopeColumns> minimum;
    std::array<double, kEnvelopeColumns> maximum;
    bool finite = true;  // every value of the block is finite (else draw it record by record)
};

class CBlockEnvelopes {
public:
    // Adds record i (records arrive in index order; i == Count()).
    void Add(const Data& record);
    // Replaces record i's contribution by rebuilding its block from `records` (used after a
    // recomputation of the averages); `at(j)` gives record j.
    template <typename At>
    void Rebuild(std::size_t count, At at) {
        Clear();
        for (std::size_t j = 0; j < count; ++j) Add(*at(j));
    }
    void Clear();

    std::size_t Count() const { return count_; }
    // Blocks that are complete (every one of their kEnvelopeBlock records is in).
    std::size_t CompleteBlocks() const { return count_ / kEnvelopeBlock; }
    const BlockExtent& Block(std::size_t b) const { return blocks_[b]; }

private:
    std::vector<BlockExtent> blocks_;
    std::size_t count_ = 0;
};

}  // namespace Graph
