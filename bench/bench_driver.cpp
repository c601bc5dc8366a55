// The logger-link driver's hot path: a file of 200,000 data lines of 32 values through the whole
// driver (file device without pacing -> reader thread -> queue -> dispatch thread -> a counting
// consumer), and, as the baseline of the same round, the parsing of the same lines alone.
//
//   build/bench/bench_driver [--rounds=N]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "link/FileDevice.h"
#include "link/LoggerProtocol.h"
#include "link/TidemarkDriver.h"
#include "platform/TempFile.h"

namespace {

constexpr int kLines = 200000;
// Each line has kValues values, and the handler and parser read the last one, kValues - 1.
constexpr int kValues = 32;

struct LineFile {
    LineFile() {
        // If the temporary file cannot be made, a fixed path under /tmp is used.
        const auto made = platform::CreateTempFile("/tmp", "helmscope-bench-");
        path = made ? *made : "/tmp/helmscope-bench-lines.txt";
        // The header lines start with '#'. The last one lists the 32 names V0 to V31.
        std::string text =
            "#  Stravik Job Data\n# SerialNumber SN-1\n# Firmware Version: 9.6a\n# FPGA Version: 3.2\n"
            "# JobType Pumping\n#";
        for (int v = 0; v < kValues; ++v) text += " V" + std::to_string(v);
        text += "\n";
        char buf[64];
        for (int i = 0; i < kLines; ++i) {
            std::string line;
            // The lines are 10 ms apart, with hundredths = i % 100. For example, i = 6123 gives
            // 12:01:01.23.
            std::snprintf(buf, sizeof buf, "03/05/2024 %02d:%02d:%02d.%02d", 12 + i / 360000 % 12,
                          i / 6000 % 60, i / 100 % 60, i % 100);
            line = buf;
            for (int v = 0; v < kValues; ++v) {
                std::snprintf(buf, sizeof buf, " %.2f", 1000.0 * v + (i % 997) * 0.37);
                line += buf;
            }
            lines.push_back(line);
            // The file gets CRLF line ends, while the in-memory copy used for parsing alone has no
            // line end.
            text += line + "\r\n";
        }
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    ~LineFile() { ::unlink(path.c_str()); }
    std::string path;
    std::vector<std::string> lines;
};

LineFile& Lines() {
    static LineFile file;
    return file;
}

class CountingHandler : public IDataHandler {
public:
    // The handler is never reset, so a new one is made every iteration. Only the call that reaches
    // kLines locks and notifies.
    void OnData(const Data* d) override {
        sum_ += d->values[kValues - 1];
        if (++records_ == kLines) {
            std::lock_guard lock(m_);
            done_ = true;
            cv_.notify_all();
        }
    }
    void OnHeader(JobHeader*) override {}
    void OnComment(const std::string&) override {}
    void OnStopped(bool) override {}
    void OnError(const std::string&) override {}
    void Wait() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return done_; });
    }
    double Sum() const { return sum_; }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    int records_ = 0;
    double sum_ = 0;
};

void BM_DriverFullPath(benchmark::State& state) {
    const std::string& path = Lines().path;
    for (auto _ : state) {
        CountingHandler handler;
        auto device = std::make_unique<CFileDevice>(FileOptions(path, 1000000));
        platform::ErrorRecord out;
        if (!device->Open(out)) {
            state.SkipWithError(out.message.c_str());
            return;
        }
        CTidemarkDriver driver(&handler, std::move(device), CTidemarkDriver::kLoggerMode);
        // Wait blocks until all kLines records have been dispatched. Only then does Stop shut the
        // reader and dispatch threads.
        driver.Start();
        handler.Wait();
        driver.Stop();
        benchmark::DoNotOptimize(handler.Sum());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_ParseLinesOnly(benchmark::State& state) {
    const auto& lines = Lines().lines;
    // The same parser and the same record are reused for every line, and the result of Parse is
    // not checked.
    DataLineParser parser;
    Data record;
    for (auto _ : state) {
        double sum = 0;
        for (const auto& l : lines) {
            parser.Parse(l, record);
            // Summing the last value mirrors the handler's work, so both sides do the same
            // per-record work after parsing.
            sum += record.values[kValues - 1];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

}  // namespace

// Both run once per round with wall-clock time, because the full path spends its time across
// threads.
BENCHMARK(BM_ParseLinesOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DriverFullPath)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
    // The callable passed to bench::Main calls Lines(), which builds the line file and the line
    // list on its first call.
    return bench::Main(argc, argv,
                       {{"Driver full path against parsing the same lines alone", "BM_DriverFullPath",
                         "BM_ParseLinesOnly", 2.0}},
                       [] { Lines(); });
}
