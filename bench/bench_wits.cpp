// WITS0 frames: encoding frames of 32 mapped values against formatting the same numbers with
// snprintf("%.2f") alone, and splitting plus decoding frames against scanning the same text for
// line ends with memchr. Each benchmark handles 1,000,000 frames per run.
//
//   build/bench/bench_wits --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "wits/WitsDriver.h"
#include "wits/WitsFrame.h"

using namespace wits;

namespace {

constexpr int kFrames = 1000000;
constexpr int kBlockFrames = 1000;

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
            d.values[static_cast<std::size_t>(k)] =
                (static_cast<int>(seed >> 8) % 2000000 - 1000000) / 1000.0 * scale[k % 4];
        }
    }
    return records;
}

WitsFrameLayout Layout() {
    WitsFrameLayout l;
    l.dateId = 105;
    l.timeId = 106;
    for (int i = 0; i < 32; ++i) l.valueIds[static_cast<std::size_t>(i)] = static_cast<WitsId>(100 + 8 + i);
    return l;
}

void BM_WitsEncodeFrame(benchmark::State& state) {
    const auto records = Records();
    const WitsFrameLayout layout = Layout();
    std::string frame;
    std::size_t i = 0, bytes = 0;
    for (auto _ : state) {
        frame.clear();
        AppendWitsFrame(frame, layout, records[i++ & 1023]);
        bytes += frame.size();
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WitsEncodeFrame)->Iterations(kFrames);

// The baseline: the 32 numbers of a frame through snprintf("%.2f"), nothing else.
void BM_SnprintfValuesBaseline(benchmark::State& state) {
    const auto records = Records();
    char buf[64];
    std::size_t i = 0;
    for (auto _ : state) {
        const Data& d = records[i++ & 1023];
        int n = 0;
        for (int k = 0; k < 32; ++k)
            n += std::snprintf(buf, sizeof buf, "%.2f", d.values[static_cast<std::size_t>(k)]);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_SnprintfValuesBaseline)->Iterations(kFrames);

std::string FrameBlock() {
    const auto records = Records();
    const WitsFrameLayout layout = Layout();
    std::string text;
    for (int i = 0; i < kBlockFrames; ++i)
        AppendWitsFrame(text, layout, records[static_cast<std::size_t>(i) & 1023]);
    return text;
}

// Splitting and decoding every item line (the value converted), kBlockFrames frames per iteration.
void BM_WitsDecodeFrames(benchmark::State& state) {
    const std::string text = FrameBlock();
    WitsFrameSplitter splitter;
    std::vector<WitsFrameSplitter::Frame> frames;
    frames.reserve(kBlockFrames);
    double sum = 0;
    for (auto _ : state) {
        frames.clear();
        splitter.Feed(text, frames);
        for (const auto& f : frames)
            for (const std::string_view line : f) {
                const WitsItemLine item = DecodeWitsItemLine(line);
                if (item.kind == WitsItemLine::Kind::Value) sum += item.Value();
            }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WitsDecodeFrames)->Iterations(kFrames / kBlockFrames);

// The baseline: the same text scanned for its line ends with memchr.
void BM_MemchrLinesBaseline(benchmark::State& state) {
    const std::string text = FrameBlock();
    for (auto _ : state) {
        std::size_t lines = 0;
        const char* p = text.data();
        const char* end = p + text.size();
        while (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
            ++lines;
            p = static_cast<const char*>(lf) + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MemchrLinesBaseline)->Iterations(kFrames / kBlockFrames);

// A device that hands out a block of frames again and again, as a serial line would, then ends.
class BlockDevice : public CDevice {
public:
    BlockDevice(std::string block, int repeats)
        : CDevice(DeviceOptions()), block_(std::move(block)), left_(repeats) {}
    bool Open(platform::ErrorRecord&) override {
        state_ = kOpen;
        return true;
    }
    void Close() override { state_ = kClosed; }
    bool IsFileSource() const override { return true; }  // the reader waits for room: nothing dropped
    int Read(void* buffer, int length) override {
        if (left_ == 0) {
            endOfData_ = true;
            return 0;
        }
        const std::size_t n = std::min(block_.size() - pos_, static_cast<std::size_t>(length));
        std::memcpy(buffer, block_.data() + pos_, n);
        pos_ += n;
        if (pos_ == block_.size()) {
            pos_ = 0;
            --left_;
        }
        return static_cast<int>(n);
    }

private:
    std::string block_;
    std::size_t pos_ = 0;
    int left_;
};

class CountingHandler : public IDataHandler {
public:
    void OnData(const Data* d) override {
        sum += d->values[1];
        ++records;
    }
    void OnHeader(JobHeader*) override {}
    void OnComment(const std::string&) override {}
    void OnStopped(bool) override {
        std::lock_guard l(m);
        stopped = true;
        cv.notify_all();
    }
    void OnError(const std::string&) override {}
    void Wait() {
        std::unique_lock l(m);
        cv.wait(l, [&] { return stopped; });
    }
    double sum = 0;
    std::int64_t records = 0;
    std::mutex m;
    std::condition_variable cv;
    bool stopped = false;
};

// 1,000,000 frames through CWitsDriver as it runs: the line reader, the splitter, the decoder, the
// record and the hand-over to the consumer on the dispatch thread. One iteration is the whole run.
void BM_WitsDriverFrames(benchmark::State& state) {
    const std::string block = FrameBlock();
    WitsLinkSettings settings;
    for (int i = 0; i < 32; ++i) {
        WitsField f;
        f.name = "V" + std::to_string(i);
        f.record = 1;
        f.item = 8 + i;
        f.varNo = static_cast<std::int16_t>(i < 31 ? i + 1 : 31);
        settings.fields.push_back(f);
    }
    for (auto _ : state) {
        CountingHandler handler;
        CWitsDriver driver(&handler, std::make_unique<BlockDevice>(block, kFrames / kBlockFrames), settings);
        driver.Start();
        handler.Wait();
        driver.Stop();
        if (handler.records != kFrames) state.SkipWithError("frames were lost");
        benchmark::DoNotOptimize(handler.sum);
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * block.size() * (kFrames / kBlockFrames)));
}
BENCHMARK(BM_WitsDriverFrames)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Its baseline: the same 1,000,000 frames of text scanned for line ends with memchr.
void BM_MemchrDriverBaseline(benchmark::State& state) {
    const std::string text = FrameBlock();
    for (auto _ : state) {
        std::size_t lines = 0;
        for (int r = 0; r < kFrames / kBlockFrames; ++r) {
            const char* p = text.data();
            const char* end = p + text.size();
            while (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
                ++lines;
                p = static_cast<const char*>(lf) + 1;
            }
        }
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_MemchrDriverBaseline)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
