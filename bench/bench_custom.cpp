// Custom variables on the record path: the view's record sink (copy the record, compute the
// custom values, append to the chart's data set with its running average) for a job of 24
// received columns and 8 custom variables (32 stored), against the same sink for 32 received
// columns and no definitions (32 stored as well), in the same rounds.
//
//   build/bench/bench_custom [--rounds=N]     prints every round, then the comparison
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "chart/SeriesBunch.h"
#include "view/CustomVariables.h"

namespace {

constexpr std::size_t kRecords = 200000;

JobHeader MakeHeader(int columns) {
    JobHeader h;
    for (int i = 0; i < columns; ++i)
        h.names[static_cast<std::size_t>(h.varCount++)] = "V" + std::to_string(i);
    return h;
}

// Three sums of three, two differences, three standard deviations.
view::CustomVariableList EightDefinitions() {
    using view::CustomVariable;
    return {
        {"S1", view::kCustomSum, {"V0", "V1", "V2"}, {}},
        {"S2", view::kCustomSum, {"V3", "V4", "V5"}, {}},
        {"S3", view::kCustomSum, {"V6", "V7", "V8"}, {}},
        {"D1", view::kCustomDifferential, {"V9", "V10"}, {}},
        {"D2", view::kCustomDifferential, {"V11", "V12"}, {}},
        {"Z1", view::kCustomStdDev, {"V13"}, {}},
        {"Z2", view::kCustomStdDev, {"V14"}, {}},
        {"Z3", view::kCustomStdDev, {"V15"}, {}},
    };
}

void RecordPath(benchmark::State& state, int received, const view::CustomVariableList& definitions) {
    view::CustomVariables custom;
    custom.SetDefinitions(definitions);
    custom.ApplyHeader(MakeHeader(received));
    Data in;
    in.count = received;
    for (auto _ : state) {
        Graph::CSeriesBunch bunch;
        bunch.SetAverageWindow(4);
        for (std::size_t i = 0; i < kRecords; ++i) {
            in.time = static_cast<std::int64_t>(i);
            for (int k = 0; k < received; ++k)
                in.values[static_cast<std::size_t>(k)] =
                    10000.0 + static_cast<double>((i * 7 + k) % 977) * 0.25;
            Data record = in;
            custom.Compute(record);
            bunch.AppendRecord(record);
        }
        benchmark::DoNotOptimize(bunch.RecordAt(kRecords - 1, true));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
}

void BM_RecordPath32(benchmark::State& state) {
    RecordPath(state, 32, {});
}
BENCHMARK(BM_RecordPath32)->Unit(benchmark::kMillisecond);

void BM_RecordPath24Plus8Custom(benchmark::State& state) {
    RecordPath(state, 24, EightDefinitions());
}
BENCHMARK(BM_RecordPath24Plus8Custom)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv,
                       {{"Record sink with 8 custom variables (24 received + 8 custom columns) against 32 "
                         "received columns",
                         "BM_RecordPath24Plus8Custom", "BM_RecordPath32", 1.2, false, true}});
}
