#pragma once
// The chart pages a customer gets (the report's vertical graph, the graph export, `render`): the
// program's own chart control drawn off-screen, 1,800 x 2,400 pixels a page. The desktop program
// copies its main chart; the command line builds the same chart from the configuration and the
// recorded job (on the offscreen platform). On both, every track's value range is the configured
// one, widened over the whole job where the track ranges itself, so a value sits at one place on
// every page and a rising curve continues from one page to the next.
//
// Threads: everything here runs on the thread that owns the chart (the GUI thread).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ConfigSections.h"
#include "app/CurveSettings.h"
#include "document/DocumentSettings.h"
#include "document/OverlayReader.h"
#include "document/WellboreFile.h"
#include "jobdata/JobHeader.h"
#include "reports/ReportFill.h"
#include "reports/ReportStatistics.h"
#include "view/CustomVariables.h"

class AppCore;

namespace Graph {
class CGraph;
}

namespace reports {

inline constexpr int kPageWidth = 1800;
inline constexpr int kPageHeight = 2400;

// The configuration a chart is built from, read as the desktop program's document reads it.
struct ChartConfiguration {
    YAxisSettings yAxis;
    int trackCount = kMaxTracks;
    std::array<TrackSettings, kMaxTracks> tracks{};
    CurveSettingsMap curves;
    AverageSettings average;
    view::CustomVariableList custom;
    WellboreSettings wellbore;
    WellboreDepthLists wellboreDepths{};
    OverlaySettings overlay;
};
// Reads the sections of app's configuration and the wellbore file; a problem with the wellbore
// file is added to `problems` (the chart is made without it).
ChartConfiguration ReadChartConfiguration(AppCore& app, std::string& problems);

// The seconds a vertical page covers without a main chart to take it from: the configured span
// of the vertical axis (at least a minute, as the main chart's).
double ConfiguredPageSpan(const YAxisSettings& yAxis);

// A recorded job as the page chart takes it.
struct PageJob {
    JobHeader header;                        // the job's (last) header
    const IRecordSource* records = nullptr;  // in file order
    std::vector<ReportComment> comments;     // in file order, depth = the first value then
    // Reads the overlay into the sink it is given (empty: no overlay). Its records are placed
    // from the job's first record, moved by the configured time lag, as the desktop places them.
    std::function<void(IOverlaySink& sink)> overlay;
};

// The page chart of a recorded job, built as the desktop program builds its main chart for the
// job's header and configuration, with every record, comment and the overlay. Null with error
// text when the chart's data sets cannot be made.
std::unique_ptr<Graph::CGraph> BuildPageChart(const ChartConfiguration& config, const PageJob& job,
                                              std::string& error);

// Sets the value ranges of the chart's tracks as configured (tracks[i] for track i) and widens
// each track that ranges itself over every record of the chart, in record order, as drawing the
// whole job would. The chart must be a page chart (off-screen, print mode).
void FitPageRanges(Graph::CGraph& chart, const std::array<TrackSettings, kMaxTracks>& tracks);

// Draws from..to of the vertical axis as a PNG picture of the chart's size.
bool RenderPagePng(Graph::CGraph& chart, double from, double to, std::string& png, std::string& error);

}  // namespace reports
