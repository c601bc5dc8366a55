// The block envelopes of a data set: each block's extremes are those of its records, in the raw
// and the averaged store, after appending, a new average window and clearing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "chart/BlockEnvelope.h"
#include "chart/SeriesBunch.h"

namespace Graph {
namespace {

void ExpectBlocksMatch(const CSeriesBunch& bunch, bool averaged) {
    const CBlockEnvelopes& env = bunch.Envelopes(averaged);
    ASSERT_EQ(env.Count(), bunch.Count());
    for (int level = 0; level < kEnvelopeLevels; ++level) {
        const std::size_t size = kEnvelopeBlock[static_cast<std::size_t>(level)];
        for (std::size_t b = 0; b * size < bunch.Count(); ++b) {
            for (int c = 0; c < kEnvelopeColumns; ++c) {
                double lo = std::numeric_limits<double>::infinity();
                double hi = -lo;
                for (std::size_t i = b * size; i < std::min(bunch.Count(), (b + 1) * size); ++i) {
                    lo = std::min(lo, bunch.Value(i, c, averaged));
                    hi = std::max(hi, bunch.Value(i, c, averaged));
                }
                ASSERT_EQ(env.Minimum(level, c)[b], lo) << "level " << level << " block " << b;
                ASSERT_EQ(env.Maximum(level, c)[b], hi) << "level " << level << " block " << b;
            }
        }
    }
}

TEST(BlockEnvelopes, FollowTheRecordsOfBothStores) {
    platform::Event stop(platform::Event::ResetMode::Manual, false);
    CSeriesBunch bunch(stop);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> value(-500, 500);
    for (int i = 0; i < 1000; ++i) {  // partial blocks at the end of both levels
        Data d;
        d.time = 1000 + i;
        d.count = 5;
        for (int k = 0; k < 5; ++k) d.values[static_cast<std::size_t>(k)] = value(random);
        ASSERT_GE(bunch.AppendRecord(d), 0);
    }
    ExpectBlocksMatch(bunch, false);
    ExpectBlocksMatch(bunch, true);
    ASSERT_TRUE(bunch.SetAverageWindow(20));
    ExpectBlocksMatch(bunch, true);
    ExpectBlocksMatch(bunch, false);
    ASSERT_TRUE(bunch.Clear());
    EXPECT_EQ(bunch.Envelopes(false).Count(), 0u);
    EXPECT_EQ(bunch.Envelopes(true).Count(), 0u);
}

TEST(BlockEnvelopes, ABlockWithAValueThatIsNotFiniteIsMarkedInThatColumnOnly) {
    platform::Event stop(platform::Event::ResetMode::Manual, false);
    CSeriesBunch bunch(stop);
    for (int i = 0; i < 40; ++i) {
        Data d;
        d.time = i;
        d.count = 1;
        d.values[0] = i == 20 ? std::nan("") : i;
        bunch.AppendRecord(d);
    }
    const CBlockEnvelopes& env = bunch.Envelopes(false);
    auto marked = [&](int level, int column, std::size_t block) {
        return std::isnan(env.Minimum(level, column)[block]) && std::isnan(env.Maximum(level, column)[block]);
    };
    EXPECT_FALSE(marked(0, 1, 0));
    EXPECT_TRUE(marked(0, 1, 1));
    EXPECT_FALSE(marked(0, 1, 2));
    EXPECT_TRUE(marked(1, 1, 0));
    // The other columns of the same blocks keep their extremes.
    EXPECT_FALSE(marked(0, 0, 1));
    EXPECT_EQ(env.Minimum(0, 0)[1], 16);
    EXPECT_EQ(env.Maximum(1, 0)[0], 39);
}

TEST(BlockEnvelopes, EveryBlockOfEveryLevelHoldsItsRecordsExtremesAsTheyArrive) {
    // Values that mostly stay inside a block's extremes, jumps out of them, and values that are not
    // finite, checked after every append against the records themselves (also the blocks still
    // being filled). Records also differ in their count, and some hold values beyond it (-0, a
    // leftover), which the envelopes take as they are stored.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    const double inf = std::numeric_limits<double>::infinity();
    CBlockEnvelopes env;
    std::vector<Data> records;
    for (int i = 0; i < 2100; ++i) {
        Data d;
        d.time = i;
        d.count = i % 50 == 7 ? 1 : i % 70 == 9 ? 5 : 3;
        d.values[0] = std::sin(i * 0.01) * 100;                        // smooth
        d.values[1] = unit(random) < 0.05 ? unit(random) * 1e6 : 5.0;  // rare jumps
        const double u = unit(random);
        d.values[2] = u < 0.004 ? std::nan("") : u < 0.008 ? -inf : u;  // rare non-finite values
        if (i % 40 == 13) d.values[3] = -0.0;
        if (i % 90 == 21 || i % 48 == 32) d.values[30] = -unit(random);  // also first in a block
        if (i % 130 == 77) d.values[31] = std::nan("");
        records.push_back(d);
        env.Add(d);
        if (i % 97 != 0 && i < 2090) continue;
        for (int level = 0; level < kEnvelopeLevels; ++level) {
            const std::size_t size = kEnvelopeBlock[static_cast<std::size_t>(level)];
            for (std::size_t b = 0; b * size < records.size(); ++b) {
                for (int c = 0; c < kEnvelopeColumns; ++c) {
                    double lo = inf, hi = -inf;
                    bool marked = false;
                    for (std::size_t j = b * size; j < std::min(records.size(), (b + 1) * size); ++j) {
                        const double x = ColumnValue(records[j], c);
                        if (!std::isfinite(x)) marked = true;
                        lo = std::min(lo, x);
                        hi = std::max(hi, x);
                    }
                    const double gotLo = env.Minimum(level, c)[b], gotHi = env.Maximum(level, c)[b];
                    if (marked) {
                        ASSERT_TRUE(std::isnan(gotLo) && std::isnan(gotHi))
                            << "record " << i << " level " << level << " block " << b << " column " << c;
                    } else {
                        // Bit for bit: a block of -0 values keeps -0.
                        ASSERT_EQ(std::signbit(gotLo), std::signbit(lo)) << "record " << i << " column " << c;
                        ASSERT_EQ(gotLo, lo) << "record " << i << " level " << level << " block " << b;
                        ASSERT_EQ(gotHi, hi) << "record " << i << " level " << level << " block " << b;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace Graph
