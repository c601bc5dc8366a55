// The acquisition document's cost: a data file of 100,000 records played without pacing through the
// driver, the document, the data file and the record store (no window), against the driver path
// alone in the same round (the file device, reader and dispatch threads and a counting consumer).
//
//   build/bench/bench_document [--rounds=N]
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "BenchSupport.h"
#include "app/AppCore.h"
#include "document/StoreView.h"
#include "document/TidemarkDoc.h"
#include "jobdata/CsvFile.h"
#include "link/FileDevice.h"
#include "link/TidemarkDriver.h"
#include "platform/ScriptedUiHost.h"

namespace fs = std::filesystem;

namespace {

// kRecords is both the number of records in the data file and the count at which Countdown
// releases Wait.
constexpr int kRecords = 100000;

// A home folder with a configuration (logger on loopback) and a data file of kRecords records.
struct Fixture {
    Fixture() {
        // If mkdtemp fails, a fixed folder is used instead. The configuration then puts the logger
        // on loopback and turns on averaging.
        char pattern[] = "/tmp/helmscope-bench-doc-XXXXXX";
        home = ::mkdtemp(pattern) ? pattern : "/tmp/helmscope-bench-doc";
        fs::create_directories(home + "/Data");
        std::FILE* c = std::fopen((home + "/Helmscope.config").c_str(), "wb");
        std::fputs(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Helmscope version=\"2\">\r\n"
            "<stravikDevice ip=\"127.0.0.1\" port=\"5000\" downloadDir=\"%MY_DOCS%\\Data\" />\r\n"
            "<average enabled=\"1\" points=\"4\" />\r\n</Helmscope>\r\n",
            c);
        std::fclose(c);

        JobHeader h;
        // The header uses the document's default columns, so the played-back file has the layout
        // the document expects.
        CTidemarkDoc::SetDefaultColumns(h);
        std::string text = FormatCsvHeader(h, HelmscopeVersionText());
        std::vector<char> buf(kCsvRecordMaxLength);
        Data d;
        d.count = 16;
        d.tm = {0, 0, 12, 5, 2, 124, 2, 64, 0};
        for (int i = 0; i < kRecords; ++i) {
            // The time advances one second per record: hour = 6 + i / 3600. For example, i = 3661
            // gives 07:01:01.
            d.tm.sec = i % 60;
            d.tm.min = i / 60 % 60;
            d.tm.hour = 6 + i / 3600;
            d.fraction = i % 100;
            for (int v = 0; v < 16; ++v)
                d.values[static_cast<std::size_t>(v)] = 1000.0 * v + (i % 997) * 0.37;
            text.append(buf.data(), FormatCsvRecord(d, buf.data()));
        }
        dataFile = home + "/input.csv";
        std::FILE* f = std::fopen(dataFile.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        ::setenv("TZ", "UTC", 1);
    }
    ~Fixture() {
        // Removes the whole home folder, ignoring errors, when the static Fixture is destroyed at
        // exit.
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    std::string home;
    std::string dataFile;
};

Fixture& Files() {
    static Fixture f;
    return f;
}

std::unique_ptr<CFileDevice> OpenInput() {
    // Each run needs a new device, because the driver or document takes ownership of it. CSV mode
    // makes it read the file as a data file.
    auto device = std::make_unique<CFileDevice>(FileOptions(Files().dataFile, 1000000));
    device->SetCsvMode(true);
    return device;
}

class Countdown {
public:
    // Called on the consumer's thread with a running count. Only the call that reaches kRecords
    // takes the lock and wakes Wait.
    void Arrived(std::size_t n) {
        if (n < static_cast<std::size_t>(kRecords)) return;
        std::lock_guard lock(m_);
        done_ = true;
        cv_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return done_; });
        // done_ is reset, so the same Countdown can serve the next iteration.
        done_ = false;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
};

class CountingHandler : public IDataHandler {
public:
    explicit CountingHandler(Countdown& c) : c_(c) {}
    void OnData(const Data* d) override {
        // Summing the last of the 16 values gives the work a result, so it cannot be optimised
        // away.
        sum_ += d->values[15];
        c_.Arrived(++records_);
    }
    void OnHeader(JobHeader*) override {}
    void OnComment(const std::string&) override {}
    void OnStopped(bool) override {}
    void OnError(const std::string&) override {}
    double sum_ = 0;

private:
    Countdown& c_;
    std::size_t records_ = 0;
};

void BM_DriverPathOnly(benchmark::State& state) {
    Countdown done;
    for (auto _ : state) {
        // A new handler each iteration restarts the record count at zero. Stop is called only
        // after every record has arrived.
        CountingHandler handler(done);
        auto device = OpenInput();
        platform::ErrorRecord out;
        if (!device->Open(out)) {
            state.SkipWithError(out.message.c_str());
            return;
        }
        CTidemarkDriver driver(&handler, std::move(device), CTidemarkDriver::kLoggerMode);
        driver.SetCsvMode(true);
        driver.Start();
        done.Wait();
        driver.Stop();
        benchmark::DoNotOptimize(handler.sum_);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// range(0) 0: recorded as a live source (job file, data file, store); 1: played back (store only).
void BM_DocumentPath(benchmark::State& state) {
    ::setenv("HELMSCOPE_HOME", Files().home.c_str(), 1);
    platform::ScriptedUiHost ui;
    AppCore app(ui);
    app.Start();
    Countdown done;
    // Only the record callback is set. It passes the view's running count to Countdown, so the
    // loop ends when the store has all kRecords records.
    CStoreView view(CStoreView::Listener{.header = {},
                                         .record = [&](const Data&, std::size_t n) { done.Arrived(n); },
                                         .comment = {},
                                         .filesStarted = {},
                                         .update = {}});
    CTidemarkDoc doc(app);
    doc.SetView(&view);
    doc.SetQuiet(true);
    for (auto _ : state) {
        // Resetting the document, clearing the view and emptying the data folder are not timed.
        // Every round therefore starts with an empty store and writes new files.
        state.PauseTiming();
        doc.OnNewDocument();
        view.Clear();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(app.DataFolder(), ec)) fs::remove(e.path(), ec);
        state.ResumeTiming();
        // range(0) = 1 plays the file straight into the document. 0 connects a file device as if
        // it were a live logger.
        if (state.range(0) ? !doc.PlayBack(Files().dataFile)
                           : !doc.ConnectDevice(OpenInput(), CTidemarkDoc::kLoggerMode)) {
            state.SkipWithError("the data file could not be played");
            return;
        }
        done.Wait();
        doc.Disconnect(false);
    }
    // For recording only: if no data file path is known and the data folder is empty, the run is
    // marked as failed.
    if (!state.range(0) && doc.JobFiles().DataFilePath().empty() && fs::is_empty(app.DataFolder()))
        state.SkipWithError("no data file was written");
    state.counters["stored"] = static_cast<double>(view.Records().Count());
    state.SetItemsProcessed(state.iterations() * kRecords);
}

}  // namespace

BENCHMARK(BM_DriverPathOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DocumentPath)
    ->ArgName("playback")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

int main(int argc, char** argv) {
    // Each entry pairs a case with its baseline from the same rounds, using the names Google
    // Benchmark gives the argument variants.
    return bench::Main(argc, argv,
                       {{"Document, playback (store only), against the driver path",
                         "BM_DocumentPath/playback:1", "BM_DriverPathOnly", 1.5},
                        {"Document recording (data file written through), against the driver path",
                         "BM_DocumentPath/playback:0", "BM_DriverPathOnly", 1.5}});
}
