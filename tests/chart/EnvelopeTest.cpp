// The block envelopes of a data set: each block's extremes are those of its records, in the raw
// and the averaged store, after appending, a new average window and clearing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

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
            const BlockExtent& e = env.Block(level, b);
            for (int c = 0; c < kEnvelopeColumns; ++c) {
                double lo = std::numeric_limits<double>::infinity();
                double hi = -lo;
                for (std::size_t i = b * size; i < std::min(bunch.Count(), (b + 1) * size); ++i) {
                    lo = std::min(lo, bunch.Value(i, c, averaged));
                    hi = std::max(hi, bunch.Value(i, c, averaged));
                }
                ASSERT_EQ(e.minimum[static_cast<std::size_t>(c)], lo) << "level " << level << " block " << b;
                ASSERT_EQ(e.maximum[static_cast<std::size_t>(c)], hi) << "level " << level << " block " << b;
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

TEST(BlockEnvelopes, ABlockWithAValueThatIsNotFiniteIsMarked) {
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
    EXPECT_TRUE(env.Block(0, 0).finite);
    EXPECT_FALSE(env.Block(0, 1).finite);
    EXPECT_TRUE(env.Block(0, 2).finite);
    EXPECT_FALSE(env.Block(1, 0).finite);
}

}  // namespace
}  // namespace Graph
