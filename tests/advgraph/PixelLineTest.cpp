// A curve's column is set as one run of pixels only if the rows worked out for the line joining it
// to the next column are the rows the line itself sets: a row too few leaves a gap in the curve,
// one too many a spur.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "advgraph/PixelLine.h"

using advgraph::ColumnJoin;

namespace {

// The rows WalkLine sets in columns x and x + 1, as ColumnJoin gives them.
ColumnJoin WalkedRows(int y0, int y1) {
    constexpr int kX = 40;
    ColumnJoin rows{INT_MAX, INT_MIN, INT_MAX, INT_MIN};
    advgraph::WalkLine(kX, y0, kX + 1, y1, [&](int x, int y) {
        EXPECT_TRUE(x == kX || x == kX + 1) << "the line leaves its two columns";
        int& low = x == kX ? rows.firstLow : rows.nextLow;
        int& high = x == kX ? rows.firstHigh : rows.nextHigh;
        low = std::min(low, y);
        high = std::max(high, y);
    });
    return rows;
}

}  // namespace

TEST(PixelLine, TheRowsOfAJoinToTheNextColumnAreTheLinesOwn) {
    // Flat, one row apart, short and tall rises and falls (odd and even), from rows either side of
    // 0 (a line may start above the plot), and a drop across a whole plot's height.
    for (const int y0 : {-7, -1, 0, 1, 5, 200}) {
        for (int d = -130; d <= 130; ++d)
            EXPECT_EQ(advgraph::JoinNextColumn(y0, y0 + d), WalkedRows(y0, y0 + d)) << y0 << " to " << y0 + d;
        EXPECT_EQ(advgraph::JoinNextColumn(y0, y0 + 1999), WalkedRows(y0, y0 + 1999)) << y0;
        EXPECT_EQ(advgraph::JoinNextColumn(y0 + 1999, y0), WalkedRows(y0 + 1999, y0)) << y0;
    }
}
