// Start-up cost of the configuration: loading the shipped Helmscope.config, then reading the curve
// settings and the tracks from it, against reading the same file's bytes (the baseline, measured in
// the same run).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "app/Config.h"
#include "app/ConfigSections.h"
#include "app/CurveSettings.h"
#include "platform/ScriptedUiHost.h"

namespace {

// The shipped configuration in a private folder, removed at exit. The logger address is set to the
// loopback address, as in every file the tests and benchmarks make.
struct ShippedFile {
    std::string folder;
    std::string path;
    ShippedFile() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_config.XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        path = folder + "/Helmscope.config";
        std::string text(Config::DefaultFile());
        const std::string from = "ip=\"192.168.0.5\"";
        if (const auto at = text.find(from); at != std::string::npos)
            text.replace(at, from.size(), "ip=\"127.0.0.1\"");
        std::ofstream(path, std::ios::binary) << text;
    }
    ~ShippedFile() {
        ::unlink(path.c_str());
        ::rmdir(folder.c_str());
    }
};

const ShippedFile& Shipped() {
    static const ShippedFile file;
    return file;
}

void BM_ReadFileBytes(benchmark::State& state) {
    const std::string& path = Shipped().path;
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        benchmark::DoNotOptimize(bytes.data());
    }
}

void BM_LoadConfig(benchmark::State& state) {
    const std::string& path = Shipped().path;
    platform::ScriptedUiHost ui;
    for (auto _ : state) {
        Config config(ui);
        if (!config.LoadConfig(path)) state.SkipWithError("the shipped configuration did not load");
        benchmark::DoNotOptimize(config.Root());
    }
}

void BM_ReadCurveSettings(benchmark::State& state) {
    platform::ScriptedUiHost ui;
    Config config(ui);
    if (!config.LoadConfig(Shipped().path)) state.SkipWithError("the shipped configuration did not load");
    for (auto _ : state) {
        CurveSettingsMap map = ReadCurveSettings(config);
        benchmark::DoNotOptimize(map.size());
    }
}

void BM_ReadTrackSettings(benchmark::State& state) {
    platform::ScriptedUiHost ui;
    Config config(ui);
    if (!config.LoadConfig(Shipped().path)) state.SkipWithError("the shipped configuration did not load");
    for (auto _ : state) {
        auto tracks = ReadTrackSettings(config, ui);
        benchmark::DoNotOptimize(tracks.data());
    }
}

// What a new document pays: load, then curve settings and tracks.
void BM_LoadAndReadAll(benchmark::State& state) {
    const std::string& path = Shipped().path;
    platform::ScriptedUiHost ui;
    for (auto _ : state) {
        Config config(ui);
        config.LoadConfig(path);
        CurveSettingsMap map = ReadCurveSettings(config);
        auto tracks = ReadTrackSettings(config, ui);
        benchmark::DoNotOptimize(map.size());
        benchmark::DoNotOptimize(tracks.data());
    }
}

}  // namespace

BENCHMARK(BM_ReadFileBytes);
BENCHMARK(BM_LoadConfig);
BENCHMARK(BM_ReadCurveSettings);
BENCHMARK(BM_ReadTrackSettings);
BENCHMARK(BM_LoadAndReadAll);
BENCHMARK_MAIN();
