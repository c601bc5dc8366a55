// Combining two recordings (CombineFiles: ordering, a temporary file in the system's temporary
// folder written in 4096-byte blocks and flushed to disk, the move onto the destination) against
// `cp` of the same two files in the same run, with and without `sync` of the copies.
//
// The size of each input is 500 MB unless given: bench_combine --size-mb=N [benchmark flags].
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "document/CombineFiles.h"
#include "jobdata/CsvFile.h"
#include "platform/ScriptedUiHost.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

std::int64_t g_sizeMb = 500;

struct Fixture {
    Fixture() {
        char pattern[] = "/tmp/helmscope-bench-combine-XXXXXX";
        folder = ::mkdtemp(pattern) ? pattern : "/tmp/helmscope-bench-combine";
        // Each input: a header line and data lines of the later and the earlier day.
        first = folder + "/first.csv";
        second = folder + "/second.csv";
        Write(first, "01/03/26");
        Write(second, "01/02/26");
        bytes = fs::file_size(first) + fs::file_size(second);
        ::setenv("TMPDIR", folder.c_str(), 1);  // the same file system: the move is a rename
    }
    void Write(const std::string& path, const char* date) const {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs("#,Helmscope data file\r\n", f);
        std::string line = std::string(date) + ",10:00:00";
        for (int v = 0; v < 32; ++v) line += ",12345.678900";
        line += "\r\n";
        std::string block;
        while (block.size() < (1 << 20)) block += line;
        const std::int64_t total = g_sizeMb << 20;
        for (std::int64_t written = 0; written < total; written += static_cast<std::int64_t>(block.size()))
            std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::string folder, first, second;
    std::uintmax_t bytes = 0;
};

Fixture& Files() {
    static Fixture f;
    return f;
}

int Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void RemoveOutputs() {
    for (const char* name : {"/out.csv", "/cp1.csv", "/cp2.csv"}) ::unlink((Files().folder + name).c_str());
    // Leave the disk idle between runs so one run's write-back does not land in the next.
    ::sync();
}

void BM_Combine(benchmark::State& state) {
    platform::ScriptedUiHost ui(platform::MsgAnswer::Yes);
    for (auto _ : state) {
        state.PauseTiming();
        RemoveOutputs();
        state.ResumeTiming();
        const CombineResult r =
            CombineFiles({Files().first, Files().second, Files().folder + "/out.csv"}, ui);
        if (!r.ok) {
            state.SkipWithError(r.message.c_str());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Files().bytes));
}

// range(0): 1 also flushes the copies to disk, as the combination does.
void BM_CpBaseline(benchmark::State& state) {
    const std::string cp1 = Files().folder + "/cp1.csv", cp2 = Files().folder + "/cp2.csv";
    for (auto _ : state) {
        state.PauseTiming();
        RemoveOutputs();
        state.ResumeTiming();
        if (Run({"cp", Files().first, cp1}) != 0 || Run({"cp", Files().second, cp2}) != 0 ||
            (state.range(0) && Run({"sync", cp1, cp2}) != 0)) {
            state.SkipWithError("cp failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Files().bytes));
}

}  // namespace

BENCHMARK(BM_Combine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CpBaseline)
    ->ArgName("sync")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size-mb=", 10) == 0)
            g_sizeMb = std::max<std::int64_t>(1, std::atoll(argv[i] + 10));
        else
            rest.push_back(argv[i]);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    Files();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
