#pragma once
// The chart's track layout as a pure function of the window size, the resolution and the
// measured heights of titles and rulers: the plot rectangle, the track columns around the
// vertical axis, the data rectangles where curves are drawn and the vertical-axis strip.
#include <array>
#include <optional>

#include "chart/Axis.h"
#include "chart/Geometry.h"
#include "chart/Ruler.h"

namespace Graph {

inline constexpr int kMaxTracks = 4;

struct LayoutInput {
    Rect client;            // the window's client area as the chart keeps it (1, 1, cx - 1, cy - 1)
    Resolution resolution;  // of the device laid out for
    int trackCount = 0;     // 0 is laid out as 4
    int titleHeight = 0;    // height of "Wellhead" in the title font
    std::array<int, kMaxTracks> rulerHeight{};  // measured height of each track's value ruler
};

struct ChartLayout {
    Rect plot;
    int tracks = 0;        // tracks laid out (trackCount, or 4)
    int mid = 0;           // the track left of the vertical axis (-1 with a single track)
    int trackWidth = 0;    // width of every column
    int legendHeight = 0;  // title and ruler under each data rectangle, the largest over tracks
    std::array<Rect, kMaxTracks> column{};  // whole column of each track, legend included
    std::array<Rect, kMaxTracks> data{};    // where each track's curves are drawn
    Rect verticalAxis;
};

ChartLayout ComputeLayout(const LayoutInput& in);

// Where a click (or the cursor) lies on the plot.
struct PlotHit {
    double time = 0;  // the vertical axis' value at the point
    int track = -1;   // the first track whose column holds the point, or -1
};
// None when x lies outside the plot rectangle's left and right edges or y outside the vertical
// axis' rectangle's top and bottom (both edges count as inside).
std::optional<PlotHit> PlotHitTest(const ChartLayout& layout, const CAxis& vertical, int x, int y);

// Height of the title text the layout reserves under each track.
int TitleHeight(const ITextMeasure& text);

}  // namespace Graph
