// Graph export to PDF: ten chart pages of a 24-hour job (86,400 records, 4 curves) drawn and written
// as a PDF file, against drawing the same ten pages alone, round by round. The difference is what
// the PDF writer costs per page (decoding the PNG picture, compressing it into the file).
//
//   build/bench/bench_pdf [--rounds=N]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "jobdata/VirtMemory.h"
#include "reports/GraphExport.h"
#include "reports/PlainPage.h"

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

struct Fixture {
    Fixture() {
        char pattern[] = "/tmp/helmscope-bench-pdf-XXXXXX";
        folder = ::mkdtemp(pattern) ? pattern : "/tmp/helmscope-bench-pdf";
        for (int r = 0; r < kRecords; ++r) {
            Data d;
            d.time = t0 + r;
            d.count = 4;
            for (int c = 0; c < 4; ++c) d.values[c] = 1000 * std::sin(r * 0.002 + c) + c * 250;
            records.store.Append(d);
        }
        curves = {{1, 0xD02020, 0, 0}, {2, 0x2040D0, 0, 0}, {3, 0x209020, 0, 0}, {4, 0x202020, 0, 0}};
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::string Page(std::int64_t a, std::int64_t b) const {
        return reports::RenderPlainPage(records, a, b, curves, 1800, 2400);
    }
    std::string folder;
    std::int64_t t0 = 1'800'000'000;
    Records records;
    std::vector<reports::PlainCurve> curves;
};

Fixture& Job() {
    static Fixture f;
    return f;
}

constexpr double kSpan = kRecords / kPages;

void BM_ExportPdf(benchmark::State& state) {
    reports::GraphExportRequest rq;
    rq.outPath = Job().folder + "/graph.pdf";
    rq.from = Job().t0;
    rq.to = Job().t0 + kRecords - 1;
    rq.pageSpan = kSpan;
    rq.renderPage = [](std::int64_t a, std::int64_t b, std::string& png, std::string&) {
        png = Job().Page(a, b);
        return true;
    };
    for (auto _ : state) {
        std::atomic<bool> keepGoing{true};
        const auto result = reports::ExportGraph(rq, {}, keepGoing);
        if (result.pages != kPages) {
            state.SkipWithError(result.details.c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPages);
}

void BM_RenderPagesAlone(benchmark::State& state) {
    for (auto _ : state) {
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
