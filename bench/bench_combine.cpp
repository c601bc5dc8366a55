// Combining two recordings (CombineFiles: ordering, a temporary file in the system's temporary
// folder filled by the kernel's file-to-file copy and flushed to disk with fsync, the move onto the
// destination) against `cat A B > DEST` of the same two files, and `cat` followed by `sync DEST`
// (the durability the combination gives), round by round.
//
//   build/bench/bench_combine [--lines=N] [--rounds=N]    N lines of 32 values in each input,
//                                                          500,000 unless given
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

#include "BenchSupport.h"
#include "document/CombineFiles.h"
#include "jobdata/CsvFile.h"
#include "platform/ScriptedUiHost.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

long g_lines = 500000;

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
        for (long i = 0; i < g_lines; ++i) std::fwrite(line.data(), 1, line.size(), f);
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

// Runs a program, its standard output into `out` when given; its exit status.
int Run(const std::vector<std::string>& args, const std::string& out = {}) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!out.empty())
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void RemoveOutputs() {
    for (const char* name : {"/out.csv", "/cat.csv"}) ::unlink((Files().folder + name).c_str());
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

// cat A B > DEST, the order the combination writes (the earlier day first).
void BM_Cat(benchmark::State& state) {
    const std::string dest = Files().folder + "/cat.csv";
    for (auto _ : state) {
        state.PauseTiming();
        RemoveOutputs();
        state.ResumeTiming();
        if (Run({"cat", Files().second, Files().first}, dest) != 0) {
            state.SkipWithError("cat failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Files().bytes));
}

// The same, then sync DEST: on disk, as the combination's fsync leaves it.
void BM_CatSync(benchmark::State& state) {
    const std::string dest = Files().folder + "/cat.csv";
    for (auto _ : state) {
        state.PauseTiming();
        RemoveOutputs();
        state.ResumeTiming();
        if (Run({"cat", Files().second, Files().first}, dest) != 0 || Run({"sync", dest}) != 0) {
            state.SkipWithError("cat failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Files().bytes));
}

}  // namespace

BENCHMARK(BM_Combine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CatSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--lines=", 8) == 0)
            g_lines = std::max(1L, std::atol(argv[i] + 8));
        else
            rest.push_back(argv[i]);
    }
    return bench::Main(
        static_cast<int>(rest.size()), rest.data(),
        {{"Combining two files against cat A B > DEST", "BM_Combine", "BM_Cat", 1.2},
         {"Combining two files against cat A B > DEST; sync DEST", "BM_Combine", "BM_CatSync"}},
        [] { Files(); });
}
