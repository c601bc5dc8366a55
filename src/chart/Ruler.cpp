/*
 * Formats tick labels, measures how much room a ruler needs, and lays out tick positions along its
 * axis. CRuler keeps the counts, lengths and measured sizes. CVertRuler and CHorizRuler set their
 * tick lengths from the resolution in MeasureFor, then call the shared Measure, which reads the
 * axis range and flags. Ticks spaces TickCount() values evenly over the axis range, aligns them to
 * axis.homeMin, and marks every (minorCount + 1)-th tick as major.
 */
#include "chart/Ruler.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "chart/Axis.h"
#include "chart/SeriesBunch.h"

namespace Graph {

std::string FormatTickLabel(double value, bool timeOfDay) {
    char text[64];
    if (timeOfDay) {
        // TruncateToInt64 turns NaN into 0 and clamps huge values, so the conversion to time_t is
        // always defined.
        const auto t = static_cast<std::time_t>(TruncateToInt64(value));
        std::tm tm{};
        if (!localtime_r(&t, &tm)) return "00:00:00";
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
        return text;
    }
    // Always with a decimal point, whatever the user's locale.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    // Fixed notation of a magnitude near 1e300 needs more than the 64 characters of the buffer.
    // to_chars then fails, and the label falls back to a sign-based infinity text.
    if (result.ec != std::errc()) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    return std::string(text, result.ptr);
}

CRuler::CRuler(CAxis* axis) : axis_(axis) {}

CRuler::CRuler(const CRuler& other, CAxis* axis) : CRuler(other) {
    axis_ = axis;
    // The copy is marked dirty so it is measured again for its new axis.
    dirty = true;
}

CRuler::~CRuler() = default;

std::unique_ptr<CRuler> CRuler::Clone(CAxis* axis) const {
    return std::unique_ptr<CRuler>(new CRuler(*this, axis));
}

int CRuler::TickCount() const {
    // A majorCount of 0 gives a negative count (0 - minorCount), which Ticks treats as no ticks at
    // all.
    return majorCount + (majorCount - 1) * minorCount;
}

void CRuler::MeasureFor(const Resolution& resolution, const ITextMeasure& text, bool timeLabels) {
    Measure(resolution, text, timeLabels);
}

void CRuler::Measure(const Resolution& resolution, const ITextMeasure& text, bool timeLabels) {
    const CAxis& axis = *axis_;
    const bool vertical = axis.kind == kVerticalAxis;
    const std::string maxText = FormatTickLabel(axis.max, vertical && timeLabels);
    const std::string minText = FormatTickLabel(axis.min, vertical && timeLabels);
    const Size maxSize = text.TextExtent(FontRole::Label, maxText);
    const Size minSize = text.TextExtent(FontRole::Label, minText);
    const int labelWidth = std::max(maxSize.width, minSize.width);
    const int labelHeight = std::max(maxSize.height, minSize.height);
    if (vertical) {
        // The gap is 0.02 inch in pixels, truncated: at 96 dpi, 1.92 becomes 1.
        gap = static_cast<int>(0.02 * resolution.dpiX);
        // Example at 96 dpi with labels shown and a 50-pixel label: 7.68 + 4.8 + 50 = 62.48,
        // truncated to 62. With ticks hidden the ruler is 1 pixel wide.
        width = !axis.ticksShown ? 1
                                 : static_cast<int>(std::fabs(majorLength) +
                                                    (axis.labelsShown ? minorLength + labelWidth : 0.0));
        // Labels are centred on the end ticks.
        overhangBefore = overhangAfter = axis.labelsShown ? labelHeight / 2 : 0;
    } else {
        gap = static_cast<int>(0.02 * resolution.dpiY);
        // The height is the gap plus, when labels are shown, the taller of the two end labels;
        // with ticks hidden it is 1 pixel.
        height = !axis.ticksShown ? 1 : gap + (axis.labelsShown ? labelHeight : 0);
        // The first label starts 8 pixels left of its tick and the last ends 10 pixels right of
        // its tick when they are longer than one character.
        overhangBefore = axis.labelsShown && minText.size() > 1 ? 8 : 0;
        overhangAfter = axis.labelsShown && maxText.size() > 1 ? 10 : 0;
    }
    dirty = false;
}

int CRuler::Ticks(Tick* out, int capacity) const {
    const CAxis& axis = *axis_;
    const int n = TickCount();
    if (n <= 0 || capacity <= 0) return 0;
    // n ticks span n - 1 intervals; the max with 1 avoids dividing by zero when there is a single
    // tick.
    double step = (axis.max - axis.min) / std::max(n - 1, 1);
    // An empty or non-finite range would give a step of 0 or NaN, so a step of 1 keeps the values
    // moving.
    if (step == 0 || !std::isfinite(step)) step = 1;
    // Example: with homeMin 0, min 7 and step 5, fmod gives 2, so t0 is 9.
    const double t0 = axis.min + std::fmod(axis.min - axis.homeMin, step);
    const int cycle = std::max(minorCount, 0) + 1;
    const double divisions = std::floor((axis.min - axis.homeMin) / step);
    // The phase is the first tick's place in the major/minor cycle. Example: floor(7 / 5) = 1 with
    // cycle 5 gives phase 1, so the first tick is minor and the fifth one is major.
    int phase = std::isfinite(divisions) ? static_cast<int>(std::fmod(divisions, cycle)) : 0;
    if (phase < 0) phase += cycle;
    const std::int64_t limit = TruncateToInt64(axis.max);
    int count = 0;
    for (int k = 0; k < n && count < capacity; ++k) {
        const double value = t0 + k * step;
        // The loop stops at the first tick whose integer part passes the integer part of axis.max.
        if (TruncateToInt64(value) > limit) break;
        out[count++] = Tick{axis.ValueToPixel(value), value, phase == 0};
        phase = (phase + 1) % cycle;
    }
    return count;
}

std::vector<Tick> CRuler::Ticks() const {
    std::vector<Tick> ticks(static_cast<std::size_t>(std::max(TickCount(), 0)));
    // The vector is sized for every tick, then shrunk to the number actually written.
    ticks.resize(static_cast<std::size_t>(Ticks(ticks.data(), static_cast<int>(ticks.size()))));
    return ticks;
}

std::unique_ptr<CRuler> CVertRuler::Clone(CAxis* axis) const {
    return std::unique_ptr<CRuler>(new CVertRuler(*this, axis));
}

void CVertRuler::MeasureFor(const Resolution& resolution, const ITextMeasure& text, bool timeLabels) {
    // The vertical ruler takes its lengths from dpiY. The horizontal ruler uses negative lengths
    // from dpiX; only the vertical width applies fabs.
    majorLength = 0.08 * resolution.dpiY;
    minorLength = 0.05 * resolution.dpiY;
    Measure(resolution, text, timeLabels);
}

CHorizRuler::CHorizRuler(CAxis* axis) : CRuler(axis) {
    majorCount = 4;
    minorCount = 2;
}

std::unique_ptr<CRuler> CHorizRuler::Clone(CAxis* axis) const {
    return std::unique_ptr<CRuler>(new CHorizRuler(*this, axis));
}

void CHorizRuler::MeasureFor(const Resolution& resolution, const ITextMeasure& text, bool timeLabels) {
    majorLength = -0.08 * resolution.dpiX;
    minorLength = -0.05 * resolution.dpiX;
    Measure(resolution, text, timeLabels);
}

}  // namespace Graph
