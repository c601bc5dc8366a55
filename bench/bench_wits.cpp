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
            for (const std::string& line : f) {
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

}  // namespace

BENCHMARK_MAIN();
