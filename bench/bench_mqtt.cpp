// The MQTT relay against a local mosquitto broker on 127.0.0.1 (a port the system chose):
//  - BM_Publisher / BM_MosquittoPub: 100,000 records (by default) (each a data line and its JSON form, so
//    200,000 messages at QoS 1) until 1, 10 or 100 mosquitto_sub processes have received every
//    message; the baseline is mosquitto_pub -l sending the same payloads in the same run.
//  - BM_Acquisition: a data file of 100,000 records recorded through the document (job file, data
//    file, store) with the MQTT relay publishing to the broker, against the same without it.
//    Besides real and process time it takes the processor time of the driver's dispatch thread,
//    the thread that hands each record to the relay, and that of every thread of the process but
//    the relay's (reader, dispatch, the document's writers: the acquisition path itself).
// Every benchmark runs once per round (--rounds=N), so a case and its baseline alternate
// (bench/BenchSupport.h; docs/PERFORMANCE.md).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "app/AppCore.h"
#include "document/StoreView.h"
#include "document/TidemarkDoc.h"
#include "jobdata/CsvFile.h"
#include "link/FileDevice.h"
#include "network/MqttPublisher.h"
#include "network/ServerTexts.h"
#include "platform/ScriptedUiHost.h"

namespace fs = std::filesystem;

