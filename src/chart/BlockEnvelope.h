#pragma once
// Per block of records, the smallest and largest value of every column, kept as records are
// appended, at two block sizes. A full redraw of a long job takes the extent of the records that
// fall on one pixel row from whole blocks and only the few records at the row's ends one by one,
// so it draws each row's extent instead of every segment: the same picture to the eye, no record
// skipped, and a cost that grows with the rows drawn rather than with the records.
#include <array>
#include <cstddef>
#include <vector>

#include "jobdata/Data.h"

namespace Graph {

inline constexpr int kEnvelopeColumns = kMaxVariables + 1;  // time and 32 values
inline constexpr int kEnvelopeLevels = 2;
inline constexpr std::array<std::size_t, kEnvelopeLevels> kEnvelopeBlock{16, 256};

struct BlockExtent {
    std::array<double, kEnvelopeColumns> minimum;
    std::array<double, kEnvelopeColumns> maximum;
    bool finite = true;  // every value of the block is finite (else it is drawn record by record)
};

class CBlockEnvelopes {
public:
    // Adds the next record (records arrive in index order).
    void Add(const Data& record);
    // Builds everything again from `count` records; `at(j)` gives a pointer to record j.
    template <typename At>
    void Rebuild(std::size_t count, At at) {
        Clear();
        for (std::size_t j = 0; j < count; ++j) Add(*at(j));
    }
    void Clear();

    // Records added.
    std::size_t Count() const { return count_; }
    // Blocks of a level whose records are all in.
    std::size_t CompleteBlocks(int level) const {
        return count_ / kEnvelopeBlock[static_cast<std::size_t>(level)];
    }
    const BlockExtent& Block(int level, std::size_t b) const {
        return levels_[static_cast<std::size_t>(level)][b];
    }

private:
    std::array<std::vector<BlockExtent>, kEnvelopeLevels> levels_;
    std::size_t count_ = 0;
};

}  // namespace Graph
