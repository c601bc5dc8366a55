// The Advanced Graph window's value axes: ends and ticks on round numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "advgraph/NiceScale.h"

using advgraph::MakeNiceScale;

TEST(NiceScale, EndsAndTicksFallOnRoundSteps) {
    const struct {
        double low, high;
        double min, max, step;
        int ticks;
    } cases[] = {
        {-40.825, 857.325, -250, 1000, 250, 6},  // the padded range that used to give ticks at 816.5
        {0, 5000, 0, 5000, 1000, 6},
        {8.1, 9.7, 8, 10, 0.5, 5},
        {0, 1, 0, 1, 0.2, 6},
        {-3, -1, -3, -1, 0.5, 5},
        {1234.5, 1234.5, 1100, 1400, 100, 4},  // one value: a tenth of it either side
        {0, 0, -1, 1, 0.5, 5},
        {0.001, 0.0049, 0.001, 0.005, 0.001, 5},
    };
    for (const auto& c : cases) {
        const advgraph::NiceScale s = MakeNiceScale(c.low, c.high);
        SCOPED_TRACE(std::to_string(c.low) + " .. " + std::to_string(c.high));
        EXPECT_NEAR(s.min, c.min, 1e-9);
        EXPECT_NEAR(s.max, c.max, 1e-9);
        EXPECT_NEAR(s.step, c.step, 1e-12);
        EXPECT_EQ(s.ticks, c.ticks);
        EXPECT_LE(s.min, c.low);
        EXPECT_GE(s.max, c.high);
        EXPECT_LE(s.ticks, 6);
        EXPECT_NEAR(s.min + (s.ticks - 1) * s.step, s.max, 1e-9 * std::max(1.0, std::abs(s.max)));
    }
}

TEST(NiceScale, ValuesThatAreNotFiniteGiveTheUnitRange) {
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        const advgraph::NiceScale s = MakeNiceScale(bad, 1);
        EXPECT_EQ(s.min, 0);
        EXPECT_EQ(s.max, 1);
    }
}
