#pragma once
// Per block of records, the smallest and largest value of every column, kept as records are
// appended, at four block sizes (16, 64, 256 and 1024 records). A full redraw of a long job takes the extent
// of the records that fall on one pixel row from whole blocks and only the few records at the row's ends one
// by one, so it draws each row's extent instead of every segment: the same picture to the eye, no record
// skipped, and a cost that grows with the rows drawn rather than with the records.
//
// Each column's extremes of a level are two contiguous arrays (minimum, maximum), so a redraw reads
// only the columns it shows, one cache line holding eight blocks of a series.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jobdata/Data.h"

namespace Graph {

inline constexpr int kEnvelopeColumns = kMaxVariables + 1;  // time and 32 values
inline constexpr int kEnvelopeLevels = 4;
inline constexpr std::array<std::size_t, kEnvelopeLevels> kEnvelopeBlock{16, 64, 256, 1024};

class CBlockEnvelopes {
public:
    // Empties the envelopes; from now on they keep columns 0..values (the time and `values`
    // value columns, 1 to 32; 32 is every column, the default).
    void SetWidth(int values);
    // Value columns kept: columns 1..Width() have extremes, the others none.
    int Width() const { return width_; }

    // Adds the next record (records arrive in index order).
    void Add(const Data& record) {
        Append(record);
        Publish();
    }
    // The same for a run of records: Append each, then Publish once. Until Publish, the blocks
    // still being filled are kept aside (contiguous, so an append is a few compares a column)
    // and their entries in the arrays are out of date; complete blocks are always in place.
    void Append(const Data& record);
    // The same for a record given as its time and the values of columns 1..count (count at most
    // Width(); the columns after them hold +0).
    void Append(std::int64_t time, const double* values, std::size_t count);
    void Publish();
    // Builds everything again from `count` records; `append(j)` appends record j.
    template <typename AppendRecord>
    void Rebuild(std::size_t count, AppendRecord append) {
        Clear();
        for (std::size_t j = 0; j < count; ++j) append(j);
        Publish();
    }
    void Clear();

    // Records added.
    std::size_t Count() const { return count_; }
    // Blocks of a level whose records are all in.
    std::size_t CompleteBlocks(int level) const {
        return count_ / kEnvelopeBlock[static_cast<std::size_t>(level)];
    }
    // A column's extremes per block of a level (index: the block); column at most Width(). Both are NaN for a
    // block holding a value of the column that is not finite (such a block is drawn record by record).
    const double* Minimum(int level, int column) const {
        return levels_[static_cast<std::size_t>(level)].minimum[static_cast<std::size_t>(column)].data();
    }
    const double* Maximum(int level, int column) const {
        return levels_[static_cast<std::size_t>(level)].maximum[static_cast<std::size_t>(column)].data();
    }
    // Memory the envelopes take.
    std::size_t Bytes() const;

private:
    struct Level {
        std::array<std::vector<double>, kEnvelopeColumns> minimum;
        std::array<std::vector<double>, kEnvelopeColumns> maximum;
    };
    using Column = std::array<double, kEnvelopeColumns>;
    // Writes a level's block being filled (its last entry) from lo / hi.
    void WriteBack(std::size_t level, const Column& lo, const Column& hi);
    // Starts the level 0 block with the record whose slots are v, after closing the blocks that
    // ended before it.
    void Open(const Column& v);
    void Widen(Column& lo, Column& hi, const Column& xlo, const Column& xhi) const;
    std::array<Level, kEnvelopeLevels> levels_;
    // Only the smallest level follows every record; a larger level takes the extremes of each
    // smaller block as it completes (the extreme of extremes is the extreme), so a record costs
    // one compare a column instead of one a column and level.
    // Kept by slot (values, then the time). Level 0: the extremes of the records of its block
    // being filled. Level l > 0: of the level
    // l - 1 blocks completed inside its block being filled (`folded_[l]` false: none yet).
    std::array<Column, kEnvelopeLevels> blockLo_{};
    std::array<Column, kEnvelopeLevels> blockHi_{};
    std::array<bool, kEnvelopeLevels> folded_{};
    // The first value slot from which every record of the level 0 block being filled holds +0.
    std::size_t zeroFrom_ = 0;
    std::size_t count_ = 0;
    int width_ = kMaxVariables;
    // Value slots widened together: the width rounded up to pairs.
    std::size_t pairs_ = kMaxVariables;
};

}  // namespace Graph
