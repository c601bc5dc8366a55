#pragma once
// The 1-pixel lines of the Advanced Graph's curves, in whole pixels: the line itself, and the rows
// it sets in either column when it joins one pixel column to the next, so that a curve's column
// can be set as one run of pixels with the same result as walking the line.
#include <algorithm>
#include <cstdlib>

namespace advgraph {

// Calls plot(x, y) for each pixel of the line from (x0, y0) to (x1, y1), both ends included
// (Bresenham).
template <class Plot>
void WalkLine(int x0, int y0, int x1, int y1, Plot&& plot) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int stepX = x0 < x1 ? 1 : -1, stepY = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        plot(x0, y0);
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += stepX;
        if (e2 <= dx) err += dx, y0 += stepY;
    }
}

// The rows WalkLine sets from (x, y0) to (x + 1, y1): from `firstLow` to `firstHigh` in column x,
// from `nextLow` to `nextHigh` in column x + 1 (the first half of the rows, rounded down, and the
// rest).
struct ColumnJoin {
    int firstLow, firstHigh, nextLow, nextHigh;
    friend bool operator==(const ColumnJoin&, const ColumnJoin&) = default;
};

inline ColumnJoin JoinNextColumn(int y0, int y1) {
    const int m = std::abs(y1 - y0), step = y1 < y0 ? -1 : 1;
    const int k = m > 0 ? (m - 1) / 2 : 0;  // rows after the first in column x
    const int firstEnd = y0 + step * k, nextStart = m > 0 ? firstEnd + step : y1;
    return {std::min(y0, firstEnd), std::max(y0, firstEnd), std::min(nextStart, y1), std::max(nextStart, y1)};
}

}  // namespace advgraph