namespace {

// HELMSCOPE_BENCH_MQTT_RECORDS=N runs a shorter job (the fan-out to 100 subscribers on a loaded
// 2-core machine takes minutes per round at 100,000).
const int kRecords = [] {
    const char* n = std::getenv("HELMSCOPE_BENCH_MQTT_RECORDS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 100000;
}();

pid_t Spawn(const std::vector<std::string>& args, const std::string& in = "/dev/null",
            const std::string& out = "/dev/null") {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int i = ::open(in.c_str(), O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(i, 0);
        ::dup2(o, 1);
        ::dup2(o, 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// The broker, a home folder with a configuration, the records and their payloads, made once.
struct Fixture {
    Fixture() {
        char pattern[] = "/tmp/helmscope-bench-mqtt-XXXXXX";
        home = ::mkdtemp(pattern) ? pattern : "/tmp/helmscope-bench-mqtt";
        fs::create_directories(home + "/Data");
        port = FreePort();
        std::FILE* conf = std::fopen((home + "/mosquitto.conf").c_str(), "wb");
        std::fprintf(conf,
                     "listener %d 127.0.0.1\nallow_anonymous true\nuser root\nmax_queued_messages 1000000\n"
                     "max_inflight_messages 200\n",
                     port);
        std::fclose(conf);
        broker = Spawn({"mosquitto", "-c", home + "/mosquitto.conf"});
        for (int i = 0; i < 200 && !Accepts(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));

        std::FILE* c = std::fopen((home + "/Helmscope.config").c_str(), "wb");
        std::fputs(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Helmscope version=\"2\">\r\n"
            "<stravikDevice ip=\"127.0.0.1\" port=\"5000\" downloadDir=\"%MY_DOCS%\\Data\" />\r\n"
            "<average enabled=\"1\" points=\"4\" />\r\n</Helmscope>\r\n",
            c);
        std::fclose(c);
        CTidemarkDoc::SetDefaultColumns(header);
        header.varCount = 16;
        header.serialNumber = "SN-BENCH";
        std::string csv = FormatCsvHeader(header, HelmscopeVersionText());
        std::vector<char> buf(kCsvRecordMaxLength);
        std::string payloads;
        Data d;
        d.count = 16;
        d.tm = {0, 0, 12, 5, 2, 124, 2, 64, 0};
        for (int i = 0; i < kRecords; ++i) {
            d.tm.sec = i % 60;
            d.tm.min = i / 60 % 60;
            d.tm.hour = 6 + i / 3600;
            d.time = 1709640000 + i;
            for (int v = 0; v < 16; ++v)
                d.values[static_cast<std::size_t>(v)] = 1000.0 * v + (i % 997) * 0.37;
            records.push_back(d);
            csv.append(buf.data(), FormatCsvRecord(d, buf.data()));
            std::string line = network::FormatServerRecord(d);
            line.resize(line.size() - 2);  // mosquitto_pub -l takes one message per line
            payloads += line + "\n" + network::FormatMqttJson(header, d) + "\n";
        }
        dataFile = home + "/input.csv";
        std::FILE* f = std::fopen(dataFile.c_str(), "wb");
        std::fwrite(csv.data(), 1, csv.size(), f);
        std::fclose(f);
        payloadFile = home + "/payloads.txt";
        f = std::fopen(payloadFile.c_str(), "wb");
        std::fwrite(payloads.data(), 1, payloads.size(), f);
        std::fclose(f);
        this->payloads = std::move(payloads);
        ::setenv("TZ", "UTC", 1);
    }
    ~Fixture() {
        if (broker > 0) {
            ::kill(broker, SIGTERM);
            ::waitpid(broker, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(port); }

    std::string home, dataFile, payloadFile;
    std::string payloads;  // mosquitto_pub's input, one message a line
    int port = 0;
    pid_t broker = -1;
    JobHeader header;
    std::vector<Data> records;
};

Fixture& F() {
    static Fixture f;
    return f;
}

// n mosquitto_sub processes on topic, each ending once it has received every message.
std::vector<pid_t> Subscribers(int n, const std::string& topic) {
    std::vector<pid_t> subs;
    for (int i = 0; i < n; ++i)
        subs.push_back(Spawn({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(F().port), "-q", "1",
                              "-t", topic, "-C", std::to_string(2 * kRecords)}));
    // Time to connect and subscribe (outside the measurement).
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + 10 * n));
    return subs;
}

bool WaitAll(std::vector<pid_t>& pids, int timeoutSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool ok = true;
    for (pid_t p : pids) {
        int status = 0;
        while (::waitpid(p, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(p, SIGTERM);
                ::waitpid(p, &status, 0);
                ok = false;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    pids.clear();
    return ok;
}

int round_ = 0;

void BM_Publisher(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const std::string prefix = "bench/ours" + std::to_string(++round_);
        std::vector<pid_t> subs = Subscribers(n, prefix + "/#");
        network::MqttPublisher publisher("bench");
        MqttSettings s;
        s.enabled = true;
        s.url = F().Url();
        s.prefix = prefix;
        s.queueRecords = kRecords;  // nothing dropped: the broker's pace is measured
        publisher.Start(s);
        while (!publisher.GetCounts().connected) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state.ResumeTiming();
        for (const Data& d : F().records) publisher.RelayRecord(d);
        const bool ok = WaitAll(subs, 1200);
        state.PauseTiming();
        publisher.Stop();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("a subscriber did not receive every message");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_MosquittoPub(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const std::string topic = "bench/base" + std::to_string(++round_) + "/data";
        std::vector<pid_t> subs = Subscribers(n, topic);
        // mosquitto_pub -l reads the payloads from a pipe that stays open until every subscriber
        // has every message: at the end of its input it disconnects without waiting for the
        // messages it still holds (mosquitto 2.0.11 loses them), and a file's end comes long
        // before the broker has them all.
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe for mosquitto_pub");
            return;
        }
        state.ResumeTiming();
        std::vector<pid_t> pub = {Spawn({"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(F().port),
                                         "-q", "1", "-t", topic, "-l"},
                                        "/proc/self/fd/" + std::to_string(in[0]))};
        ::close(in[0]);
        std::thread writer([fd = in[1]] {
            const std::string& bytes = F().payloads;
            for (std::size_t done = 0; done < bytes.size();) {
                const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (w <= 0) return;
                done += static_cast<std::size_t>(w);
            }
        });
        // Done when every subscriber has every message, as for ours; mosquitto_pub's own exit
        // (its last acknowledgements) is not timed.
        const bool ok = WaitAll(subs, 1200);
        state.PauseTiming();
        if (!ok) ::kill(pub.front(), SIGTERM);  // a writer still waiting on the pipe then fails
        writer.join();
        ::close(in[1]);
        WaitAll(pub, 60);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("a subscriber did not receive every message");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// Processor time of the dispatch thread per played file, by round, for publishing off (0) and on (1).
std::map<int, std::vector<double>> dispatchCpu;
// The same for every thread of the process but the relay's, by round.
std::map<int, std::vector<double>> acquisitionCpu;

// Processor time of the relay's threads (named "mqtt-relay"), from the scheduler's own count.
double RelayCpuSeconds() {
    double sum = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "mqtt-relay") continue;
        std::ifstream stat(task.path() / "schedstat");
        double ns = 0;
        if (stat >> ns) sum += ns * 1e-9;
    }
    return sum;
}

class Countdown {
public:
    // On the dispatch thread: a new driver's thread starts at zero, so its time at the last
    // record is what the whole file cost it.
    void Arrived(std::size_t n) {
        if (n < static_cast<std::size_t>(kRecords)) return;
        cpu_ = bench::ThreadCpuSeconds();
        std::lock_guard lock(m_);
        done_ = true;
        cv_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return done_; });
        done_ = false;
    }
    double Cpu() const { return cpu_; }

private:
    double cpu_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
};

// range(0): 0 without the relay, 1 with it publishing to the broker (600-record queue, as
// configured by default: a replay far faster than a logger drops what the broker cannot take).
void BM_Acquisition(benchmark::State& state) {
    ::setenv("HELMSCOPE_HOME", F().home.c_str(), 1);
    platform::ScriptedUiHost ui;
    AppCore app(ui);
    app.Start();
    Countdown done;
    CStoreView view(CStoreView::Listener{.header = {},
                                         .record = [&](const Data&, std::size_t n) { done.Arrived(n); },
                                         .comment = {},
                                         .filesStarted = {},
                                         .update = {}});
    CTidemarkDoc doc(app);
    doc.SetView(&view);
    doc.SetQuiet(true);
    network::MqttPublisher publisher("bench");
    if (state.range(0)) {
        MqttSettings s;
        s.enabled = true;
        s.url = F().Url();
        s.prefix = "bench/acquisition";
        publisher.Start(s);
        doc.SetDataServer(CTidemarkDoc::kMqttRelaySlot, &publisher);
    }
    double cpuSum = 0;
    double acquisitionSum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        doc.OnNewDocument();
        view.Clear();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(app.DataFolder(), ec)) fs::remove(e.path(), ec);
        auto device = std::make_unique<CFileDevice>(FileOptions(F().dataFile, 1000000));
        device->SetCsvMode(true);
        const double processBefore = bench::CpuSeconds(RUSAGE_SELF);
        const double relayBefore = RelayCpuSeconds();
        state.ResumeTiming();
        if (!doc.ConnectDevice(std::move(device), CTidemarkDoc::kLoggerMode)) {
            state.SkipWithError("the data file could not be played");
            return;
        }
        done.Wait();
        state.PauseTiming();
        acquisitionSum += bench::CpuSeconds(RUSAGE_SELF) - processBefore - (RelayCpuSeconds() - relayBefore);
        cpuSum += done.Cpu();
        doc.Disconnect(false);
        state.ResumeTiming();
    }
    dispatchCpu[static_cast<int>(state.range(0))].push_back(cpuSum / static_cast<double>(state.iterations()));
    acquisitionCpu[static_cast<int>(state.range(0))].push_back(acquisitionSum /
                                                               static_cast<double>(state.iterations()));
    const network::MqttPublisher::Counts c = publisher.GetCounts();
    state.counters["published"] =
        static_cast<double>(c.publishedRecords) / static_cast<double>(state.iterations());
    state.counters["dropped"] =
        static_cast<double>(c.droppedRecords) / static_cast<double>(state.iterations());
    doc.SetDataServer(CTidemarkDoc::kMqttRelaySlot, nullptr);
    publisher.Stop();
    state.SetItemsProcessed(state.iterations() * kRecords);
}

}  // namespace

BENCHMARK(BM_Publisher)
    ->ArgName("subscribers")
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_MosquittoPub)
    ->ArgName("subscribers")
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Acquisition)
    ->ArgName("publishing")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(2.0);

