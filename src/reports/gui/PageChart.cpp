/*
 * Builds and draws the off-screen chart behind the report pages. ReadChartConfiguration gathers
 * the configured axis, track, curve, average, custom-variable, wellbore and overlay settings.
 * BuildPageChart turns those settings and a recorded job into a print-mode CGraph: the configured
 * tracks, the wellbore markers, one series per header variable, every record in batches, the
 * comments and the overlay. FitPageRanges resets each track to its configured range and widens the
 * self-ranging ones by drawing the whole job. RenderPagePng then sets one vertical slice at a time
 * and encodes it, so all slices share the same track scales.
 */
#include "reports/gui/PageChart.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cmath>

#include "app/AppCore.h"
#include "chart/gui/ConfiguredChart.h"
#include "chart/gui/Graph.h"
#include "chart/gui/MarkerShapes.h"
#include "chart/gui/OverlaySeries.h"
#include "platform/SystemError.h"
#include "view/ViewRules.h"

namespace reports {

namespace {

// The track that takes a comment without a track of its own (the main view's rule).
constexpr int kDefaultCommentTrack = 3;
// Rounds of whole-job drawing that FitPageRanges allows: each round widens a track at least once,
// and a widening adds a tenth of the value, so a few dozen reach any value a job holds.
constexpr int kFitRounds = 200;

using Graph::ToQColor;

// The wellbore plot's look by component (as the main view draws it).
struct ComponentLook {
    int marker;
    QColor color;
};
// One look per wellbore component, indexed like config.wellboreDepths. AddWellbore makes one
// series per entry in this order, so the order must match the component order of the depth lists.
const std::array<ComponentLook, kWellboreComponentCount> kWellboreLooks = {{
    {Graph::kMarkerCollar, QColor(255, 0, 155)},
    {Graph::kMarkerCross, QColor(255, 0, 155)},
    {Graph::kMarkerSlidingSideDoor, QColor(255, 0, 0)},
    {Graph::kMarkerValve, QColor(255, 0, 155)},
    {Graph::kMarkerValve, QColor(255, 0, 0)},
    {Graph::kMarkerNipple, QColor(255, 0, 0)},
    {Graph::kMarkerNipple, QColor(0, 0, 0)},
    {Graph::kMarkerNipple, QColor(0, 255, 0)},
    {Graph::kMarkerRectangle, QColor(0, 0, 0)},
    {Graph::kMarkerSlidingSideDoor, QColor(255, 0, 155)},
    {Graph::kMarkerVenturi, QColor(0, 0, 0)},
}};

// The track number in the settings is 1-based and is clamped to the chart. For example,
// trackNumber 1 gives track 0, and 9 on a 4-track chart gives track 3. When the wellbore is not
// visible, the series are still made and filled but hidden.
void AddWellbore(Graph::CGraph& chart, const ChartConfiguration& config) {
    const int track = std::clamp(config.wellbore.trackNumber - 1, 0, chart.TrackCount() - 1);
    chart.Track(track)->variableNames.push_back("Wellbore");
    for (std::size_t i = 0; i < kWellboreLooks.size(); ++i) {
        auto s = std::make_unique<Graph::CNonConnectedSeries>(&chart, chart.VerticalAxis());
        s->SetColor(kWellboreLooks[i].color);
        s->SetMarker(kWellboreLooks[i].marker);
        if (!config.wellbore.visible) s->SetVisible(false);
        Graph::CNonConnectedSeries* raw = s.get();
        // If the chart refuses the series, that component's depths are skipped. raw is only used
        // after acceptance because ownership has moved into the chart.
        if (!chart.AddNonConnectedSeries(std::move(s))) continue;
        for (double d : config.wellboreDepths[i]) raw->Append(d, 0);
    }
}

// The series of the header's variables, each in its configured track with its curve settings (a
// variable without settings gets the defaults of its position), then the main view's balancing of
// empty tracks. Returns the curve settings with the defaults made.
CurveSettingsMap AddSeries(Graph::CGraph& chart, const JobHeader& h, CurveSettingsMap curves) {
    const int lastTrack = chart.TrackCount() - 1;
    std::vector<Graph::CSeries*> made;
    for (int j = 0; j < h.varCount; ++j) {
        const auto k = static_cast<std::size_t>(j);
        const std::string name = h.names[k].str();
        auto it = curves.find(name);
        // A variable with no stored settings goes to track j, capped at the last track (the 6th
        // variable on a 4-track chart goes to track 3), with pen and overlay colors taken from its
        // position. The default is stored, so the returned map includes it.
        if (it == curves.end()) {
            CurveSettings cs;
            cs.name = name;
            cs.track = std::min(j, lastTrack);
            cs.color = DefaultPenColor(k);
            cs.overlayColor = DefaultOverlayColor(k);
            it = curves.emplace(name, cs).first;
        }
        const int track = std::clamp(it->second.track, 0, lastTrack);
        // Keeps the name listed only in its own track: it is added there if missing and removed
        // from any other track that lists it, so a name is never shown in two tracks.
        for (int t = 0; t <= lastTrack; ++t) {
            auto& names = chart.Track(t)->variableNames;
            const bool listed = std::find(names.begin(), names.end(), name) != names.end();
            if (t == track && !listed) names.push_back(name);
            if (t != track && listed) names.erase(std::remove(names.begin(), names.end(), name), names.end());
        }
        auto s = std::make_unique<Graph::CSeries>(&chart);
        s->name = name;
        Graph::CSeries* raw = s.get();
        // A series the chart rejects gets no unit or settings and is left out of the balancing
        // below.
        if (!chart.AddSeries(std::move(s))) continue;
        raw->unit = h.units[k].str();
        Graph::ApplyCurveSettings(*raw, it->second);
        made.push_back(raw);
    }
    if (made.empty()) return curves;
    std::vector<int> trackOf;
    // A series without a track counts as track 0 for balancing.
    for (Graph::CSeries* s : made) trackOf.push_back(s->track ? s->track->index : 0);
    // Each pair is (index into made, destination track). The series and its name leave the old
    // track and are appended to the new one. The returned settings record the new track;
    // BuildPageChart later hands them to the overlay sink.
    for (const auto& [index, to] : view::BalanceTracks(trackOf, chart.TrackCount())) {
        Graph::CSeries* s = made[static_cast<std::size_t>(index)];
        Graph::CTrack* from = s->track;
        Graph::CTrack* target = chart.Track(to);
        if (!from || !target) continue;
        from->series.erase(std::remove(from->series.begin(), from->series.end(), s), from->series.end());
        from->variableNames.erase(
            std::remove(from->variableNames.begin(), from->variableNames.end(), s->name),
            from->variableNames.end());
        target->series.push_back(s);
        target->variableNames.push_back(s->name);
        s->track = target;
        if (auto it = curves.find(s->name); it != curves.end()) it->second.track = to;
    }
    return curves;
}

}  // namespace

// Problems are appended to the caller's text, not replaced. A missing wellbore file (ENOENT) is
// silent, while any other open failure is reported with the system error text. In both failure
// cases wellboreDepths keeps its empty default, and skipped-line notes from a successful read are
// also appended.
ChartConfiguration ReadChartConfiguration(AppCore& app, std::string& problems) {
    const Config& config = app.Configuration();
    ChartConfiguration c;
    c.yAxis = ReadYAxisSettings(config);
    c.trackCount = ReadTrackCount(config);
    c.tracks = ReadTrackSettings(config, app.Ui());
    c.curves = ReadCurveSettings(config);
    c.average = ReadAverageSettings(config);
    c.custom = view::ReadCustomVariables(config);
    c.wellbore = app.Wellbore();
    c.overlay = app.Overlay();
    if (!app.WellboreFile().empty()) {
        WellboreReadResult result;
        int error = 0;
        if (ReadWellboreFile(app.WellboreFile(), result, error)) {
            c.wellboreDepths = std::move(result.depths);
            const std::string skipped = WellboreSkippedMessage(app.WellboreFile(), result);
            if (!skipped.empty()) problems += skipped + "\n";
        } else if (error != ENOENT) {
            problems += "Could not open wellbore file '" + app.WellboreFile() +
                        "'. Detail Error: " + platform::SystemErrorText(error) + "\n";
        }
    }
    return c;
}

// min 100, max 130 gives 60 (the floor), while min 0, max 500 gives 500. A reversed range (max
// below min) also gives 60.
double ConfiguredPageSpan(const YAxisSettings& yAxis) {
    return std::max(60.0, yAxis.max - yAxis.min);
}

std::unique_ptr<Graph::CGraph> BuildPageChart(const ChartConfiguration& config, const PageJob& job,
                                              std::string& error) {
    auto chart = std::make_unique<Graph::CGraph>(nullptr, true);
    chart->setAttribute(Qt::WA_DontShowOnScreen);
    chart->resize(kPageWidth, kPageHeight);
    const bool timeMode = config.yAxis.timeBased;
    chart->SetShowUnitsInNames(config.average.unitsShown);
    Graph::CAxis* vertical = chart->CreateVerticalAxis();
    vertical->label = timeMode ? "Time" : "Depth (ft)";
    // The data sets must exist before tracks, series and records are added. Their failure is
    // reported before anything else is built.
    if (!chart->CreateBunches()) {
        error = "the chart's data sets could not be made";
        return nullptr;
    }
    Graph::AddConfiguredTracks(*chart, config.trackCount, config.tracks, config.curves);
    AddWellbore(*chart, config);
    const double span = ConfiguredPageSpan(config.yAxis);
    // In time mode the axis starts at 0, otherwise at the configured minimum, and covers span
    // either way. In depth mode, min 1000 and max 1030 give 1000..1060.
    chart->SetTimeMode(timeMode, timeMode ? 0 : config.yAxis.min, (timeMode ? 0 : config.yAxis.min) + span);
    chart->SetFollowing(false);

    // The header as the main view applies it: custom columns after the received ones.
    view::CustomVariables custom;
    custom.SetDefinitions(config.custom);
    // Custom columns are appended after the received ones. varCount is then clamped so that
    // indexing names and units stays in range.
    JobHeader h = custom.ApplyHeader(job.header);
    h.varCount = std::clamp(h.varCount, 0, kMaxVariables);
    if (!timeMode && h.varCount > 0) vertical->label = h.names[0].str();
    const CurveSettingsMap curves = AddSeries(*chart, h, config.curves);
    chart->SetPlotAveraged(config.average.enabled);
    chart->SetReadAveraged(config.average.displayAveraged);
    // Only windows of 1 to 99 points are applied; any other value leaves the chart's own window.
    if (config.average.points < 100 && config.average.points > 0)
        chart->SetAverageWindow(config.average.points);

    std::vector<Data> batch;
    const std::size_t n = job.records ? job.records->Count() : 0;
    // Records are copied in batches of 4096, each with its custom columns computed first, so 10000
    // records go as 4096, 4096 and 1808. If any batch is not fully taken, the build fails.
    for (std::size_t i = 0; i < n; i += 4096) {
        batch.clear();
        for (std::size_t k = i; k < std::min(n, i + 4096); ++k) {
            batch.push_back(*job.records->At(k));
            custom.Compute(batch.back());
        }
        std::int64_t first = -1;
        if (chart->AppendRecords(batch.data(), batch.size(), first) != batch.size()) {
            error = "the chart could not take every record";
            return nullptr;
        }
    }
    // Relay-marked comments are dropped. The rest go to track 3, or to the last track when there
    // are fewer, with the depth reduced to an integer through TruncateToInt64.
    for (const ReportComment& c : job.comments) {
        if (view::IsRelayMarkedComment(c.text)) continue;
        DataComment comment;
        comment.time = c.time;
        comment.depth = static_cast<double>(Graph::TruncateToInt64(c.depth));
        comment.text = c.text;
        chart->AddComment(std::min(kDefaultCommentTrack, chart->TrackCount() - 1), comment);
    }

    // The overlay is read only when the job supplies a reader and the chart has a second bunch.
    // Its start is the first record's time, shifted by the configured lag.
    if (job.overlay && chart->BunchB()) {
        chart->BunchB()->SetTimeLag(config.overlay.timeLag);
        if (n > 0) chart->BunchB()->SetStartTime(job.records->At(0)->tm);
        Graph::COverlayChartSink sink(*chart, curves);
        job.overlay(sink);
        // With hideOverlay set, each overlay curve whose name matches no main series is hidden, so
        // only overlays paired with a live curve remain.
        if (config.overlay.hideOverlay)
            for (const auto& o : chart->Overlays()) {
                bool live = false;
                for (int i = 0; i < chart->SeriesCount() && !live; ++i)
                    live = chart->SeriesAt(i) && chart->SeriesAt(i)->name == o->name;
                if (!live) o->SetVisible(false);
            }
        chart->SetOverlayShown(true);
    }
    return chart;
}

// Each track, up to kMaxTracks, is first reset to its configured range, which also becomes its
// home range. Nothing more happens when no axis ranges itself or when there are no records or no
// plotter.
void FitPageRanges(Graph::CGraph& chart, const std::array<TrackSettings, kMaxTracks>& tracks) {
    bool selfRanging = false;
    for (int i = 0; i < chart.TrackCount() && i < kMaxTracks; ++i) {
        Graph::CAxis& axis = *chart.Track(i)->axis;
        const TrackSettings& ts = tracks[static_cast<std::size_t>(i)];
        axis.SetRange(ts.min, ts.max);
        axis.homeMin = ts.min;
        axis.homeMax = ts.max;
        axis.needsRedraw = true;
        selfRanging = selfRanging || axis.autoRange;
    }
    Graph::CSeriesBunch* bunch = chart.BunchA();
    if (!selfRanging || !bunch || bunch->Count() == 0 || !chart.PlotterA()) return;
    // Drawing the whole job widens each self-ranging axis at the first record (in record order)
    // that it does not hold, as the main chart widens while the job comes in.
    double lo = 0;
    double hi = 0;
    {
        // The extremes of the x column are read under the bunch's reader gate. If the gate cannot
        // be entered, the ranges stay as configured.
        Graph::CReaderScope reader(bunch->Gate());
        if (!reader.Inside()) return;
        lo = bunch->Minimum(bunch->XColumn());
        hi = bunch->Maximum(bunch->XColumn());
    }
    // !(hi >= lo) also rejects NaN. A single-valued column gets a one-unit span, so 500..500
    // becomes 500..501.
    if (!(hi >= lo)) return;
    chart.SetVerticalRange(lo, hi > lo ? hi : lo + 1);
    // Each render lets the plotter widen axes. The loop stops at the first render that widens
    // nothing, or after kFitRounds renders.
    for (int round = 0; round < kFitRounds; ++round) {
        chart.Render();
        if (!chart.PlotterA()->Widened()) break;
    }
}

// png is replaced only on success. A null image or a failed encode leaves it untouched and sets
// error instead.
bool RenderPagePng(Graph::CGraph& chart, double from, double to, std::string& png, std::string& error) {
    chart.SetVerticalRange(from, to);
    const QImage image = chart.Render();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG")) {
        error = "the chart page could not be drawn";
        return false;
    }
    png.assign(buffer.data().constData(), static_cast<std::size_t>(buffer.data().size()));
    return true;
}

}  // namespace reports
