// The chart's data set: appending with the running average, recomputing the averages of a long
// job, and the look-ups of the plotters (FirstIndexInRange) and the cursor read-out
// (FindRecordAtTime), each against a baseline measured in the same round.
//
//   build/bench/bench_chart [--rounds=N]     prints every round, then the comparisons
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "chart/SeriesBunch.h"
#include "jobdata/VirtMemory.h"

namespace {

constexpr std::size_t kAppendRecords = 200000;
constexpr std::size_t kLongJob = 1000000;

Data MakeRecord(std::size_t i) {
    Data d;
    d.time = 1700000000 + static_cast<std::int64_t>(i / 4);  // four records a second
    d.count = 16;
    for (int k = 0; k < 16; ++k) d.values[static_cast<std::size_t>(k)] = (i % 977) * 0.25 + k;
    return d;
}

// Baseline: the two record copies the data set cannot avoid (raw and averaged store).
void BM_TwoStoreAppends(benchmark::State& state) {
    Data record = MakeRecord(0);
    for (auto _ : state) {
        CVirtMemory<Data> raw;
        CVirtMemory<Data> averaged;
        for (std::size_t i = 0; i < kAppendRecords; ++i) {
            record.time = static_cast<std::int64_t>(i);
            raw.Append(record);
            averaged.Append(record);
        }
        benchmark::DoNotOptimize(averaged.At(kAppendRecords - 1));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kAppendRecords));
}
BENCHMARK(BM_TwoStoreAppends)->Unit(benchmark::kMillisecond);

// Appending with averaging: 16 values, window 6, through the writer gate.
void BM_AppendRecord(benchmark::State& state) {
    Data record = MakeRecord(0);
    for (auto _ : state) {
        Graph::CSeriesBunch bunch;
        bunch.SetAverageWindow(6);
        for (std::size_t i = 0; i < kAppendRecords; ++i) {
            record.time = static_cast<std::int64_t>(i);
            record.values[0] = static_cast<double>(i % 977);
            bunch.AppendRecord(record);
        }
        benchmark::DoNotOptimize(bunch.RecordAt(kAppendRecords - 1, true));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kAppendRecords));
}
BENCHMARK(BM_AppendRecord)->Unit(benchmark::kMillisecond);

// One data set of a long job, shared by the benchmarks below.
Graph::CSeriesBunch& LongJob() {
    static std::unique_ptr<Graph::CSeriesBunch> bunch = [] {
        auto b = std::make_unique<Graph::CSeriesBunch>();
        for (std::size_t i = 0; i < kLongJob; ++i) b->AppendRecord(MakeRecord(i));
        return b;
    }();
    return *bunch;
}

// Baseline: one pass that copies every record of the job from one store into another.
void BM_CopyLongJob(benchmark::State& state) {
    Graph::CSeriesBunch& job = LongJob();
    CVirtMemory<Data> copy;
    for (std::size_t i = 0; i < kLongJob; ++i) copy.Append(*job.RecordAt(i));
    for (auto _ : state) {
        for (std::size_t i = 0; i < kLongJob; ++i) *copy.At(i) = *job.RecordAt(i);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLongJob));
}
BENCHMARK(BM_CopyLongJob)->Unit(benchmark::kMillisecond);

void BM_RecomputeAverages(benchmark::State& state) {
    Graph::CSeriesBunch& job = LongJob();
    int window = 6;
    for (auto _ : state) {
        window = window == 6 ? 7 : 6;  // every round is a change
        benchmark::DoNotOptimize(job.SetAverageWindow(window));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLongJob));
}
BENCHMARK(BM_RecomputeAverages)->Unit(benchmark::kMillisecond);

// A range in the middle of the job: the first visible record of a plotter run.
void BM_FirstIndexInRangeLinear(benchmark::State& state) {
    Graph::CSeriesBunch& job = LongJob();
    const double min = 1700000000 + kLongJob / 8.0;
    for (auto _ : state) benchmark::DoNotOptimize(job.FirstIndexInRangeLinear(min, min + 600));
}
BENCHMARK(BM_FirstIndexInRangeLinear)->Unit(benchmark::kMicrosecond);

void BM_FirstIndexInRange(benchmark::State& state) {
    Graph::CSeriesBunch& job = LongJob();
    const double min = 1700000000 + kLongJob / 8.0;
    for (auto _ : state) benchmark::DoNotOptimize(job.FirstIndexInRange(min, min + 600));
}
BENCHMARK(BM_FirstIndexInRange)->Unit(benchmark::kMicrosecond);

// The cursor read-out near the end of the job (the usual place while recording).
void BM_FindRecordAtTimeLinear(benchmark::State& state) {
    Graph::CSeriesBunch& job = LongJob();
    const auto t = static_cast<std::int64_t>(1700000000 + kLongJob / 4 - 100);
    for (auto _ : state) benchmark::DoNotOptimize(job.FindRecordAtTimeLinear(t));
}
BENCHMARK(BM_FindRecordAtTimeLinear)->Unit(benchmark::kMicrosecond);

void BM_FindRecordAtTime(benchmark::State& state) {
    Graph::CSeriesBunch& job = LongJob();
    const auto t = static_cast<std::int64_t>(1700000000 + kLongJob / 4 - 100);
    for (auto _ : state) benchmark::DoNotOptimize(job.FindRecordAtTime(t));
}
BENCHMARK(BM_FindRecordAtTime)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv,
                       {{"Appending to the chart's data set against two plain store appends",
                         "BM_AppendRecord", "BM_TwoStoreAppends"},
                        {"Recomputing averages over 1,000,000 records against one copying pass",
                         "BM_RecomputeAverages", "BM_CopyLongJob"},
                        {"FirstIndexInRange, binary search against the walk", "BM_FirstIndexInRange",
                         "BM_FirstIndexInRangeLinear"},
                        {"FindRecordAtTime, binary search against the walk", "BM_FindRecordAtTime",
                         "BM_FindRecordAtTimeLinear"}});
}
