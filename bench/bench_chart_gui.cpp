// The chart control's drawing, offscreen, each against t_ref measured in the same round.
//
// t_ref (BM_TRef): QPainter drawing a smooth curve of 1,000 points, a sine over the height (two
// periods across 800 pixel rows, 400 pixels wide either side of the middle), as one polyline with
// a 1-pixel pen on a 1000 x 800 RGB32 QImage.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_chart_gui [--rounds=N]
//
// prints every benchmark of every round, then each comparison's median and range.
//
// BM_TRef                     t_ref (above)
// BM_DrawNewRecord            one new record of 32 series drawn incrementally (DrawNewRecords)
// BM_FullRepaint/N            a full repaint of a 4-track chart of 32 series showing N records
// BM_FullRepaintEverySegment/N  the same without the row envelopes: every segment drawn
// BM_FullRepaintEmpty         a full repaint without records (background, grid, labels)
// BM_GuiStallWhileRecording/R repaints of the GUI thread while a second thread appends and draws
//                             R records a second (0: as fast as it can): longest, p99 and mean
//                             repaint, and how many took longer than two frames
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "GuiBench.h"
#include "chart/gui/Graph.h"

namespace {

constexpr std::int64_t kT0 = 1'700'000'000;
constexpr int kSeries = 32;
constexpr std::size_t kLongJob = 1'000'000;

using gui_bench::App;

Data MakeRecord(std::size_t i, std::int64_t time) {
    Data d;
    d.time = time;
    d.count = kSeries;
    for (int k = 0; k < kSeries; ++k)
        d.values[static_cast<std::size_t>(k)] = 50 + 30 * std::sin(static_cast<double>(i) * 0.003 + k) +
                                                ((i + static_cast<std::size_t>(k)) % 1013 == 0 ? 15 : 0);
    return d;
}

// A 4-track chart with 32 series (8 a track), fixed value ranges, following off.
std::unique_ptr<Graph::CGraph> MakeChart() {
    auto g = gui_bench::MakeChart();
    g->SetTimeMode(true, static_cast<double>(kT0), static_cast<double>(kT0 + 600));
    g->EnsureLayout();
    return g;
}

int PlotHeight(const Graph::CGraph& g) {
    return g.VerticalAxis()->rect.Height();
}

void BM_TRef(benchmark::State& state) {
    gui_bench::RunTRef(state);
}

void BM_DrawNewRecord(benchmark::State& state) {
    auto g = MakeChart();
    const int span = PlotHeight(*g);  // about one pixel row per record, as a live job at 1 s
    g->SetVerticalRange(static_cast<double>(kT0), static_cast<double>(kT0 + span));
    g->SetTimeMode(true, static_cast<double>(kT0), static_cast<double>(kT0 + span));
    std::size_t i = 0;
    for (; i < 1000; ++i) g->AppendRecord(MakeRecord(i, kT0 + static_cast<std::int64_t>(i % span)));
    g->Render();
    g->DrawNewRecords();
    for (auto _ : state) {
        g->AppendRecord(MakeRecord(i, kT0 + static_cast<std::int64_t>(i % span)));
        ++i;
        const auto start = std::chrono::steady_clock::now();
        g->DrawNewRecords();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

// One long job shared by the full-repaint benchmarks (built once).
Graph::CGraph& LongJobChart() {
    static std::unique_ptr<Graph::CGraph> g = [] {
        auto chart = MakeChart();
        for (std::size_t i = 0; i < kLongJob; ++i)
            chart->AppendRecord(MakeRecord(i, kT0 + static_cast<std::int64_t>(i)));
        return chart;
    }();
    return *g;
}

void BM_FullRepaint(benchmark::State& state) {
    Graph::CGraph& g = LongJobChart();
    const auto shown = static_cast<std::int64_t>(state.range(0));
    g.SetVerticalRange(static_cast<double>(kT0), static_cast<double>(kT0 + shown - 1));
    g.SetTimeMode(true, static_cast<double>(kT0), static_cast<double>(kT0 + shown - 1));
    for (auto _ : state) benchmark::DoNotOptimize(g.Render());
    state.counters["records"] = static_cast<double>(shown);
}

// The same repaint drawing every segment of every record (what the envelopes save).
void BM_FullRepaintEverySegment(benchmark::State& state) {
    Graph::CGraph& g = LongJobChart();
    const auto shown = static_cast<std::int64_t>(state.range(0));
    g.SetVerticalRange(static_cast<double>(kT0), static_cast<double>(kT0 + shown - 1));
    g.SetTimeMode(true, static_cast<double>(kT0), static_cast<double>(kT0 + shown - 1));
    g.PlotterA()->SetUseEnvelopes(false);
    for (auto _ : state) benchmark::DoNotOptimize(g.Render());
    g.PlotterA()->SetUseEnvelopes(true);
    state.counters["records"] = static_cast<double>(shown);
}

// The part of a full repaint that does not depend on the records: background, grid, labels.
void BM_FullRepaintEmpty(benchmark::State& state) {
    auto g = MakeChart();
    for (auto _ : state) benchmark::DoNotOptimize(g->Render());
}

void BM_GuiStallWhileRecording(benchmark::State& state) {
    auto g = MakeChart();
    g->SetFollowing(true);
    g->show();
    g->repaint();
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> appended{0};
    // Records a second: 0 is as fast as the writer can go.
    const auto rate = state.range(0);
    std::thread writer([&] {
        auto due = std::chrono::steady_clock::now();
        for (std::size_t i = 0; !stop; ++i) {
            g->AppendRecord(MakeRecord(i, kT0 + static_cast<std::int64_t>(i)));
            g->DrawNewRecords();
            ++appended;
            if (rate > 0) {
                due += std::chrono::microseconds(1'000'000 / rate);
                std::this_thread::sleep_until(due);
            }
        }
    });
    double longest = 0;
    double total = 0;
    std::int64_t paints = 0;
    std::int64_t overTwoFrames = 0;  // 2 x 16.7 ms
    std::vector<double> all;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        g->repaint();
        QCoreApplication::processEvents();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        longest = std::max(longest, ms);
        total += ms;
        ++paints;
        overTwoFrames += ms > 33.3;
        all.push_back(ms);
    }
    stop = true;
    writer.join();
    std::sort(all.begin(), all.end());
    state.counters["p99_ms"] = all.empty() ? 0 : all[all.size() * 99 / 100];
    state.counters["over_2_frames"] = static_cast<double>(overTwoFrames);
    state.counters["longest_ms"] = longest;
    state.counters["mean_ms"] = paints ? total / static_cast<double>(paints) : 0;
    state.counters["records"] = static_cast<double>(appended.load());
}

}  // namespace

BENCHMARK(BM_TRef)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawNewRecord)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRepaintEmpty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRepaint)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_FullRepaintEverySegment)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiStallWhileRecording)->Arg(0)->Arg(1000)->Iterations(300)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    App();
    const std::vector<bench::Comparison> ratios = {
        {"Full redraw, 1,000,000 records x 32 series, against t_ref", "BM_FullRepaint/1000000", "BM_TRef", 64,
         false, true},
        {"Full redraw, 100,000 records", "BM_FullRepaint/100000", "BM_TRef", 0, false, true},
        {"Full redraw, 10,000 records", "BM_FullRepaint/10000", "BM_TRef"},
        {"Full redraw without records (background, grid, labels)", "BM_FullRepaintEmpty", "BM_TRef", 0, false,
         true},
        {"Full redraw drawing every segment, 1,000,000 records", "BM_FullRepaintEverySegment/1000000",
         "BM_TRef"},
        {"One new record, 32 series, incremental", "BM_DrawNewRecord", "BM_TRef", 0.1},
    };
    return bench::Main(argc, argv, ratios);
}
