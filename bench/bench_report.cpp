// The report of a 24-hour job at one record a second (86,400 records of 32 columns) with ten
// vertical pages: the statistics pass against a plain loop over the same stored records, and the
// filling of the document (pages already drawn) on its own.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "chart/gui/Graph.h"
#include "jobdata/VirtMemory.h"
#include "reports/Docx.h"
#include "reports/ReportFiles.h"
#include "reports/ReportFill.h"
#include "reports/ReportStatistics.h"
#include "reports/gui/PageChart.h"

namespace {

// 86,400 records, one per second of a 24-hour job.
constexpr int kRecords = 86400;
constexpr int kColumns = 32;

// Record source for the report code. It is filled once with kRecords synthetic records in a
// CVirtMemory<Data>, and Count and At forward to that store.
class Store : public reports::IRecordSource {
public:
    Store() {
        for (int i = 0; i < kRecords; ++i) {
            Data d;
            // Times are consecutive seconds from a fixed start.
            d.time = 1773532800 + i;
            d.count = kColumns;
            // Each column is a sine whose period grows with k, plus an offset of k. Column k
            // therefore stays within k-1000 to k+1000.
            for (int k = 0; k < kColumns; ++k) d.values[k] = 1000 * std::sin(i / (50.0 + k)) + k;
            records.Append(d);
        }
    }
    std::size_t Count() const override { return records.Count(); }
    const Data* At(std::size_t i) const override { return records.At(i); }
    CVirtMemory<Data> records;
};

// The store is a static const, built on first call and shared by all three benchmarks.
const Store& Records() {
    static const Store store;
    return store;
}

// The baseline: one pass over the same records adding every value.
void BM_PlainLoop(benchmark::State& state) {
    const Store& s = Records();
    for (auto _ : state) {
        double sum = 0;
        const std::size_t n = s.records.Count();
        for (std::size_t i = 0; i < n; ++i) {
            const Data* d = s.records.At(i);
            // Adds d->count values per record, the same kColumns values the statistics pass reads.
            for (int k = 0; k < d->count; ++k) sum += d->values[k];
        }
        // Keeps the sum alive so the compiler cannot drop the loop.
        benchmark::DoNotOptimize(sum);
    }
}

void BM_Statistics(benchmark::State& state) {
    const Store& s = Records();
    reports::ReportStatistics stats;
    for (auto _ : state) {
        // The range 0 to INT64_MAX spans every record time. stats is reused across iterations.
        reports::ComputeStatistics(s, 0, INT64_MAX, kColumns, stats);
        benchmark::DoNotOptimize(stats);
    }
}

// Filling a copy of the pumping template: bookmarks, tables, the data table of a day (1,440 rows)
// and ten pages of 1,800 x 2,400 pixels, then saving.
void BM_DocumentFill(benchmark::State& state) {
    const Store& s = Records();
    // The page image is built once by an immediately called lambda. A static offscreen
    // QApplication is created before the chart is drawn. The PNG covers the first 8,640 seconds
    // and stays empty if BuildPageChart fails.
    static const std::string page = [&s] {
        static int argc = 1;
        static char name[] = "bench_report";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QApplication app(argc, argv);
        reports::PageJob job;
        job.header.varCount = 2;
        job.header.names[0] = "V1";
        job.header.names[1] = "V2";
        job.records = &s;
        reports::ChartConfiguration config;
        std::string png, error;
        if (auto chart = reports::BuildPageChart(config, job, error))
            reports::RenderPagePng(*chart, 1773532800, 1773532800 + 8640, png, error);
        return png;
    }();
    reports::ReportStatistics stats;
    // Statistics are computed once outside the timed loop, so only the document fill is measured.
    reports::ComputeStatistics(s, 0, INT64_MAX, kColumns, stats);
    const std::string folder =
        std::filesystem::temp_directory_path() / ("helmscope-bench-report-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The template bytes are read once. Each iteration removes the old report and writes those
    // bytes to a new file, so every fill starts from an unfilled copy.
    const std::string templ = reports::EnsureTemplate(folder, 2);
    std::string bytes;
    reports::ReadFileBytes(templ, bytes);
    reports::ReportContent c;
    c.jobType = 2;
    c.header.varCount = kColumns;
    for (int k = 0; k < kColumns; ++k) c.header.names[k] = "V" + std::to_string(k);
    c.columns = {1, 2, 3, 4};
    c.stats = &stats;
    c.records = &s;
    c.from = 0;
    c.to = INT64_MAX;
    // The same page image serves as all ten vertical pages.
    for (int i = 0; i < 10; ++i) c.verticalPages.push_back(page);
    const std::string out = folder + "/report.docx";
    for (auto _ : state) {
        std::filesystem::remove(out);
        reports::CreateNewFile(out, bytes);
        reports::DocxDocument doc;
        std::string error;
        std::string warnings;
        // Open, fill and save short-circuit in order, and the error text of the first failing step
        // is reported.
        if (!doc.Open(out, error) || !reports::FillReport(doc, c, error, warnings) || !doc.Save(error))
            state.SkipWithError(error.c_str());
    }
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Statistics)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
// Each benchmark runs a single iteration per round, timed by wall clock.
BENCHMARK(BM_DocumentFill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
    return bench::Main(argc, argv,
                       {{"Report statistics of 86,400 x 32 values against a plain loop over the same records",
                         "BM_Statistics", "BM_PlainLoop", 2.0, false, true}});
}
