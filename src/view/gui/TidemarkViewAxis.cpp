// CTidemarkView: the "Axis" and "Overlay File" pages of "Chart Options" — their values taken from
// the chart, and what changed on them applied to the chart, the read-outs and the configuration.
#include <ctime>

#include "app/Config.h"
#include "chart/gui/Series.h"
#include "chart/gui/Track.h"
#include "view/AxisOptions.h"
#include "view/gui/AxisPage.h"
#include "view/gui/DigitalDisplay.h"
#include "view/gui/DigitalDisplayPanel.h"
#include "view/gui/TidemarkView.h"

namespace {

// Packs a QColor as 0xRRGGBB: red in bits 16 to 23, green in 8 to 15, blue in 0 to 7, with alpha
// dropped. For example, (255, 128, 0) gives 0xFF8000.
Rgb RgbOf(const QColor& c) {
    return (static_cast<Rgb>(c.red()) << 16) | (static_cast<Rgb>(c.green()) << 8) |
           static_cast<Rgb>(c.blue());
}

// Builds a curve-settings entry from the series' current state. ApplyAxisPage uses it only when
// the curve map has no entry for that name. A series without a track is recorded as track 0.
CurveSettings SettingsOf(const Graph::CSeries& s) {
    CurveSettings cs;
    cs.name = s.name;
    cs.color = RgbOf(s.color);
    cs.overlayColor = RgbOf(s.overlayColor);
    cs.track = s.track ? s.track->index : 0;
    cs.thickness = s.width;
    cs.overlayThickness = s.overlayWidth;
    cs.offset = s.valueOffset;
    cs.visible = s.visible;
    cs.digitalVisible = s.digitalVisible;
    cs.canBeZeroed = s.canBeZeroed;
    cs.canBeZeroedWithPressure = s.canBeZeroedWithPressure;
    cs.precision = s.precision;
    return cs;
}

// The overlay series drawn for the same variable in the series' track.
std::vector<Graph::CSeries*> OverlaysOf(const Graph::CSeries& s) {
    // Overlays are matched only by variable name, and only within the series' own track. A series
    // without a track has none.
    std::vector<Graph::CSeries*> found;
    if (!s.track) return found;
    for (Graph::CSeries* o : s.track->overlays)
        if (o->name == s.name) found.push_back(o);
    return found;
}

}  // namespace

// Takes one header copy and returns its first varCount names. varCount is clamped to
// 0..kMaxVariables, so a negative or oversized count cannot index past the names array.
std::vector<std::string> CTidemarkView::HeaderNames() const {
    const JobHeader h = app_.CurrentJobHeader();
    std::vector<std::string> names;
    for (int i = 0; i < std::clamp(h.varCount, 0, kMaxVariables); ++i)
        names.push_back(h.names[static_cast<std::size_t>(i)].str());
    return names;
}

// Collects the Axis page's opening values from the chart. Without a chart or a vertical axis, it
// returns default-constructed values.
AxisPageValues CTidemarkView::AxisPageFromChart() const {
    AxisPageValues v;
    if (!graph_ || !graph_->VerticalAxis()) return v;
    const Graph::CAxis& axis = *graph_->VerticalAxis();
    v.timeMode = graph_->TimeMode();
    v.autoRange = graph_->Following();
    v.verticalTicks = axis.TickCount();
    // Finds the record at the axis's lower end, so the page can show its counterpart. In time
    // mode, that is the record's first value, and only if it has one. In depth mode, it is the
    // record's time.
    const auto found = graph_->FindRecordAtTime(static_cast<std::int64_t>(axis.min));
    if (v.timeMode) {
        std::optional<double> first;
        if (found && found->first.count > 0) first = found->first.values[0];
        v.pairs = view::OpeningTimeMode(axis.min, axis.max, first);
    } else {
        std::optional<std::int64_t> time;
        if (found) time = found->first.time;
        v.pairs = view::OpeningDepthMode(axis.min, axis.max, time);
    }
    const WellboreSettings& wellbore = app_.Wellbore();
    // The chart's own wellbore track wins. If the chart reports a negative index, the configured
    // 1-based track number becomes a 0-based index, for example trackNumber 3 gives index 2.
    const int wellboreTrack =
        graph_->WellboreTrack() >= 0 ? graph_->WellboreTrack() : wellbore.trackNumber - 1;
    for (int i = 0; i < graph_->TrackCount(); ++i) {
        const Graph::CAxis& a = *graph_->Track(i)->axis;
        // The wellbore flag is set on one track at most. showWellbore is also true only when the
        // wellbore plot is visible.
        v.tracks.push_back({graph_->TrackAutoRange(i), a.min, a.max, a.TickCount(), i == wellboreTrack,
                            i == wellboreTrack && wellbore.visible});
    }
    for (int i = 0; i < graph_->SeriesCount(); ++i) {
        const Graph::CSeries& s = *graph_->SeriesAt(i);
        v.rows.push_back(
            {s.LegendName(), s.color, s.visible, s.valueOffset, s.width, s.track ? s.track->index : 0});
    }
    const KnownVariableNames& k = doc_.KnownVariables();
    v.known = {k.pressure, k.depth, k.totalRate, k.totalVolume, k.casingPressure};
    v.unitsShown = graph_->ShowUnitsInNames();
    return v;
}

