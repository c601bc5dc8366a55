#pragma once
// What the configuration says about a chart, applied to the chart control: the tracks with their
// ranges, rulers and grid pens, which variables each track lists, and a curve's look. The main view
// and the page chart build their charts with these, so a page looks like the screen.
#include <QColor>
#include <array>

#include "app/ConfigSections.h"
#include "app/CurveSettings.h"

namespace Graph {

class CGraph;
class CSeries;

QColor ToQColor(Rgb c);

// Adds trackCount tracks (1 to kMaxTracks) as configured and lists each curve's name in its track
// (a track number out of range takes the nearest track).
void AddConfiguredTracks(CGraph& chart, int trackCount, const std::array<TrackSettings, kMaxTracks>& tracks,
                         const CurveSettingsMap& curves);

// The curve's look and read-out settings; the series' listeners are not told of the change.
void ApplyCurveSettings(CSeries& s, const CurveSettings& cs);

}  // namespace Graph
