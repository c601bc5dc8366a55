// The data file writer (100,000 lines of 32 values, formatted and written through line by line)
// against `dd bs=<average line length>` copying a file of the same size, one read and one write
// per line, round by round.
//
//   build/bench/bench_csv [--rounds=N]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "jobdata/CsvFile.h"

extern char** environ;

namespace {

constexpr int kLines = 100000;

std::string Folder() {
    // Built once, on the first call, and shared by every benchmark and by main's clean-up. mkdtemp
    // replaces the XXXXXX with a unique name. A failure aborts, because no benchmark could write
    // its files without the folder.
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/helmscope-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return folder;
}

// Records of 32 values with a realistic spread of magnitudes.
std::vector<Data> Records() {
    // The 1024 records are made once per benchmark and reused cyclically (i % 1024), so making the
    // data costs nothing inside the timed loop.
    std::vector<Data> records(1024);
    unsigned seed = 12345;
    for (std::size_t i = 0; i < records.size(); ++i) {
        Data& d = records[i];
        d.tm = {static_cast<int>(i % 60), 30, 14, 15, 2, 124, 5, 74, 0};
        d.count = 32;
        for (int k = 0; k < 32; ++k) {
            // A linear congruential step from a fixed seed, so every run formats the same values
            // and gets the same average line length.
            seed = seed * 1103515245u + 12345u;
            const double scale[] = {1.0, 100.0, 10000.0, 0.01};
            // seed >> 8 is always non-negative as an int, so the value falls in -1000.000 to
            // 999.999. Scaling by k % 4 spreads the magnitudes: for k = 1, up to about 100,000;
            // for k = 3, below 10.
            d.values[k] = (static_cast<int>(seed >> 8) % 2000000 - 1000000) / 1000.0 * scale[k % 4];
        }
    }
    return records;
}

// Formats every record into a stack buffer and sums the returned lengths. The integer division
// truncates, and records must not be empty.
std::size_t AverageLineLength(const std::vector<Data>& records) {
    char buf[kCsvRecordMaxLength];
    std::size_t total = 0;
    for (const Data& d : records) total += FormatCsvRecord(d, buf);
    return total / records.size();
}

void BM_CsvWriteFile(benchmark::State& state) {
    const auto records = Records();
    for (auto _ : state) {
        CCSVFile file;
        // Each round creates a new writer.csv in the shared folder. Failing to open, or any failed
        // write, skips the run with the writer's message and ends it.
        if (!file.Open(Folder() + "/writer.csv")) {
            state.SkipWithError(file.ErrorText().c_str());
            return;
        }
        for (int i = 0; i < kLines; ++i)
            if (!file.WriteRecord(records[static_cast<std::size_t>(i) % records.size()])) {
                state.SkipWithError("write failed");
                return;
            }
        file.Close();
    }
    // The average line length and the line count are reported beside the time, so the run can be
    // matched against the dd baseline.
    state.counters["line_bytes"] = static_cast<double>(AverageLineLength(records));
    state.counters["lines"] = kLines;
}
BENCHMARK(BM_CsvWriteFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Formatting alone, for the split between formatting and the write per line.
void BM_CsvFormatRecord(benchmark::State& state) {
    const auto records = Records();
    char buf[kCsvRecordMaxLength];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatCsvRecord(records[i++ % records.size()], buf));
        // ClobberMemory stops the compiler from dropping the writes into buf, which nothing reads.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CsvFormatRecord);

// Runs args[0], found through PATH, with the current environment and standard error sent to
// /dev/null, where dd prints its statistics. Returns the exit code, or -1 if the spawn failed or
// the child did not exit normally.
int RunQuiet(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// dd of as many blocks of the average line length as the writer writes lines.
void BM_DdBaseline(benchmark::State& state) {
    // The block size is the writer's average line length, so each dd block stands for one line:
    // one read and one write.
    const std::size_t block = AverageLineLength(Records());
    const std::string source = Folder() + "/source.bin";
    {
        // The source holds kLines / 1024 + 1 = 98 chunks of 1024 blocks, that is 100,352 blocks.
        // That is enough for count=kLines.
        const std::string chunk(block * 1024, 'x');
        std::FILE* f = std::fopen(source.c_str(), "wb");
        for (int i = 0; i < kLines / 1024 + 1; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
        std::fclose(f);
    }
    for (auto _ : state)
        if (RunQuiet({"dd", "if=" + source, "of=" + Folder() + "/copy.bin", "bs=" + std::to_string(block),
                      "count=" + std::to_string(kLines)}) != 0) {
            state.SkipWithError("dd failed");
            return;
        }
    state.counters["line_bytes"] = static_cast<double>(block);
    state.counters["lines"] = kLines;
}
BENCHMARK(BM_DdBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    const int status = bench::Main(
        argc, argv,
        {{"Data file writer against dd bs=<line size>, per line", "BM_CsvWriteFile", "BM_DdBaseline", 3.0}});
    // The benchmarks have finished by now. Each file is removed first, because rmdir succeeds only
    // on an empty folder.
    std::remove((Folder() + "/writer.csv").c_str());
    std::remove((Folder() + "/source.bin").c_str());
    std::remove((Folder() + "/copy.bin").c_str());
    ::rmdir(Folder().c_str());
    return status;
}
