// Graph export to PDF: ten chart pages of a 24-hour job (86,400 records, 4 curves) drawn by the page
// chart (the chart control off-screen) and written as a PDF file, against drawing the same ten
// pages alone, round by round. The difference is what the PDF writer costs per page.
//
//   build/bench/bench_pdf [--rounds=N]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>

#include <memory>

#include "BenchSupport.h"
#include "chart/gui/Graph.h"
#include "jobdata/VirtMemory.h"
#include "reports/GraphExport.h"
#include "reports/gui/PageChart.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 86400;
constexpr int kPages = 10;

class Records : public reports::IRecordSource {
public:
    std::size_t Count() const override { return store.Count(); }
    const Data* At(std::size_t i) const override { return store.At(i); }
    CVirtMemory<Data> store;
};

// The variable is set before the QApplication is first built, so every run draws offscreen; argc
// and argv are static because Qt needs them to stay valid as long as the application lives.
QApplication& App() {
    static int argc = 1;
    static char name[] = "bench_pdf";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// App() comes first so Qt exists before the page chart is built; if BuildPageChart fails, chart
// stays null and Page returns an empty string.
struct Fixture {
    Fixture() {
        App();
        char pattern[] = "/tmp/helmscope-bench-pdf-XXXXXX";
        folder = ::mkdtemp(pattern) ? pattern : "/tmp/helmscope-bench-pdf";
        // One record per second from t0: 86,400 records span exactly 24 hours.
        for (int r = 0; r < kRecords; ++r) {
            Data d;
            d.time = t0 + r;
            d.count = 4;
            // Each curve is a sine shifted in phase by c and offset by c * 250, so the four curves
            // stay apart.
            for (int c = 0; c < 4; ++c) d.values[c] = 1000 * std::sin(r * 0.002 + c) + c * 250;
            records.store.Append(d);
        }
        reports::PageJob job;
        job.header.varCount = 4;
        for (int c = 0; c < 4; ++c)
            job.header.names[static_cast<std::size_t>(c)] = "V" + std::to_string(c + 1);
        job.records = &records;
        reports::ChartConfiguration config;
        std::string error;
        chart = reports::BuildPageChart(config, job, error);
        if (chart) reports::FitPageRanges(*chart, config.tracks);
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // Draws the span from a to b as a PNG in memory; the render error is dropped.
    std::string Page(std::int64_t a, std::int64_t b) const {
        std::string png, error;
        if (chart) reports::RenderPagePng(*chart, static_cast<double>(a), static_cast<double>(b), png, error);
        return png;
    }
    std::string folder;
    std::int64_t t0 = 1'800'000'000;
    Records records;
    std::unique_ptr<Graph::CGraph> chart;
};

// Built on the first call; main passes this as its setup step so the fixture is built up front.
Fixture& Job() {
    static Fixture f;
    return f;
}

// 86400 / 10 is taken in integer arithmetic, giving 8,640 seconds per page.
constexpr double kSpan = kRecords / kPages;

void BM_ExportPdf(benchmark::State& state) {
    reports::GraphExportRequest rq;
    rq.outPath = Job().folder + "/graph.pdf";
    rq.from = Job().t0;
    // The end is inclusive, so it is the time of the last record.
    rq.to = Job().t0 + kRecords - 1;
    rq.pageSpan = kSpan;
    rq.renderPage = [](std::int64_t a, std::int64_t b, std::string& png, std::string&) {
        png = Job().Page(a, b);
        return true;
    };
    for (auto _ : state) {
        // Never cleared, so the export is never cancelled.
        std::atomic<bool> keepGoing{true};
        const auto result = reports::ExportGraph(rq, {}, keepGoing);
        // Any page count other than 10 ends the benchmark and reports the export's details.
        if (result.pages != kPages) {
            state.SkipWithError(result.details.c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPages);
}

void BM_RenderPagesAlone(benchmark::State& state) {
    for (auto _ : state) {
        // The ranges come from the same start, end and span as the export request, so these are
        // the pages the export draws.
        for (const auto& [a, b] : reports::VerticalPageRanges(Job().t0, Job().t0 + kRecords - 1, kSpan, 0))
            benchmark::DoNotOptimize(Job().Page(a, b));
    }
    state.SetItemsProcessed(state.iterations() * kPages);
}

BENCHMARK(BM_ExportPdf)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RenderPagesAlone)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv,
                       {{"PDF export of 10 chart pages vs drawing the pages alone", "BM_ExportPdf",
                         "BM_RenderPagesAlone", 1.3, false, true}},
                       [] { Job(); });
}
