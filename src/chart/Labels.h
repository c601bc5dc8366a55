#pragma once
// Where the chart's axis labels go: the time (or depth) labels of the vertical axis, which skip a
// label that would overlap the previous one, and the value labels under a track (first, last and
// zero). Pure arithmetic over the ticks and the measured text; the control draws the boxes.
#include <string>
#include <vector>

#include "chart/Axis.h"
#include "chart/Geometry.h"
#include "chart/Ruler.h"

namespace Graph {

enum class LabelAlign { Left, Right, Centre };

struct LabelBox {
    Rect box;
    std::string text;
    LabelAlign align = LabelAlign::Centre;
};

// The vertical axis' labels in its rectangle: each box spans the rectangle's width and is centred
// on its tick (moved to start or end at the tick at the rectangle's top or bottom edge); a label
// whose box overlaps the last one drawn is skipped. textHeight: the height of "5000".
std::vector<LabelBox> VerticalAxisLabels(const CAxis& vertical, bool timeMode, int textHeight);

// Whether a tick lies within 0.1 of zero; when none does the grid draws its own zero line.
bool HasZeroTick(const std::vector<Tick>& ticks);

// The value labels under a track's data rectangle: the first tick's label left-aligned at its
// tick (8 pixels further left when longer than one character), the last one's right-aligned at
// its tick (10 pixels further right when longer than one character, but not beyond the data
// rectangle), and the zero label (at the tick within 0.1 of zero, or at the extra zero line while
// 0 lies in the range), placed like the first and kept only when it overlaps neither end label.
std::vector<LabelBox> ValueLabels(const CAxis& valueAxis, const Rect& data, const ITextMeasure& text);

}  // namespace Graph
