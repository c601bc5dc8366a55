/*
 * Turns stored configuration into chart objects. Packed RGB values become QColors. Configured
 * tracks are created with their ranges, auto range, ruler counts and grid pens, and each curve
 * name is listed in a track. One curve's settings are copied onto a series.
 */
#include "chart/gui/ConfiguredChart.h"

#include <algorithm>

#include "chart/gui/Graph.h"
#include "chart/gui/Series.h"
#include "chart/gui/Track.h"

namespace Graph {

// Red comes from bits 16–23, green from bits 8–15 and blue from bits 0–7, and higher bits are
// ignored; for example, 0x12FF8000 gives (255, 128, 0).
QColor ToQColor(Rgb c) {
    return QColor(static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>(c & 0xFF));
}

void AddConfiguredTracks(CGraph& chart, int trackCount, const std::array<TrackSettings, kMaxTracks>& tracks,
                         const CurveSettingsMap& curves) {
    // A count of 0 or less still makes one track, and a count above kMaxTracks is capped.
    const int count = std::clamp(trackCount, 1, kMaxTracks);
    for (int i = 0; i < count; ++i) {
        const TrackSettings& ts = tracks[static_cast<std::size_t>(i)];
        CTrack* t = chart.AddTrack(ts.min, ts.max);
        // AddTrack returns null once the chart is full, and the remaining configured tracks are
        // then skipped.
        if (!t) break;
        t->axis->autoRange = ts.autoArrange;
        // The ruler counts are set only when the axis has a ruler.
        if (t->axis->ruler) {
            t->axis->ruler->majorCount = ts.major.count;
            t->axis->ruler->minorCount = ts.minor.count;
        }
        t->SetGridPens(ToQColor(ts.major.color), ts.major.thickness, ToQColor(ts.minor.color),
                       ts.minor.thickness);
    }
    for (const auto& [name, cs] : curves) {
        // The clamp uses the tracks actually created: on a two-track chart, a curve configured for
        // track 5 goes to track 1 and a negative track goes to track 0.
        const int t = std::clamp(cs.track, 0, chart.TrackCount() - 1);
        chart.Track(t)->variableNames.push_back(name);
    }
}

void ApplyCurveSettings(CSeries& s, const CurveSettings& cs) {
    // notify is off while the setters run; afterwards it is set to true whatever it was before.
    s.notify = false;
    s.width = cs.thickness;
    s.SetColor(ToQColor(cs.color));
    s.SetOverlayColor(ToQColor(cs.overlayColor));
    s.SetOverlayWidth(cs.overlayThickness);
    s.valueOffset = cs.offset;
    s.SetVisible(cs.visible);
    s.precision = cs.precision;
    s.digitalVisible = cs.digitalVisible;
    s.canBeZeroed = cs.canBeZeroed;
    s.canBeZeroedWithPressure = cs.canBeZeroedWithPressure;
    s.SetMarker(cs.marker);
    // The pen is rebuilt once, after the width, colour and marker are all set.
    s.RebuildPen();
    s.notify = true;
}

}  // namespace Graph
