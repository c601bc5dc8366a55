/*
 * Lays out the chart in one pass. It sizes the track columns from the client width, then cuts
 * every data rectangle by the tallest legend, then places the vertical-axis strip between track
 * mid and the track after it. PlotHitTest maps a point back to an axis value and a column.
 */
#include "chart/Layout.h"

#include <algorithm>

namespace Graph {

ChartLayout ComputeLayout(const LayoutInput& in) {
    ChartLayout out;
    const int percent = ScalePercent(in.resolution.dpiX);
    auto scaled = [&](int n) { return Scaled(n, percent); };

    out.plot = in.client;
    // The top margin is a tenth of an inch and the right margin a fifth; both are taken from dpiY.
    out.plot.top += static_cast<int>(0.1 * in.resolution.dpiY);
    out.plot.right -= static_cast<int>(0.2 * in.resolution.dpiY);

    const int n = in.trackCount > 0 ? std::min(in.trackCount, kMaxTracks) : kMaxTracks;
    out.tracks = n;
    int w = scaled(n == 2 ? 120 : 190);
    // Worked example: at 96 dpi (percent 100) with 4 tracks and w 190, needed = 40 + 1 + 760 + 30
    // + 20 = 851. A client width of 1051 adds 200 / 4 = 50, giving w = 240. The remainder of the
    // integer division is left unused.
    const int needed = scaled(40) + 1 + n * w + scaled(10) * (n - 1) + 2 * scaled(10);
    const int clientWidth = in.client.Width();
    if (needed < clientWidth) w += (clientWidth - needed) / n;
    out.trackWidth = w;

    // The vertical axis lies right of track mid; a single track has it on its left.
    out.mid = n / 2 - 1;
    int x = out.plot.left + scaled(10);
    if (out.mid < 0) x += scaled(40);
    for (int i = 0; i < n; ++i) {
        Rect& c = out.column[static_cast<std::size_t>(i)];
        c = Rect{x, out.plot.top, x + w, out.plot.bottom - 16};
        x = c.right + scaled(10);
        if (i == out.mid) x += scaled(40);
    }

    int legend = 0;
    for (int i = 0; i < n; ++i) {
        Rect& d = out.data[static_cast<std::size_t>(i)];
        d = out.column[static_cast<std::size_t>(i)];
        d.left += 9;
        d.right -= 9;
        legend = std::max(legend, in.titleHeight + in.rulerHeight[static_cast<std::size_t>(i)]);
    }
    out.legendHeight = legend;
    for (int i = 0; i < n; ++i) {
        Rect& d = out.data[static_cast<std::size_t>(i)];
        // Every data rectangle loses the same legend height, so the curves of all tracks end at
        // one bottom line.
        d.bottom = d.top + out.column[static_cast<std::size_t>(i)].Height() - legend;
    }

    // mid + 1 is the track right of the axis; with a single track this is track 0. The axis strip
    // takes its top and bottom from that track's data rectangle.
    const Rect& right = out.data[static_cast<std::size_t>(out.mid + 1)];
    const int left =
        out.mid >= 0 ? out.data[static_cast<std::size_t>(out.mid)].right + 2 : out.plot.left + scaled(10) + 2;
    out.verticalAxis = Rect{left, right.top, right.left - 2, right.bottom};
    return out;
}

std::optional<PlotHit> PlotHitTest(const ChartLayout& layout, const CAxis& vertical, int x, int y) {
    if (x < layout.plot.left || x > layout.plot.right) return std::nullopt;
    if (y < vertical.rect.top || y > vertical.rect.bottom) return std::nullopt;
    PlotHit hit;
    hit.time = vertical.PixelToValue(y);
    // Columns are separated by gaps and the axis strip, so a point there still gets a time but
    // keeps track -1.
    for (int i = 0; i < layout.tracks; ++i) {
        if (layout.column[static_cast<std::size_t>(i)].Contains(x, y)) {
            hit.track = i;
            break;
        }
    }
    return hit;
}

int TitleHeight(const ITextMeasure& text) {
    return text.TextExtent(FontRole::Title, "Wellhead").height;
}

}  // namespace Graph
