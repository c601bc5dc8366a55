// Appending N records of 32 values to the chart's two record stores (raw and averaged, each a
// CVirtMemory<Data>) against `dd if=/dev/zero of=/dev/null bs=N*640 count=1` (one block as large
// as both stores: fresh memory filled once), round by round; and, for the split, the same fill
// inside this process (map, memset, unmap).
//
//   build/bench/bench_store [--rounds=N]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "jobdata/VirtMemory.h"

extern char** environ;

namespace {

// Times appending n records to two fresh stores in each iteration, so every round includes growth
// from empty. The byte count is n*2*sizeof(Data).
void BM_StoreAppend(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Data record;
    record.count = 32;
    // Values are set once. Only the time field changes per record.
    for (int k = 0; k < 32; ++k) record.values[static_cast<std::size_t>(k)] = k * 1.5;
    for (auto _ : state) {
        CVirtMemory<Data> raw;
        CVirtMemory<Data> averaged;
        for (std::size_t i = 0; i < n; ++i) {
            record.time = static_cast<std::int64_t>(i);
            raw.Append(record);
            averaged.Append(record);
        }
        // Reading each store's last record keeps the appends from being optimised away.
        benchmark::DoNotOptimize(raw.At(n - 1));
        benchmark::DoNotOptimize(averaged.At(n - 1));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n * 2 * sizeof(Data)));
}

void BM_Dd(benchmark::State& state) {
    // The block is as large as both stores together. 100,000 records give bs = 200,000 *
    // sizeof(Data).
    const auto bytes = static_cast<std::size_t>(state.range(0)) * 2 * sizeof(Data);
    const std::string bs = "bs=" + std::to_string(bytes);
    for (auto _ : state) {
        char* argv[] = {const_cast<char*>("dd"),           const_cast<char*>("if=/dev/zero"),
                        const_cast<char*>("of=/dev/null"), const_cast<char*>(bs.c_str()),
                        const_cast<char*>("count=1"),      nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 2 goes to /dev/null because dd prints its transfer summary on standard error.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        // Short-circuit order skips waitpid when the spawn failed. Any abnormal or nonzero exit
        // stops the benchmark.
        if (r != 0 || ::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("dd failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Fills the same amount of fresh memory inside this process, separating the fill itself from dd's
// process start-up.
void BM_FreshMemoryFill(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0)) * 2 * sizeof(Data);
    for (auto _ : state) {
        // With an anonymous private mapping, pages are backed only when memset first touches them,
        // so the page faults fall inside the timed fill.
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            state.SkipWithError("mmap failed");
            break;
        }
        // Writes a nonzero byte to every page. DoNotOptimize and ClobberMemory keep the writes
        // from being removed before munmap.
        std::memset(p, 1, bytes);
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
        munmap(p, bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

}  // namespace

BENCHMARK(BM_StoreAppend)
    ->Arg(100000)
    ->Arg(400000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Dd)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FreshMemoryFill)
    ->Arg(100000)
    ->Arg(400000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Each entry names a benchmark and the one it is measured against. The third entry compares dd
// with the in-process fill at 400,000 records.
int main(int argc, char** argv) {
    return bench::Main(argc, argv,
                       {{"Raw + averaged stores, 100,000 records, against dd of N x 640 bytes",
                         "BM_StoreAppend/100000", "BM_Dd/100000", 2.0},
                        {"Raw + averaged stores, 400,000 records, against dd of N x 640 bytes",
                         "BM_StoreAppend/400000", "BM_Dd/400000", 2.0},
                        {"dd of N x 640 bytes against the same fill in this process, 400,000", "BM_Dd/400000",
                         "BM_FreshMemoryFill/400000"}});
}