int main(int argc, char** argv) {
    // A write into the pipe of a mosquitto_pub that has gone fails instead of ending the bench.
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<bench::Comparison> comparisons;
    for (const char* n : {"1", "10", "100"})
        comparisons.push_back(
            {std::string("publishing to ") + n + " subscriber(s), ours against mosquitto_pub",
             std::string("BM_Publisher/subscribers:") + n, std::string("BM_MosquittoPub/subscribers:") + n,
             1.5});
    comparisons.push_back(
        {"acquisition, publishing on / off (real time; processor time of the whole process)",
         "BM_Acquisition/publishing:1", "BM_Acquisition/publishing:0", 1.2, false, true});
    const int rc = bench::Main(argc, argv, comparisons);
    const auto print = [](const char* what, const std::vector<double>& on, const std::vector<double>& off) {
        const std::size_t k = std::min(off.size(), on.size());
        if (k == 0) return;
        std::vector<double> ratio;
        for (std::size_t i = 0; i < k; ++i) ratio.push_back(on[i] / off[i]);
        const bench::Spread a = bench::SpreadOf(on), b = bench::SpreadOf(off), r = bench::SpreadOf(ratio);
        std::printf(
            "acquisition, %s per file, publishing on / off\n  on: %s [%s - %s]\n"
            "  off: %s [%s - %s]\n  ratio: %.4g [%.4g - %.4g]\n",
            what, bench::Time(a.median).c_str(), bench::Time(a.min).c_str(), bench::Time(a.max).c_str(),
            bench::Time(b.median).c_str(), bench::Time(b.min).c_str(), bench::Time(b.max).c_str(), r.median,
            r.min, r.max);
    };
    print("dispatch thread's processor time", dispatchCpu[1], dispatchCpu[0]);
    print("processor time of every thread but the relay's", acquisitionCpu[1], acquisitionCpu[0]);
    return rc;
}
