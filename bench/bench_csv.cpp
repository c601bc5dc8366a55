// The data file writer against a dd-like copy of a file of the same size, in blocks of the
// average line length (one read and one write per block), measured in the same run.
//
//   build/bench/bench_csv            prints both and the ratio writer / copy per line
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "jobdata/CsvFile.h"

namespace {

constexpr int kLines = 100000;

std::string Folder() {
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
    std::vector<Data> records(1024);
    unsigned seed = 12345;
    for (std::size_t i = 0; i < records.size(); ++i) {
        Data& d = records[i];
        d.tm = {static_cast<int>(i % 60), 30, 14, 15, 2, 124, 5, 74, 0};
        d.count = 32;
        for (int k = 0; k < 32; ++k) {
            seed = seed * 1103515245u + 12345u;
            const double scale[] = {1.0, 100.0, 10000.0, 0.01};
            d.values[k] = (static_cast<int>(seed >> 8) % 2000000 - 1000000) / 1000.0 * scale[k % 4];
        }
    }
    return records;
}

std::size_t AverageLineLength(const std::vector<Data>& records) {
    char buf[kCsvRecordMaxLength];
    std::size_t total = 0;
    for (const Data& d : records) total += FormatCsvRecord(d, buf);
    return total / records.size();
}

void BM_CsvWriteRecord(benchmark::State& state) {
    const auto records = Records();
    CCSVFile file;
    if (!file.Open(Folder() + "/writer.csv")) {
        state.SkipWithError(file.ErrorText().c_str());
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        if (!file.WriteRecord(records[i++ % records.size()])) state.SkipWithError("write failed");
    }
    file.Close();
    state.counters["line_bytes"] = static_cast<double>(AverageLineLength(records));
}
BENCHMARK(BM_CsvWriteRecord)->Iterations(kLines);

// Formatting alone, for the split between formatting and the write per line.
void BM_CsvFormatRecord(benchmark::State& state) {
    const auto records = Records();
    char buf[kCsvRecordMaxLength];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatCsvRecord(records[i++ % records.size()], buf));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CsvFormatRecord);

void BM_CopyBlocksBaseline(benchmark::State& state) {
    const std::size_t block = AverageLineLength(Records());
    const std::string source = Folder() + "/source.bin";
    {
        const std::string chunk(block * 1024, 'x');
        std::FILE* f = std::fopen(source.c_str(), "wb");
        for (int i = 0; i < kLines / 1024 + 1; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
        std::fclose(f);
    }
    const int in = ::open(source.c_str(), O_RDONLY);
    const int out = ::open((Folder() + "/copy.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buf(block);
    for (auto _ : state) {
        if (::read(in, buf.data(), block) != static_cast<ssize_t>(block)) state.SkipWithError("read failed");
        if (::write(out, buf.data(), block) != static_cast<ssize_t>(block))
            state.SkipWithError("write failed");
    }
    ::close(in);
    ::close(out);
    state.counters["line_bytes"] = static_cast<double>(block);
}
BENCHMARK(BM_CopyBlocksBaseline)->Iterations(kLines);

// Keeps the time per iteration of each benchmark so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) perLine[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perLine;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto writer = reporter.perLine.find("BM_CsvWriteRecord/iterations:100000");
    const auto copy = reporter.perLine.find("BM_CopyBlocksBaseline/iterations:100000");
    if (writer != reporter.perLine.end() && copy != reporter.perLine.end() && copy->second > 0)
        std::printf("\nwriter / copy per line: %.2f (limit 3.00)\n", writer->second / copy->second);
    std::remove((Folder() + "/writer.csv").c_str());
    std::remove((Folder() + "/source.bin").c_str());
    std::remove((Folder() + "/copy.bin").c_str());
    ::rmdir(Folder().c_str());
    benchmark::Shutdown();
    return 0;
}
