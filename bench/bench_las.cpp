// LAS export of a 24-hour job at one record a second (86,400 records of 32 values): the whole
// export (reading the data file twice, once to learn the index range, and writing the LAS file
// through a temporary file) against writing the same numbers with snprintf("%.6f") alone into a
// file, round by round. The row writer alone is measured too.
//
//   build/bench/bench_las [--rounds=N]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "document/LasExport.h"
#include "jobdata/CsvFile.h"
#include "link/LoggerProtocol.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 86400;
constexpr int kColumns = 32;

struct Fixture {
    Fixture() {
        char pattern[] = "/tmp/helmscope-bench-las-XXXXXX";
        folder = ::mkdtemp(pattern) ? pattern : "/tmp/helmscope-bench-las";
        data = folder + "/job.csv";
        JobHeader h;
        h.varCount = kColumns;
        for (int i = 0; i < kColumns; ++i) {
            h.names[i] = "Var" + std::to_string(i);
            h.units[i] = "psi";
        }
        std::string text = FormatCsvHeader(h, "1.0.0");
        BrokenDownTime start;
        start.year = 126;
        start.mon = 11;
        start.mday = 13;
        const std::int64_t t0 = LocalCalendarTime(start);
        std::vector<char> line(kCsvRecordMaxLength);
        for (int r = 0; r < kRecords; ++r) {
            Data d;
            d.time = t0 + r;
            d.tm = LocalBrokenDownTime(d.time);
            d.count = kColumns;
            for (int c = 0; c < kColumns; ++c) d.values[c] = 1000 * std::sin(r * 0.001 + c) + c * 10.5;
            records.push_back(d);
            text.append(line.data(), FormatCsvRecord(d, line.data()));
        }
        std::FILE* f = std::fopen(data.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::string folder, data;
    std::vector<Data> records;
};

Fixture& Job() {
    static Fixture f;
    return f;
}

void BM_ExportLas(benchmark::State& state) {
    const std::string out = Job().folder + "/out.las";
    for (auto _ : state) {
        LasExportResult result;
        std::string error;
        if (!ExportLas(Job().data, JobInformation{}, LasExportOptions{}, out, result, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
}

// The same rows (index and values) with snprintf alone, buffered by stdio into a file.
void BM_SnprintfAlone(benchmark::State& state) {
    const std::string out = Job().folder + "/snprintf.las";
    for (auto _ : state) {
        std::FILE* f = std::fopen(out.c_str(), "wb");
        char buf[400];
        const std::int64_t t0 = Job().records.front().time;
        for (const Data& d : Job().records) {
            int n = std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(d.time - t0));
            std::fwrite(buf, 1, static_cast<std::size_t>(n), f);
            for (int c = 0; c < kColumns; ++c) {
                n = std::snprintf(buf, sizeof buf, " %.6f", d.values[c]);
                std::fwrite(buf, 1, static_cast<std::size_t>(n), f);
            }
            std::fputc('\n', f);
        }
        std::fclose(f);
    }
}

// The row writer alone, into memory.
void BM_LasRows(benchmark::State& state) {
    std::vector<char> buf(LasRowCapacity(kColumns));
    std::size_t total = 0;
    for (auto _ : state) {
        const std::int64_t t0 = Job().records.front().time;
        for (const Data& d : Job().records)
            total += FormatLasRow(static_cast<double>(d.time - t0), d.values.data(), kColumns, buf.data());
        benchmark::DoNotOptimize(total);
    }
}

BENCHMARK(BM_ExportLas)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SnprintfAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LasRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(
        argc, argv,
        {{"LAS export of 86,400 records x 32 values vs snprintf alone", "BM_ExportLas", "BM_SnprintfAlone",
          1.5, false, true},
         {"LAS row writer alone vs snprintf alone", "BM_LasRows", "BM_SnprintfAlone", 0, false, true}},
        [] { Job(); });
}
