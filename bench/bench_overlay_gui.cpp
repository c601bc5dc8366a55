// Drawing a long overlay, offscreen, against t_ref measured in the same round.
//
// The chart of bench_chart_gui (1100 x 750 pixels, 4 tracks of 8 live series, one-pixel pens)
// without live records, and an overlay of 1,000,000 records of 4 variables (one a track, named
// after a live series) spread over one day, loaded once through the real path: an ASCII overlay
// file read by the overlay loader on its worker thread into the chart's sink (bunch B). The
// shown range is that day, so every overlay record is in view.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_overlay_gui [--rounds=N]
//
// BM_TRef                  t_ref: QPainter drawing a smooth curve of 1,000 points, a sine over
//                          the height (two periods across 800 pixel rows, 400 pixels wide either
//                          side of the middle), as one polyline with a 1-pixel pen on a 1000 x 800
//                          RGB32 QImage (the same as in bench_chart_gui)
// BM_OverlayRepaint        a full repaint showing the 1,000,000 overlay records (4 dashed series)
// BM_OverlayRepaintHidden  the same repaint with the overlay hidden (background, grid, labels)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "GuiBench.h"
#include "chart/gui/Graph.h"
#include "chart/gui/OverlaySeries.h"
#include "document/OverlayLoader.h"
#include "link/LoggerProtocol.h"

namespace fs = std::filesystem;

namespace {

constexpr int kOverlayVariables = 4;
constexpr long kOverlayRecords = 1'000'000;
constexpr std::int64_t kDay = 86'400;

using gui_bench::App;

// Midnight of a fixed day, local time.
std::int64_t Day0() {
    static const std::int64_t day0 = [] {
        BrokenDownTime tm = OverlayLoaderDate(1'700'000'000);
        return LocalCalendarTime(tm);
    }();
    return day0;
}

// An ASCII overlay file: Time,V0,V8,V16,V24 and kOverlayRecords lines over one day.
std::string WriteOverlayFile(const std::string& folder) {
    const std::string path = folder + "/overlay.csv";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    std::fputs("Time,V0 (psi),V8 (bpm),V16 (bbl),V24 (klb)\r\n", f);
    for (long i = 0; i < kOverlayRecords; ++i) {
        const double t = static_cast<double>(i) * static_cast<double>(kDay - 1) / kOverlayRecords;
        std::fprintf(f, "%.3f", t);
        for (int k = 0; k < kOverlayVariables; ++k)
            std::fprintf(f, ",%.3f", 50 + 30 * std::sin(static_cast<double>(i) * 0.0003 + k));
        std::fputs("\r\n", f);
    }
    return std::fclose(f) == 0 ? path : std::string();
}

// The chart of bench_chart_gui with the overlay loaded into bunch B and the day in view; null
// when the load failed.
Graph::CGraph* OverlayChart() {
    static std::unique_ptr<Graph::CGraph> chart = []() -> std::unique_ptr<Graph::CGraph> {
        auto g = gui_bench::MakeChart();

        char pattern[] = "/tmp/helmscope-bench-overlay-gui-XXXXXX";
        const std::string folder = ::mkdtemp(pattern) ? pattern : "";
        const std::string path = folder.empty() ? "" : WriteOverlayFile(folder);
        COverlayLoader loader;
        platform::ErrorRecord error;
        bool ok = !path.empty() && loader.Open(path, error);
        std::uint64_t records = 0;
        if (ok) {
            Graph::COverlayChartSink sink(*g, CurveSettingsMap{});
            ok = loader.Start(sink, OverlayFormat::Ascii(true), OverlayLoaderDate(Day0()), {},
                              [&records](const COverlayLoader::Result& r) { records = r.records; }) &&
                 loader.Wait(platform::kInfinite) && sink.Refused() == 0;
        }
        std::error_code ec;
        if (!folder.empty()) fs::remove_all(folder, ec);
        if (!ok || records != static_cast<std::uint64_t>(kOverlayRecords) ||
            g->Overlays().size() != static_cast<std::size_t>(kOverlayVariables))
            return nullptr;
        g->BunchB()->SetStartTime(LocalBrokenDownTime(Day0()));
        g->BunchB()->SetTimeLag(0);
        g->SetVerticalRange(static_cast<double>(Day0()), static_cast<double>(Day0() + kDay - 1));
        g->SetTimeMode(true, static_cast<double>(Day0()), static_cast<double>(Day0() + kDay - 1));
        g->EnsureLayout();
        return g;
    }();
    return chart.get();
}

void BM_TRef(benchmark::State& state) {
    gui_bench::RunTRef(state);
}

void Repaint(benchmark::State& state, bool shown) {
    Graph::CGraph* g = OverlayChart();
    if (!g) {
        state.SkipWithError("the overlay could not be loaded");
        return;
    }
    g->SetOverlayShown(shown);
    for (auto _ : state) benchmark::DoNotOptimize(g->Render());
    state.counters["overlay_records"] = shown ? static_cast<double>(kOverlayRecords) : 0;
}

void BM_OverlayRepaint(benchmark::State& state) {
    Repaint(state, true);
}

void BM_OverlayRepaintHidden(benchmark::State& state) {
    Repaint(state, false);
}

}  // namespace

BENCHMARK(BM_TRef)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OverlayRepaintHidden)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OverlayRepaint)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
    App();
    const std::vector<bench::Comparison> ratios = {
        {"Full redraw, 1,000,000 overlay records x 4 series, against t_ref", "BM_OverlayRepaint", "BM_TRef",
         64, false, true},
        {"The same redraw with the overlay hidden", "BM_OverlayRepaintHidden", "BM_TRef", 0, false, true},
    };
    return bench::Main(argc, argv, ratios, [] { OverlayChart(); });
}
