/*
 * Reads an overlay job header and gives the chart one dashed overlay series for each variable
 * position it does not cover yet, then asks for a full repaint. Curve settings are looked up by
 * variable name, and defaults are made for names not yet known. The sink calls this on the
 * loader's thread for each header, then lets the base class handle the header. It gathers the
 * defaults it made under its mutex so that CreatedDefaults can hand them back. Target sends the
 * base class's records to the graph's bunch B.
 */
#include "chart/gui/OverlaySeries.h"

#include <algorithm>

#include "chart/gui/Graph.h"

namespace Graph {

namespace {

QColor ToColor(Rgb rgb) {
    // The value is packed as 0xRRGGBB. For example, 0x336699 gives (0x33, 0x66, 0x99); bits above
    // the low 24 are ignored.
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

}  // namespace

void ApplyOverlayHeader(CGraph& graph, const JobHeader& header, CurveSettingsMap& curves,
                        CurveSettingsMap* created) {
    // Capped at kMaxVariables so that names[pos] and units[pos] stay in range. A zero or negative
    // varCount gives no iterations.
    const int n = std::min(header.varCount, kMaxVariables);
    for (int k = 0; k < n; ++k) {
        const auto pos = static_cast<std::size_t>(k);
        const std::string name = header.names[pos].str();
        auto it = curves.find(name);
        if (it == curves.end()) {
            CurveSettings cs;
            cs.name = name;
            cs.color = DefaultPenColor(pos);
            cs.overlayColor = DefaultOverlayColor(pos);
            cs.visible = true;
            // Every default variable past the fourth goes to track 3.
            cs.track = std::min(k, 3);
            cs.thickness = 1;
            cs.overlayThickness = 1;
            cs.marker = -1;
            it = curves.emplace(name, cs).first;
            // Only names that had no settings reach `created`; known names are never added to it.
            if (created) created->emplace(name, cs);
        }
        const CurveSettings& cs = it->second;
        // Overlays are matched by position, not by name. If the chart already has more than k
        // overlays, position k is skipped, so a repeated header adds nothing and does not update
        // existing series.
        if (static_cast<int>(graph.Overlays().size()) > k) continue;
        auto s = std::make_unique<COverlaySeries>(&graph);
        // Set before the series is in the chart: SetOverlayColor would walk the chart's list.
        s->color = ToColor(cs.overlayColor);
        s->overlayColor = s->color;
        s->name = name;
        s->unit = header.units[pos].str();
        // A configured thickness of 0 or less is drawn 1 pixel wide.
        s->width = std::max(1, cs.overlayThickness);
        s->overlayWidth = s->width;
        s->visible = cs.visible;
        s->RebuildPen();
        // The dashed curve carries the live curve's configured marker, drawn at each overlay point.
        s->SetMarker(cs.marker);
        const int last = graph.TrackCount() - 1;
        // An out-of-range track falls back to the last one. For example, with 4 tracks, a track of
        // -1 or 4 becomes 3.
        const int fallback = cs.track < 0 || cs.track > last ? last : cs.track;
        graph.AddOverlaySeries(std::move(s), fallback);
    }
    // Requested even when no series was added.
    graph.RequestRepaint(PaintRequest::Full);
}

COverlayChartSink::COverlayChartSink(CGraph& graph, CurveSettingsMap curves)
    : graph_(graph), curves_(std::move(curves)) {}

void COverlayChartSink::OnOverlayHeader(const JobHeader& header) {
    CurveSettingsMap made;
    // Defaults are gathered in a local map so that m_ is not held while the graph is being
    // changed.
    ApplyOverlayHeader(graph_, header, curves_, &made);
    COverlayBunchSink::OnOverlayHeader(header);  // bunch B keeps the overlay's columns only
    std::lock_guard lock(m_);
    // insert keeps an entry already stored under the same name.
    created_.insert(made.begin(), made.end());
}

CSeriesBunch* COverlayChartSink::Target() {
    return graph_.BunchB();
}

CurveSettingsMap COverlayChartSink::CreatedDefaults() const {
    // Returns a copy so that the caller does not read created_ while the loader thread merges into
    // it.
    std::lock_guard lock(m_);
    return created_;
}

}  // namespace Graph