// Compares the edited page with the values it opened with, section by section. Only the
// differences reach the chart, the document and the configuration. Without a chart or a vertical
// axis, nothing is applied.
void CTidemarkView::ApplyAxisPage(const AxisPageValues& opened, const AxisPageValues& edited) {
    if (!graph_ || !graph_->VerticalAxis()) return;
    Config& config = app_.Configuration();
    Graph::CAxis& vertical = *graph_->VerticalAxis();

    // The vertical axis.
    const double openedStart = edited.timeMode ? opened.pairs.timeStart : opened.pairs.depthStart;
    const double openedEnd = edited.timeMode ? opened.pairs.timeEnd : opened.pairs.depthEnd;
    // The opened start and end are read in the edited mode's units. A mode switch that keeps the
    // same numbers is still caught by the timeMode test.
    if (edited.timeMode != opened.timeMode || edited.autoRange != opened.autoRange ||
        edited.Start() != openedStart || edited.End() != openedEnd) {
        graph_->SetFollowing(edited.autoRange);
        if (edited.timeMode) {
            std::optional<std::int64_t> axisMin, axisMax;
            // The axis's current min and max are passed as times only if the axis was already in
            // time mode. After a switch from depth they would be depths, so TimeRangeFromPage gets
            // none and works from the page values and the current time.
            if (opened.timeMode) {
                axisMin = static_cast<std::int64_t>(vertical.min);
                axisMax = static_cast<std::int64_t>(vertical.max);
            }
            const view::TimeRange r =
                view::TimeRangeFromPage(edited.Start(), edited.End(), axisMin, axisMax, std::time(nullptr));
            graph_->SetTimeMode(true, static_cast<double>(r.start), static_cast<double>(r.end));
        } else {
            graph_->SetTimeMode(false, edited.Start(), edited.End());
        }
        timeMode_ = edited.timeMode;
        const JobHeader h = HeaderCopy();
        // The label is "Time" in time mode. Otherwise it is the header's first variable name, or
        // "Depth (ft)" when the header has no variables.
        vertical.label = timeMode_ ? "Time" : (h.varCount > 0 ? h.names[0].str() : "Depth (ft)");
        view::WriteVerticalAxis(config, {edited.timeMode, edited.autoRange, edited.Start(), edited.End()});
        YAxisSettings y;
        y.timeBased = edited.timeMode;
        y.autoRange = edited.autoRange;
        y.minText = edited.timeMode ? view::MinutesText(edited.Start()) : view::DepthText(edited.Start());
        y.maxText = edited.timeMode ? view::MinutesText(edited.End()) : view::DepthText(edited.End());
        // In time mode, the page values (shown with MinutesText) are multiplied by 60 for the
        // document. For example, a start of 90 is stored as 5400. Depth values are stored
        // unchanged.
        y.min = edited.timeMode ? edited.Start() * 60 : edited.Start();
        y.max = edited.timeMode ? edited.End() * 60 : edited.End();
        doc_.SetYAxis(y);
    }

    // The tracks' value axes and the wellbore plot.
    const int tracks = std::min(graph_->TrackCount(), static_cast<int>(edited.tracks.size()));
    // Runs only over tracks present both in the chart and in the edited list. The opened list is
    // indexed with the same i.
    for (int i = 0; i < tracks; ++i) {
        const AxisTrackValues& e = edited.tracks[static_cast<std::size_t>(i)];
        const AxisTrackValues& o = opened.tracks[static_cast<std::size_t>(i)];
        // Unchanged tracks are skipped completely: no chart, document or configuration writes
        // happen for them.
        if (e == o) continue;
        Graph::CAxis& axis = *graph_->Track(i)->axis;
        axis.autoRange = e.autoRange;
        // A new range also becomes the axis's home range, marks the ruler and the axis for redraw,
        // and is reported to the chart. A change to autoRange alone skips all of this.
        if (e.min != o.min || e.max != o.max) {
            axis.SetRange(e.min, e.max);
            axis.homeMin = e.min;
            axis.homeMax = e.max;
            if (axis.ruler) axis.ruler->dirty = true;
            axis.needsRedraw = true;
            graph_->AxisChanged(axis);
        }
        // Configuration track numbers are 1-based, so chart track i is written as i + 1. The
        // wellbore display below follows the same rule.
        view::WriteTrackAxis(config, i + 1, e.min, e.max, e.autoRange);
        TrackSettings ts = doc_.Tracks()[static_cast<std::size_t>(i)];
        ts.min = e.min;
        ts.max = e.max;
        ts.autoArrange = e.autoRange;
        doc_.SetTrack(i, ts);
        // On the wellbore track, each non-null wellbore series takes the page's visibility. A
        // series is moved onto this track if it sits elsewhere or has no track.
        if (e.isWellboreTrack) {
            for (Graph::CNonConnectedSeries* s : wellbore_) {
                if (!s) continue;
                s->SetVisible(e.showWellbore);
                if (!s->track || s->track->index != i) graph_->MoveToTrack(s, i);
            }
            app_.SetWellboreDisplay(e.showWellbore, i + 1);
            view::WriteWellborePlot(config, e.showWellbore, i + 1);
        }
    }

    // The variable rows.
    CurveSettingsMap& curves = doc_.CurveSettings();
    // Rows are bounded by both the chart's series count and the edited list. Row i is taken to be
    // series i.
    const int rows = std::min(graph_->SeriesCount(), static_cast<int>(edited.rows.size()));
    for (int i = 0; i < rows; ++i) {
        Graph::CSeries& s = *graph_->SeriesAt(i);
        const AxisVariableValues& e = edited.rows[static_cast<std::size_t>(i)];
        const AxisVariableValues& o = opened.rows[static_cast<std::size_t>(i)];
        // try_emplace leaves an existing entry untouched. It creates an entry from the series'
        // current state only when the name is missing, so cs always refers to an entry in the map.
        CurveSettings& cs = curves.try_emplace(s.name, SettingsOf(s)).first->second;
        if (e.offset != o.offset) {
            s.valueOffset = e.offset;
            cs.offset = e.offset;
            // The read-out in the same column gets the new zero offset, and only repaints when its
            // offset actually differs.
            if (CDigitalDisplay* d = displays_ ? displays_->Display(i) : nullptr) {
                if (d->ZeroOffset() != e.offset) {
                    d->SetZeroOffset(e.offset);
                    d->update();
                }
            }
        }
        if (e.visible != o.visible) {
            s.SetVisible(e.visible);
            // Overlays of the same variable follow the main curve's visibility.
            for (Graph::CSeries* overlay : OverlaysOf(s)) overlay->SetVisible(e.visible);
            cs.visible = e.visible;
        }
        if (e.track != o.track) {
            // Overlays are collected before the move, because OverlaysOf searches the series'
            // current track. After the move they would no longer be found there.
            const std::vector<Graph::CSeries*> overlays = OverlaysOf(s);
            graph_->MoveToTrack(&s, e.track);
            for (Graph::CSeries* overlay : overlays) graph_->MoveToTrack(overlay, e.track);
            cs.track = e.track;
        }
        if (e.color != o.color) {
            s.SetColor(e.color);
            cs.color = RgbOf(e.color);
        }
        if (e.width != o.width) {
            s.width = e.width;
            // The pen is rebuilt after the width changes, so the curve is drawn with the new
            // width.
            s.RebuildPen();
            cs.thickness = e.width;
        }
    }

    // The known variables.
    KnownVariableNames k;
    // Unlike the sections above, the known variables are written to the document and the
    // configuration whether or not they changed.
    k.pressure = edited.known.pressure;
    k.depth = edited.known.depth;
    k.totalRate = edited.known.totalRate;
    k.totalVolume = edited.known.totalVolume;
    k.casingPressure = edited.known.casingPressure;
    doc_.SetKnownVariables(k);
    view::WriteKnownVariables(config, edited.known);
    if (edited.unitsShown != graph_->ShowUnitsInNames()) graph_->SetShowUnitsInNames(edited.unitsShown);
}

// Stores the overlay settings in the app, then writes and saves the configuration before updating
// the chart.
void CTidemarkView::ApplyOverlayPage(const OverlaySettings& overlay) {
    if (!graph_) return;
    const OverlaySettings before = app_.Overlay();
    app_.SetOverlay(overlay);
    WriteOverlaySettings(app_.Configuration(), overlay);
    app_.Configuration().SaveConfig();
    // The curves are re-timed only when the time lag changed and the chart has a second bunch.
    // Plotter B is reset when present.
    if (overlay.timeLag != before.timeLag && graph_->BunchB()) {
        // The same hook the loader uses; the dashed curves are drawn again at their new times.
        graph_->BunchB()->SetTimeLag(overlay.timeLag);
        if (graph_->PlotterB()) graph_->PlotterB()->Reset();
    }
    if (overlay.enabled) {
        // Enabling loads the overlay file once, if it is not loaded yet, and then shows it.
        // Disabling only hides the overlay.
        if (!overlayLoaded_) LoadOverlayIfPresent();
        if (!graph_->OverlayShown()) graph_->SetOverlayShown(true);
    } else if (graph_->OverlayShown()) {
        graph_->SetOverlayShown(false);
    }
}
