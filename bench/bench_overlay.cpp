// Reading an overlay file: 1,000,000 data lines of the logger's overlay format (time and four
// values) read by the overlay loader (file device without pacing, line reader, the reader's
// parsing and placing of every line on the loader's date) into the chart's overlay data set as
// the desktop program keeps them (the chart sink's batches into bunch B, narrowed by the header to
// the overlay's four columns as the chart's sink narrows it: raw and averaged rows, extremes, block
// envelopes), into the same data set kept as whole records (as before the narrowing, for
// comparison), and into a sink that only counts them (the reading alone), against `wc -l` of the
// same file in the same round. Counters: the loader worker's and wc's processor times, the bytes
// the data set keeps.
//
//   build/bench/bench_overlay [--rounds=N]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "chart/OverlayBunchSink.h"
#include "chart/SeriesBunch.h"
#include "document/OverlayLoader.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

constexpr int kLines = 1000000;

struct Fixture {
    Fixture() {
        char pattern[] = "/tmp/helmscope-bench-overlay-XXXXXX";
        home = ::mkdtemp(pattern) ? pattern : "/tmp/helmscope-bench-overlay";
        path = home + "/overlay.txt";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs("# Stravik Job Data\r\n# UnitList psi bpm bbl klb\r\n# Pressure Rate Volume Weight\r\n",
                   f);
        char line[128];
        for (int i = 0; i < kLines - 3; ++i) {
            const int n =
                std::snprintf(line, sizeof line, "%d %.2f %.2f %.1f %.1f\r\n", i % 86400,
                              3000 + (i % 997) * 1.25, (i % 13) * 0.5, i * 0.01, 20 + (i % 71) * 0.3);
            std::fwrite(line, 1, static_cast<std::size_t>(n), f);
        }
        std::fclose(f);
        bytes = fs::file_size(path);
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    std::string home;
    std::string path;
    std::uintmax_t bytes = 0;
};

Fixture& Files() {
    static Fixture f;
    return f;
}

int RunQuiet(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Takes the records in batches as the chart's sink does, without keeping them: the reader's own
// cost. The sum keeps the values in use.
struct CountingSink : IOverlaySink {
    void OnOverlayHeader(const JobHeader&) override { ++headers; }
    void OnOverlayRecord(const Data& r) override {
        ++records;
        for (int k = 0; k < r.count; ++k) sum += r.values[static_cast<std::size_t>(k)];
        sum += static_cast<double>(r.time);
    }
    std::size_t OverlayBatch() const override { return Graph::COverlayBunchSink::kBatch; }
    int headers = 0;
    std::size_t records = 0;
    double sum = 0;
};

void BM_WcLines(benchmark::State& state) {
    const double cpuBefore = bench::CpuSeconds(RUSAGE_CHILDREN);
    for (auto _ : state)
        if (RunQuiet({"wc", "-l", Files().path}) != 0) {
            state.SkipWithError("wc failed");
            return;
        }
    // Processor time of the child, steadier than its real time on a loaded machine.
    state.counters["wc_cpu_ms"] =
        (bench::CpuSeconds(RUSAGE_CHILDREN) - cpuBefore) * 1e3 / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kLines);
}

// One load of the file on the loader's own worker thread, as the desktop program reads it; adds
// the worker's processor time to `readerCpu`. False (with the reason in `state`) when it failed.
bool LoadOnce(benchmark::State& state, IOverlaySink& sink, double& readerCpu) {
    BrokenDownTime date;
    date.mday = 14;
    date.mon = 2;
    date.year = 126;
    COverlayLoader loader;
    platform::ErrorRecord error;
    if (!loader.Open(Files().path, error)) {
        state.SkipWithError("the overlay file could not be opened");
        return false;
    }
    // The worker's processor time, taken on the worker when it ends.
    auto finished = [&readerCpu](const COverlayLoader::Result&) { readerCpu += bench::ThreadCpuSeconds(); };
    if (!loader.Start(sink, OverlayFormat::Native(), date, {}, finished) ||
        !loader.Wait(platform::kInfinite)) {
        state.SkipWithError("the loader did not run");
        return false;
    }
    return true;
}

// The chart's sink without the narrowing: every record kept whole, as bunch B kept them before.
struct WholeRecordSink : Graph::COverlayBunchSink {
    using COverlayBunchSink::COverlayBunchSink;
    void OnOverlayHeader(const JobHeader&) override {}
};

// Every record kept as the desktop program keeps it: bunch B (set up as the chart sets it up),
// fed in batches by the sink the chart's derives from, whose header narrows it as the chart's does
// (Sink = WholeRecordSink: whole records, for comparison).
template <class Sink, int kWidth>
void BM_OverlayRead(benchmark::State& state) {
    std::size_t records = 0;
    double readerCpu = 0;
    double storesMb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto bunch = std::make_unique<Graph::CSeriesBunch>();
        bunch->SetRawTimes(true);
        bunch->SetXColumn(0);
        Sink sink(bunch.get());
        state.ResumeTiming();
        if (!LoadOnce(state, sink, readerCpu)) return;
        records = bunch->Count();
        if (sink.Refused() != 0) state.SkipWithError("the data set refused records");
        if (bunch->Width() != kWidth) state.SkipWithError("the data set's width is not the expected one");
        // Raw and averaged rows and their envelopes.
        storesMb = static_cast<double>(bunch->Bytes()) / 1e6;
        state.PauseTiming();
        bunch.reset();
        state.ResumeTiming();
    }
    if (records != static_cast<std::size_t>(kLines - 3)) state.SkipWithError("records were lost");
    state.counters["records"] = static_cast<double>(records);
    state.counters["stores_MB"] = storesMb;
    state.counters["reader_cpu_ms"] = readerCpu * 1e3 / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kLines);
}

// The reading alone: records counted, not kept.
void BM_OverlayReadCounting(benchmark::State& state) {
    std::size_t records = 0;
    double readerCpu = 0;
    for (auto _ : state) {
        CountingSink sink;
        if (!LoadOnce(state, sink, readerCpu)) return;
        records = sink.records;
        benchmark::DoNotOptimize(sink.sum);
    }
    if (records != static_cast<std::size_t>(kLines - 3)) state.SkipWithError("records were lost");
    state.counters["records"] = static_cast<double>(records);
    state.counters["reader_cpu_ms"] = readerCpu * 1e3 / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kLines);
}

}  // namespace

BENCHMARK(BM_WcLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OverlayRead<Graph::COverlayBunchSink, 4>)
    ->Name("BM_OverlayRead")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_OverlayRead<WholeRecordSink, -1>)
    ->Name("BM_OverlayReadWholeRecords")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_OverlayReadCounting)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
    return bench::Main(
        argc, argv,
        {{"Overlay file read by the loader against wc -l, lines/s", "BM_OverlayRead", "BM_WcLines", 0.05,
          true},
         {"Overlay file read by the loader into whole records (bunch B before it was narrowed), "
          "against wc -l, lines/s",
          "BM_OverlayReadWholeRecords", "BM_WcLines", 0, true},
         {"Overlay file read by the loader, records counted not kept, against wc -l, lines/s",
          "BM_OverlayReadCounting", "BM_WcLines", 0.05, true}},
        [] { Files(); });
}
