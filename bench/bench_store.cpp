// Appending N records to the record store against filling N * sizeof(Data) bytes of fresh memory
// (map, memset, unmap), measured in the same run.
//
//   build/bench/bench_store          prints both and the ratio store / fill for each N
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "jobdata/VirtMemory.h"

namespace {

void BM_StoreAppend(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Data record;
    record.count = 32;
    for (int k = 0; k < 32; ++k) record.values[k] = k * 1.5;
    for (auto _ : state) {
        CVirtMemory<Data> store;
        for (std::size_t i = 0; i < n; ++i) {
            record.time = static_cast<std::int64_t>(i);
            store.Append(record);
        }
        benchmark::DoNotOptimize(store.At(n - 1));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n * sizeof(Data)));
}
BENCHMARK(BM_StoreAppend)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

void BM_FreshMemoryFill(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0)) * sizeof(Data);
    for (auto _ : state) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            state.SkipWithError("mmap failed");
            break;
        }
        std::memset(p, 1, bytes);
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
        munmap(p, bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_FreshMemoryFill)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    for (const char* n : {"100000", "400000"}) {
        const auto store = reporter.times.find(std::string("BM_StoreAppend/") + n);
        const auto fill = reporter.times.find(std::string("BM_FreshMemoryFill/") + n);
        if (store != reporter.times.end() && fill != reporter.times.end() && fill->second > 0)
            std::printf("N=%s: store / fresh-memory fill: %.2f (limit 2.00)\n", n,
                        store->second / fill->second);
    }
    benchmark::Shutdown();
    return 0;
}
