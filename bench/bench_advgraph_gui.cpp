// The Advanced Graph window's repaint over a 24-hour job at one record a second (86,400 records,
// 32 series on 4 strips), offscreen, against t_ref measured in the same round.
//
// t_ref (BM_TRef): QPainter drawing a smooth curve of 1,000 points, a sine over the height (two
// periods across 800 pixel rows), as one polyline with a 1-pixel pen on a 1000 x 800 RGB32 QImage.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_advgraph_gui [--rounds=N]
//
// BM_TRef                 t_ref (above)
// BM_AdvancedRepaint      the window (1000 x 800) showing the whole day (a fixed range): one record
//                         is appended to the chart's data set (outside the timing), then the window
//                         redraws from the data set into an image: one redraw of its timer while a
//                         job runs at one record a second
// BM_AdvancedRepaintFull  the same redraw with the downsampling made afresh from all 86,400 records
//                         (new settings, a new header or source: the first redraw)
// BM_AdvancedRepaintFullNewRange  the same with a range typed in: the downsampling made afresh and
//                         the strips' frames (axes) drawn again; the range's end moves by a
//                         minute at each redraw
// BM_AdvancedRepaintZoom  following the newest record, showing the last 20 minutes (1,200 records;
//                         the range moves with every record)
// BM_AdvancedRepaintFollowDay  following the newest record with a 24-hour zoom: the whole day,
//                         its range moving with every record (auto scale over a day's job)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>

#include "BenchSupport.h"
#include "GuiBench.h"
#include "advgraph/gui/AdvancedGraphWnd.h"
#include "chart/gui/Graph.h"
#include "chart/gui/Series.h"

namespace {

constexpr std::int64_t kT0 = 1'700'000'000;
constexpr int kSeries = 32;
constexpr int kTracks = 4;
constexpr std::size_t kDay = 86'400;
const QSize kWindow(1000, 800);

using gui_bench::App;

Data MakeRecord(std::size_t i) {
    Data d;
    d.time = kT0 + static_cast<std::int64_t>(i);
    d.count = kSeries;
    for (int k = 0; k < kSeries; ++k)
        d.values[static_cast<std::size_t>(k)] = 50 + 30 * std::sin(static_cast<double>(i) * 0.003 + k) +
                                                ((i + static_cast<std::size_t>(k)) % 1013 == 0 ? 15 : 0);
    return d;
}

// The main chart holding the day (4 tracks, 8 series each).
Graph::CGraph& DayChart() {
    static std::unique_ptr<Graph::CGraph> g = [] {
        App();
        auto chart = std::make_unique<Graph::CGraph>();
        chart->CreateVerticalAxis();
        chart->CreateBunches();
        for (int t = 0; t < kTracks; ++t) {
            Graph::CTrack* track = chart->AddTrack(0, 100);
            for (int k = 0; k < kSeries / kTracks; ++k)
                track->variableNames.push_back("V" + std::to_string(t * 8 + k));
        }
        for (int k = 0; k < kSeries; ++k) {
            auto s = std::make_unique<Graph::CSeries>(chart.get());
            s->name = "V" + std::to_string(k);
            s->SetColor(QColor::fromHsv(k * 11 % 360, 255, 200));
            chart->AddSeries(std::move(s));
        }
        chart->SetFollowing(false);
        chart->resize(1100, 750);
        chart->EnsureLayout();
        for (std::size_t i = 0; i < kDay; ++i) chart->AppendRecord(MakeRecord(i));
        return chart;
    }();
    return *g;
}

void BM_TRef(benchmark::State& state) {
    gui_bench::RunTRef(state);
}
BENCHMARK(BM_TRef);

enum class Mode { kWholeDay, kWholeDayFull, kWholeDayNewRange, kZoom, kFollowDay };

void Repaint(benchmark::State& state, Mode mode) {
    Graph::CGraph& chart = DayChart();
    static std::size_t next = kDay;  // the next record of the running job
    JobHeader h;
    advgraph::AdvGraphSettings s;
    s.autoScale = mode == Mode::kZoom || mode == Mode::kFollowDay;
    if (mode == Mode::kFollowDay) s.zoomMinutes = 24 * 60;
    s.xStart = kT0;
    s.xEnd = kT0 + static_cast<std::int64_t>(kDay);
    CAdvancedGraphWnd w(chart, h, s);
    w.OnRecord(MakeRecord(next - 1));
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.resize(kWindow);
    w.show();
    w.Refresh();
    QImage image(kWindow, QImage::Format_RGB32);
    for (auto _ : state) {
        if (mode == Mode::kWholeDayFull) {
            w.SetSettings(s);
        } else if (mode == Mode::kWholeDayNewRange) {
            s.xEnd = s.xEnd == kT0 + static_cast<std::int64_t>(kDay) ? s.xEnd + 60 : s.xEnd - 60;
            w.SetSettings(s);
        } else {
            state.PauseTiming();
            const Data d = MakeRecord(next++);
            chart.AppendRecord(d);
            w.OnRecord(d);
            state.ResumeTiming();
            w.Refresh();
        }
        w.render(&image);
    }
    state.counters["points"] = static_cast<double>(w.SeriesPoints("V0").size());
}

void BM_AdvancedRepaint(benchmark::State& state) {
    Repaint(state, Mode::kWholeDay);
}
BENCHMARK(BM_AdvancedRepaint)->Unit(benchmark::kMillisecond);

void BM_AdvancedRepaintFull(benchmark::State& state) {
    Repaint(state, Mode::kWholeDayFull);
}
BENCHMARK(BM_AdvancedRepaintFull)->Unit(benchmark::kMillisecond);

void BM_AdvancedRepaintFullNewRange(benchmark::State& state) {
    Repaint(state, Mode::kWholeDayNewRange);
}
BENCHMARK(BM_AdvancedRepaintFullNewRange)->Unit(benchmark::kMillisecond);

void BM_AdvancedRepaintZoom(benchmark::State& state) {
    Repaint(state, Mode::kZoom);
}
BENCHMARK(BM_AdvancedRepaintZoom)->Unit(benchmark::kMillisecond);

void BM_AdvancedRepaintFollowDay(benchmark::State& state) {
    Repaint(state, Mode::kFollowDay);
}
BENCHMARK(BM_AdvancedRepaintFollowDay)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv,
                       {{"Advanced Graph repaint, 86,400 records x 32 series, whole day, against t_ref",
                         "BM_AdvancedRepaint", "BM_TRef", 0, false, true},
                        {"Advanced Graph repaint, whole day, downsampled afresh, against t_ref",
                         "BM_AdvancedRepaintFull", "BM_TRef", 0, false, true},
                        {"Advanced Graph repaint, whole day, a range typed in (afresh, axes drawn again), "
                         "against t_ref",
                         "BM_AdvancedRepaintFullNewRange", "BM_TRef", 0, false, true},
                        {"Advanced Graph repaint, last 20 minutes, against t_ref", "BM_AdvancedRepaintZoom",
                         "BM_TRef", 0, false, true},
                        {"Advanced Graph repaint, following with a 24-hour zoom, against t_ref",
                         "BM_AdvancedRepaintFollowDay", "BM_TRef", 0, false, true}},
                       [] { DayChart(); });
}
