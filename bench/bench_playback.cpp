// Playback of a recorded job: a data file of 1,000,000 records of 32 values played back through the
// document (file device without pacing, CSV mode, reader and dispatch threads, the record store;
// no files written), against `wc -l` of the same file in the same round.
//
//   build/bench/bench_playback [--rounds=N]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "app/AppCore.h"
#include "document/StoreView.h"
#include "document/TidemarkDoc.h"
#include "jobdata/CsvFile.h"
#include "platform/ScriptedUiHost.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

// One record per line after the header. BM_PlayBack waits for the view to report this many
// records, and both benchmarks count this many items per iteration.
constexpr int kRecords = 1000000;
constexpr int kValues = 32;

// Builds a temporary home with a minimal configuration and a CSV data file of kRecords records,
// and removes the whole folder again on destruction.
struct Fixture {
    Fixture() {
        // mkdtemp replaces the trailing XXXXXX in place, so on success pattern holds the name of
        // the folder it created.
        char pattern[] = "/tmp/helmscope-bench-playback-XXXXXX";
        home = ::mkdtemp(pattern) ? pattern : "/tmp/helmscope-bench-playback";
        fs::create_directories(home + "/Data");
        std::FILE* c = std::fopen((home + "/Helmscope.config").c_str(), "wb");
        std::fputs(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Helmscope version=\"2\">\r\n"
            "<stravikDevice ip=\"127.0.0.1\" port=\"5000\" downloadDir=\"%MY_DOCS%\\Data\" />\r\n"
            "</Helmscope>\r\n",
            c);
        std::fclose(c);

        // The header takes the document's default columns, then kValues variables named V0 upward.
        JobHeader h;
        CTidemarkDoc::SetDefaultColumns(h);
        h.varCount = kValues;
        for (int v = 0; v < kValues; ++v) h.names[static_cast<std::size_t>(v)] = "V" + std::to_string(v);
        dataFile = home + "/input.csv";
        std::FILE* f = std::fopen(dataFile.c_str(), "wb");
        const std::string header = FormatCsvHeader(h, HelmscopeVersionText());
        std::fwrite(header.data(), 1, header.size(), f);
        std::vector<char> buf(kCsvRecordMaxLength);
        Data d;
        d.count = kValues;
        d.tm = {0, 0, 12, 5, 2, 124, 2, 64, 0};
        // Time fields come from the record index, so neighbouring records are one second apart.
        // Record 3725 gives sec 5, min 2 (62 % 60), hour 1, mday 1 and fraction 25.
        for (int i = 0; i < kRecords; ++i) {
            d.tm.sec = i % 60;
            d.tm.min = i / 60 % 60;
            d.tm.hour = i / 3600 % 24;
            d.tm.mday = 1 + i / 86400;
            d.fraction = i % 100;
            // Values repeat with period 997. Value v of record i is 1000*v + (i % 997)*0.37, so
            // v=2, i=1000 gives 2000 + 3*0.37 = 2001.11.
            for (int v = 0; v < kValues; ++v)
                d.values[static_cast<std::size_t>(v)] = 1000.0 * v + (i % 997) * 0.37;
            // The returned length is used as the byte count, so only the formatted part of buf
            // reaches the file.
            std::fwrite(buf.data(), 1, FormatCsvRecord(d, buf.data()), f);
        }
        std::fclose(f);
        // The file size feeds the bytes-per-second rate of both benchmarks.
        bytes = fs::file_size(dataFile);
        ::setenv("TZ", "UTC", 1);
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    std::string home;
    std::string dataFile;
    std::uintmax_t bytes = 0;
};

// The fixture and its million-record file are built on the first call and destroyed at exit. Both
// benchmarks share them.
Fixture& Files() {
    static Fixture f;
    return f;
}

// Runs a program with its output thrown away; its exit status.
int RunQuiet(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // posix_spawnp needs argv to end with a null pointer. The pointers borrow from args, which
    // outlives the call.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output (descriptor 1) goes to /dev/null. Standard error stays shared with this
    // process.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn returns -1 without waiting for any child.
    if (r != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that did not exit normally, for example one killed by a signal, also yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_WcLines(benchmark::State& state) {
    const std::string path = Files().dataFile;
    // RUSAGE_CHILDREN only counts children that have been waited for, which RunQuiet does. The
    // difference after the loop is therefore the processor time of the wc runs.
    const double cpuBefore = bench::CpuSeconds(RUSAGE_CHILDREN);
    for (auto _ : state)
        if (RunQuiet({"wc", "-l", path}) != 0) {
            state.SkipWithError("wc failed");
            return;
        }
    // Processor time of the child, steadier than its real time on a loaded machine.
    state.counters["wc_cpu_ms"] =
        (bench::CpuSeconds(RUSAGE_CHILDREN) - cpuBefore) * 1e3 / static_cast<double>(state.iterations());
    // Both benchmarks report kRecords items per iteration, so their item rates compare directly.
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Files().bytes));
}

// AppCore and the document are built once. Each iteration resets the document and view, plays the
// file and blocks until the record callback reports the last record.
void BM_PlayBack(benchmark::State& state) {
    ::setenv("HELMSCOPE_HOME", Files().home.c_str(), 1);
    platform::ScriptedUiHost ui;
    AppCore app(ui);
    app.Start();
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // Only the record callback is set. It gets the running count n and sets done once n reaches
    // kRecords. The mutex and condition variable carry that flag to the waiting benchmark thread.
    CStoreView view(CStoreView::Listener{.header = {},
                                         .record =
                                             [&](const Data&, std::size_t n) {
                                                 if (n < static_cast<std::size_t>(kRecords)) return;
                                                 std::lock_guard lock(m);
                                                 done = true;
                                                 cv.notify_all();
                                             },
                                         .comment = {},
                                         .filesStarted = {},
                                         .update = {}});
    CTidemarkDoc doc(app);
    doc.SetView(&view);
    doc.SetQuiet(true);
    double cpu = 0;  // processor time of the whole process (reader and dispatch threads) while played
    for (auto _ : state) {
        // Resetting the document and view is untimed, so each round starts from an empty store.
        // done must be cleared before playback, or the wait below would return at once.
        state.PauseTiming();
        doc.OnNewDocument();
        view.Clear();
        done = false;
        // Processor time is sampled while the timer is paused, so cpu covers only playback, the
        // wait and the disconnect.
        const double cpuBefore = bench::CpuSeconds(RUSAGE_SELF);
        state.ResumeTiming();
        // On failure the benchmark stops here rather than waiting for a done the callback would
        // never set.
        if (!doc.PlayBack(Files().dataFile)) {
            state.SkipWithError("the data file could not be played");
            return;
        }
        {
            std::unique_lock lock(m);
            // The predicate form covers a notification that came before the wait started, and also
            // spurious wake-ups.
            cv.wait(lock, [&] { return done; });
        }
        cpu += bench::CpuSeconds(RUSAGE_SELF) - cpuBefore;
        // Disconnect runs inside the timed region, so ending the playback is part of each round's
        // cost.
        doc.Disconnect(false);
    }
    state.counters["cpu_ms"] = cpu * 1e3 / static_cast<double>(state.iterations());
    // Checked once after all rounds: playback must leave the application's data folder empty.
    if (!fs::is_empty(app.DataFolder())) state.SkipWithError("playback wrote a file");
    state.counters["stored"] = static_cast<double>(view.Records().Count());
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    // On Linux ru_maxrss is in kilobytes, so it is multiplied by 1024 for bytes, then divided by
    // 1e6 for megabytes.
    state.counters["peak_MB"] = static_cast<double>(u.ru_maxrss) * 1024 / 1e6;
    // This is the size of the stored records alone, count times sizeof(Data). For 1,000,000
    // records that comes to exactly sizeof(Data) megabytes.
    state.counters["store_MB"] = static_cast<double>(view.Records().Count()) * sizeof(Data) / 1e6;
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Files().bytes));
}

}  // namespace

// One iteration is a whole playback or one wc run, so each benchmark runs once per round and
// reports wall time.
BENCHMARK(BM_WcLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PlayBack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
    // The last argument only calls Files(), which constructs the fixture and its data file.
    return bench::Main(argc, argv,
                       {{"Playback into document and store (no window) against wc -l, lines/s", "BM_PlayBack",
                         "BM_WcLines", 0.1, true}},
                       [] { Files(); });
}
