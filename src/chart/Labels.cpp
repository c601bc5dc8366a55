/*
 * Turns a ruler's ticks and measured text into label boxes with FormatTickLabel's text; the
 * control does the drawing. Overlap treats boxes as half-open, so two labels that only touch are
 * both kept.
 */
#include "chart/Labels.h"

#include <algorithm>
#include <cmath>

namespace Graph {

namespace {

bool Overlap(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

std::vector<LabelBox> VerticalAxisLabels(const CAxis& vertical, bool timeMode, int textHeight) {
    std::vector<LabelBox> labels;
    if (!vertical.ruler) return labels;
    const Rect& r = vertical.rect;
    for (const Tick& tick : vertical.ruler->Ticks()) {
        // The box is centred on the tick: a tick at 100 with textHeight 14 gives top 93 and bottom
        // 107. Near the top edge it starts at the tick instead, so a tick at 5 in a rectangle with
        // top 0 gives 5 to 19.
        Rect box{r.left, tick.pixel - textHeight / 2, r.right, 0};
        box.bottom = box.top + textHeight;
        if (box.top < r.top) {
            box.top = tick.pixel;
            box.bottom = tick.pixel + textHeight;
        } else if (box.bottom > r.bottom) {
            box.bottom = tick.pixel;
            box.top = tick.pixel - textHeight;
        }
        // A label is tested only against the last one kept, so after a skip the next label is
        // compared with the label before the skipped one.
        if (!labels.empty() && Overlap(box, labels.back().box)) continue;
        labels.push_back({box, FormatTickLabel(tick.value, timeMode), LabelAlign::Centre});
    }
    return labels;
}

bool HasZeroTick(const std::vector<Tick>& ticks) {
    return std::any_of(ticks.begin(), ticks.end(), [](const Tick& t) { return std::fabs(t.value) <= 0.1; });
}

std::vector<LabelBox> ValueLabels(const CAxis& valueAxis, const Rect& data, const ITextMeasure& text) {
    std::vector<LabelBox> labels;
    if (!valueAxis.ruler) return labels;
    const std::vector<Tick> ticks = valueAxis.ruler->Ticks();
    if (ticks.empty()) return labels;
    // Value labels start 3 pixels below the data rectangle and are twice the measured text height
    // tall.
    const int top = data.bottom + 3;

    // Left-aligned at x, 8 pixels further left when longer than one character.
    auto fromTick = [&](int x, std::string label, LabelAlign align) {
        const Size size = text.TextExtent(FontRole::Label, label);
        const int left = x - (label.size() > 1 ? 8 : 0);
        return LabelBox{{left, top, left + size.width, top + 2 * size.height}, std::move(label), align};
    };

    const LabelBox first =
        fromTick(ticks.front().pixel, FormatTickLabel(ticks.front().value, false), LabelAlign::Left);
    labels.push_back(first);

    std::string lastText = FormatTickLabel(ticks.back().value, false);
    const Size lastSize = text.TextExtent(FontRole::Label, lastText);
    // Worked example: a last tick at 400 labelled "100" gives a right edge of 410, and that edge
    // is cut back to data.right when it lies further out.
    const int right = std::min(ticks.back().pixel + (lastText.size() > 1 ? 10 : 0), data.right);
    const LabelBox last{{right - lastSize.width, top, right, top + 2 * lastSize.height},
                        std::move(lastText),
                        LabelAlign::Right};
    // With a single tick, first and last would be the same label, so last is added only when there
    // are two or more. For the same reason the zero test below ignores last in that case.
    if (ticks.size() > 1) labels.push_back(last);

    const auto zeroTick =
        std::find_if(ticks.begin(), ticks.end(), [](const Tick& t) { return std::fabs(t.value) <= 0.1; });
    std::optional<LabelBox> zero;
    // This uses the same 0.1 tolerance as HasZeroTick. When no tick is near zero but the axis
    // range holds 0, the label "0.0" goes at 0's own pixel.
    if (zeroTick != ticks.end())
        zero = fromTick(zeroTick->pixel, FormatTickLabel(zeroTick->value, false), LabelAlign::Centre);
    else if (valueAxis.min <= 0 && 0 <= valueAxis.max)
        zero = fromTick(valueAxis.ValueToPixel(0), "0.0", LabelAlign::Centre);
    if (zero && !Overlap(zero->box, first.box) && !(ticks.size() > 1 && Overlap(zero->box, last.box)))
        labels.push_back(*zero);
    return labels;
}

}  // namespace Graph
