// Replay of a recorded job in the desktop program: the application object, its main frame on the
// offscreen platform, File > Open of a job whose data file is played back (the question answered
// Yes), until the chart holds every record, the source has stopped and the GUI's queued work has
// run; against `wc -l` of the same data file in the same round. Also the process' memory: its
// peak, what it holds after a replay, and the record stores' own size.
//
// bench_replay_gui [--records=N] [--rounds=N] [benchmark flags]; 1,000,000 records of 32 values
// unless given.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "app/AppFolders.h"
#include "chart/SeriesBunch.h"
#include "chart/gui/Graph.h"
#include "document/TidemarkDoc.h"
#include "jobdata/CsvFile.h"
#include "shell/TidemarkApp.h"
#include "view/gui/TidemarkView.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

long g_records = 1000000;
constexpr int kValues = 32;

struct Fixture {
    Fixture() {
        char pattern[] = "/tmp/helmscope-bench-replay-XXXXXX";
        folder = ::mkdtemp(pattern) ? pattern : "/tmp/helmscope-bench-replay";
        roots.programFolder = folder + "/bin";
        roots.systemDataFolder = folder + "/var-lib";
        roots.userDataHome = folder + "/data";
        roots.userConfigHome = folder + "/config";
        roots.homeOverride = folder + "/home";
        fs::create_directories(roots.homeOverride);
        fs::create_directories(folder + "/jobs");
        std::ofstream(roots.homeOverride + "/Helmscope.config", std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Helmscope version=\"2\">\r\n"
               "<tracks total=\"4\"/><plotVariables/>\r\n<stravikDevice ip=\"127.0.0.1\" port=\"5000\"/>\r\n"
               "</Helmscope>\r\n";
        jobFile = folder + "/jobs/job.tdg";
        dataFile = folder + "/jobs/job.csv";
        std::ofstream(jobFile, std::ios::binary);  // an empty job file: its data file is offered

        JobHeader h;
        CTidemarkDoc::SetDefaultColumns(h);
        h.varCount = kValues;
        for (int v = 0; v < kValues; ++v) h.names[static_cast<std::size_t>(v)] = "V" + std::to_string(v);
        std::FILE* f = std::fopen(dataFile.c_str(), "wb");
        const std::string header = FormatCsvHeader(h, HelmscopeVersionText());
        std::fwrite(header.data(), 1, header.size(), f);
        std::vector<char> buf(kCsvRecordMaxLength);
        Data d;
        d.count = kValues;
        d.tm = {0, 0, 12, 5, 2, 124, 2, 64, 0};
        for (long i = 0; i < g_records; ++i) {
            d.tm.sec = static_cast<int>(i % 60);
            d.tm.min = static_cast<int>(i / 60 % 60);
            d.tm.hour = static_cast<int>(i / 3600 % 24);
            d.tm.mday = static_cast<int>(1 + i / 86400);
            d.fraction = static_cast<int>(i % 100);
            for (int v = 0; v < kValues; ++v)
                d.values[static_cast<std::size_t>(v)] = 1000.0 * v + static_cast<double>(i % 997) * 0.37;
            std::fwrite(buf.data(), 1, FormatCsvRecord(d, buf.data()), f);
        }
        std::fclose(f);
        bytes = fs::file_size(dataFile);
        lines = g_records + static_cast<long>(std::count(header.begin(), header.end(), '\n'));
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::string folder;
    InstallRoots roots;
    std::string jobFile, dataFile;
    std::uintmax_t bytes = 0;
    long lines = 0;
};

Fixture& Files() {
    static Fixture f;
    return f;
}

double ResidentMb() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

double PeakMb() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) * 1024 / 1e6;
}

int RunQuiet(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The desktop program, started once (as a user would) and reused by every round.
struct Program {
    Program() {
        app = std::make_unique<CTidemarkApp>(Files().roots);
        ok = app->InitInstance({});
        if (ok) app->Core().SetStartupFlags(false, false);
        QCoreApplication::processEvents();
        baseMb = ResidentMb();
    }
    std::unique_ptr<CTidemarkApp> app;
    bool ok = false;
    double baseMb = 0;
};

Program& Desktop() {
    static Program p;
    return p;
}

// Answers the playback question (and any other) with Yes from the event loop.
void AnswerYes() {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                timer->stop();
                timer->deleteLater();
                if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                    yes->click();
                else
                    box->accept();
                return;
            }
    });
    timer->start(1);
}

void BM_WcLines(benchmark::State& state) {
    for (auto _ : state)
        if (RunQuiet({"wc", "-l", Files().dataFile}) != 0) {
            state.SkipWithError("wc failed");
            return;
        }
    state.counters["lines"] = static_cast<double>(Files().lines);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Files().bytes));
}

void BM_DesktopReplay(benchmark::State& state) {
    Program& p = Desktop();
    if (!p.ok) {
        state.SkipWithError("the program did not start");
        return;
    }
    double heldMb = 0;
    for (auto _ : state) {
        AnswerYes();
        p.app->OpenJobFile(Files().jobFile);
        Graph::CGraph* chart = p.app->View()->Chart();
        // The program's own event loop, idle between events as it is for a user (a loop of
        // processEvents calls would spin and take the processor from the replay).
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        bool ended = false;
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            ended = chart->BunchA()->Count() >= static_cast<std::size_t>(g_records) &&
                    !p.app->Document()->IsConnected();
            if (ended || std::chrono::steady_clock::now() > until) loop.quit();
        });
        check.start(10);
        loop.exec();
        if (!ended) {
            state.SkipWithError("the replay did not end");
            return;
        }
        // The queued work the replay left (repaints, the stop) runs before the clock stops.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        heldMb = ResidentMb();
    }
    const double records = static_cast<double>(p.app->View()->Chart()->BunchA()->Count());
    state.counters["records"] = records;
    state.counters["lines_per_s"] =
        benchmark::Counter(static_cast<double>(g_records) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["base_MB"] = p.baseMb;
    state.counters["held_MB"] = heldMb;
    state.counters["peak_MB"] = PeakMb();
    // Raw and averaged records: what the chart must keep.
    state.counters["stores_MB"] = 2.0 * records * sizeof(Data) / 1e6;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Files().bytes));
}

void Prepare() {
    Files();
    Desktop();
}

}  // namespace

BENCHMARK(BM_WcLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DesktopReplay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--records=", 10) == 0)
            g_records = std::max(1L, std::atol(argv[i] + 10));
        else
            rest.push_back(argv[i]);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's data servers listen on the loopback address on ports the system chooses.
    qputenv("HELMSCOPE_DATA_SERVER", "127.0.0.1:0");
    ::setenv("TZ", "UTC", 1);
    int qargc = 1;
    QApplication qapp(qargc, argv);
    const int status = bench::Main(static_cast<int>(rest.size()), rest.data(),
                                   {{"Desktop replay (File > Open, offscreen) against wc -l, lines/s",
                                     "BM_DesktopReplay", "BM_WcLines", 0.05, true}},
                                   Prepare);
    Desktop().app->Frame()->close();
    Desktop().app->ExitInstance();
    return status;
}
