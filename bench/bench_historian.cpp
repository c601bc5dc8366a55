// The office historian against a throw-away PostgreSQL cluster (initdb in /tmp, a Unix socket,
// the server's own default durability) and mosquitto on 127.0.0.1 (a port the system chose):
//  - BM_IngestFromBroker / BM_PsqlCopy: 1,000,000 records (HELMSCOPE_BENCH_HISTORIAN_RECORDS) of
//    32 values waiting at the broker for the historian's session, stored by the service (buffer,
//    batches, one transaction each) until the last is committed; the baseline is psql's \copy of
//    the same rows (text, the same four decimals) into a table like the records table (its key
//    and index included). Publishing them to the broker is not timed.
//  - BM_ReadHistorianDay / BM_ReadDataFileDay: a day of one job (86,400 records of 32 values) read
//    with `helmscope-cli read --source historian:...?job=ID` against the same job's data file read
//    with `read --source file:` (output to /dev/null); BM_DeviceHistorianDay / BM_DeviceFileDay: the
//    same bytes through the devices alone, without the driver and the JSON printing.
// Every benchmark runs once per round (--rounds=N), so a case and its baseline alternate
// (bench/BenchSupport.h; docs/PERFORMANCE.md).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/PgCluster.h"
#include "BenchSupport.h"
#include "historian/HistorianDevice.h"
#include "historian/HistorianService.h"
#include "historian/HistorianStore.h"
#include "historian/JobText.h"
#include "historian/Schema.h"
#include "jobdata/CsvFile.h"
#include "link/FileDevice.h"
#include "network/ServerTexts.h"

namespace fs = std::filesystem;

namespace {

const int kRecords = [] {
    const char* n = std::getenv("HELMSCOPE_BENCH_HISTORIAN_RECORDS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 1000000;
}();
constexpr int kDay = 86400;
constexpr int kValues = 32;
constexpr const char* kPrefix = "bench";

// Standard output to `out`, standard error to `err` (the same file when empty).
pid_t Spawn(const std::vector<std::string>& args, const std::string& out = "/dev/null",
            const std::string& err = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int i = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = err.empty() ? o : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(i, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

// Record i: its time (one a second from 2024-03-04 00:00:00) and 32 values of two decimals.
Data MakeRecord(int i) {
    Data d;
    d.tm = {i % 60, i / 60 % 60, i / 3600 % 24, 4 + i / 86400, 2, 124, 0, 0, 0};
    d.count = kValues;
    for (int v = 0; v < kValues; ++v)
        d.values[static_cast<std::size_t>(v)] = ((i * 7 + v * 13) % 100000) / 100.0;
    return d;
}

JobHeader MakeHeader(const std::string& serial) {
    JobHeader h;
    h.varCount = kValues;
    for (int v = 0; v < kValues; ++v) {
        h.names[static_cast<std::size_t>(v)] = "Var" + std::to_string(v + 1);
        h.units[static_cast<std::size_t>(v)] = "u";
        h.variableList[static_cast<std::size_t>(v)] = v;
    }
    h.serialNumber = serial;
    h.firmwareVersion = "3.0";
    return h;
}

// Publishes the relay's messages (stamped) over MQTT 5 and waits until the broker has them all.
class Publisher {
public:
    explicit Publisher(int port) {
        mosq_ = mosquitto_new(nullptr, true, this);
        mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        mosquitto_int_option(mosq_, MOSQ_OPT_SEND_MAXIMUM, 1000);
        mosquitto_publish_callback_set(
            mosq_, [](mosquitto*, void* self, int) { ++static_cast<Publisher*>(self)->acked_; });
        mosquitto_connect_callback_set(mosq_, [](mosquitto*, void* self, int rc) {
            static_cast<Publisher*>(self)->connected_ = rc == 0;
        });
        mosquitto_connect(mosq_, "127.0.0.1", port, 60);
        mosquitto_loop_start(mosq_);
        // Nothing before the broker's answer: libmosquitto sends what was queued before it again
        // after it, which the historian would count as duplicates.
        for (int i = 0; i < 1000 && !connected_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Publisher() {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
    }
    void Send(const std::string& topic, const std::string& payload, long long job, long long seq) {
        // Never more than a window ahead of the broker: libmosquitto would hold the rest in memory.
        while (sent_ - acked_ > 5000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mosquitto_property* p = nullptr;
        mosquitto_property_add_string_pair(&p, MQTT_PROP_USER_PROPERTY, "job", std::to_string(job).c_str());
        mosquitto_property_add_string_pair(&p, MQTT_PROP_USER_PROPERTY, "seq", std::to_string(seq).c_str());
        mosquitto_publish_v5(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                             1, false, p);
        mosquitto_property_free_all(&p);
        ++sent_;
    }
    void Drain() {
        while (acked_ < sent_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

private:
    mosquitto* mosq_;
    std::atomic<long long> sent_{0}, acked_{0};
    std::atomic<bool> connected_{false};
};

struct Fixture {
    std::string home;
    int port = 0;
    pid_t broker = -1;
    std::unique_ptr<pg_test::Cluster> cluster;
    std::string conninfo;
    std::string dayConninfo;  // a database of its own, which the ingest's rounds never empty
    std::string copyFile;     // the rows of the ingest, as psql's \copy reads them
    std::vector<std::string> payloads;
    std::string dayFile;  // a day of one job as its data file
    std::int64_t dayJob = 0;
    int round = 0;

    Fixture() {
        mosquitto_lib_init();
        char pattern[] = "/tmp/helmscope-bench-historian-XXXXXX";
        home = ::mkdtemp(pattern) ? pattern : "/tmp/helmscope-bench-historian";
        port = FreePort();
        std::ofstream(home + "/mosquitto.conf")
            << "listener " << port << " 127.0.0.1\nallow_anonymous true\nuser root\n"
            << "max_queued_messages 0\nmax_queued_bytes 0\n";
        broker = Spawn({"mosquitto", "-c", home + "/mosquitto.conf"}, home + "/mosquitto.log");
        for (int i = 0; i < 200 && !Accepts(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));

        // The server's defaults (fsync and synchronous commit on), as an office server runs.
        cluster = std::make_unique<pg_test::Cluster>("shared_buffers = 256MB\nmax_wal_size = 4GB\n");
        if (!cluster->Ok() || !cluster->CreateDatabase("historian")) {
            std::fprintf(stderr, "bench_historian: %s\n", cluster->Error().c_str());
            std::exit(1);
        }
        conninfo = cluster->ConnInfo("historian");
        historian::PgConnection db;
        if (!db.Connect(conninfo) || !historian::MigrateSchema(db).ok) std::exit(1);
        db.Exec("CREATE TABLE copy_target (LIKE historian.records INCLUDING INDEXES)");

        // The ingest's payloads and the same rows for \copy.
        copyFile = home + "/records.copy";
        std::ofstream copy(copyFile, std::ios::binary);
        payloads.reserve(static_cast<std::size_t>(kRecords));
        std::string row;
        for (int i = 0; i < kRecords; ++i) {
            const Data d = MakeRecord(i);
            payloads.push_back(network::FormatServerRecord(d));
            char at[32];
            std::snprintf(at, sizeof at, "2024-03-%02d %02d:%02d:%02d", d.tm.mday, d.tm.hour, d.tm.min,
                          d.tm.sec);
            row = "1\t" + std::to_string(2 + i) + "\t" + at + "\t{";
            for (int v = 0; v < kValues; ++v) {
                char n[32];
                std::snprintf(n, sizeof n, v ? ",%.4f" : "%.4f", d.values[static_cast<std::size_t>(v)]);
                row += n;
            }
            copy << row << "}\n";
        }
        copy.close();

        // The service's session at the broker, so that what is published waits there for it.
        // It must have subscribed before it stops, or the broker keeps nothing for it.
        std::atomic<bool> subscribed{false};
        historian::HistorianService service(Options(), [&](const nlohmann::json& j) {
            if (j.value("kind", "") == "broker" && j.value("event", "") == "connected") subscribed = true;
        });
        std::string error;
        if (!service.Start(error)) {
            std::fprintf(stderr, "bench_historian: %s\n", error.c_str());
            std::exit(1);
        }
        for (int i = 0; i < 2000 && !subscribed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        service.Stop(10000);
        if (!subscribed) {
            std::fprintf(stderr, "bench_historian: the service did not subscribe at the broker\n");
            std::exit(1);
        }

        // A day of one job: stored straight into the tables and written as its data file.
        if (!cluster->CreateDatabase("dayjob")) std::exit(1);
        dayConninfo = cluster->ConnInfo("dayjob");
        historian::PgConnection day;
        if (!day.Connect(dayConninfo) || !historian::MigrateSchema(day).ok) std::exit(1);
        historian::IngestBatch batch;
        const JobHeader header = MakeHeader("SITE-DAY");
        const std::uint32_t job = batch.Job("SITE-DAY", 1);
        batch.headers.push_back({job, 1, network::FormatServerHeader(header, false, "1.0.0"), "3.0", ""});
        dayFile = home + "/day.csv";
        CCSVFile csv;
        csv.Open(dayFile);
        csv.WriteHeader(header);
        for (int i = 0; i < kDay; ++i) {
            const Data d = MakeRecord(i);
            csv.WriteRecord(d);
            historian::RelayRecord r;
            historian::ParseRelayRecord(network::FormatServerRecord(d), r);
            batch.AddRecord(job, 2 + i, r);
        }
        csv.Close();
        historian::HistorianStore store;
        historian::StoreCounts counts;
        if (!store.Write(day, batch, counts, error)) std::exit(1);
        auto id = day.Query("SELECT id FROM historian.jobs WHERE serial = 'SITE-DAY'");
        dayJob = std::atoll(PQgetvalue(id->get(), 0, 0));
        day.Exec("VACUUM ANALYZE");
    }
    ~Fixture() {
        cluster.reset();
        if (broker > 0) {
            ::kill(broker, SIGTERM);
            Wait(broker);
        }
        std::error_code ec;
        if (!std::getenv("HELMSCOPE_BENCH_KEEP")) fs::remove_all(home, ec);
    }
    historian::ServiceOptions Options() const {
        historian::ServiceOptions o;
        o.broker.url = "mqtt://127.0.0.1:" + std::to_string(port);
        o.broker.prefix = kPrefix;
        o.broker.clientId = "bench-historian";
        o.conninfo = conninfo;
        o.bufferItems = 200000;
        o.batchItems = 50000;
        return o;
    }
};

Fixture& F() {
    static Fixture f;
    return f;
}

void BM_IngestFromBroker(benchmark::State& state) {
    Fixture& f = F();
    for (auto _ : state) {
        state.PauseTiming();
        {
            historian::PgConnection db;
            db.Connect(f.conninfo);
            db.Exec("TRUNCATE historian.records, historian.headers, historian.comments, historian.jobs");
            db.Exec("CHECKPOINT");
        }
        // A new job each round, waiting at the broker for the historian's session.
        const long long job = ++f.round;
        {
            Publisher pub(f.port);
            const std::string site = "SITE-" + std::to_string(job);
            pub.Send(std::string(kPrefix) + "/" + site + "/header",
                     network::FormatServerHeader(MakeHeader(site), false, "1.0.0"), job, 1);
            const std::string topic = std::string(kPrefix) + "/" + site + "/data";
            for (int i = 0; i < kRecords; ++i)
                pub.Send(topic, f.payloads[static_cast<std::size_t>(i)], job, 2 + i);
            pub.Drain();
        }
        state.ResumeTiming();
        // How often the intake paused at the buffer's bound and the database went away: each
        // time the broker sends its in-flight window again, which comes back as duplicates.
        std::atomic<int> paused{0}, lost{0};
        historian::HistorianService service(f.Options(), [&](const nlohmann::json& j) {
            const std::string kind = j.value("kind", ""), event = j.value("event", "");
            if (kind == "broker" && event == "paused") ++paused;
            if (kind == "database" && event == "lost") ++lost;
        });
        std::string error;
        if (!service.Start(error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        while (service.GetCounts().records < static_cast<std::uint64_t>(kRecords))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto c = service.Stop(10000);
        state.counters["duplicates"] = static_cast<double>(c.duplicates);
        state.counters["received"] = static_cast<double>(c.received);
        state.counters["paused"] = paused.load();
        state.counters["db_lost"] = lost.load();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_PsqlCopy(benchmark::State& state) {
    Fixture& f = F();
    for (auto _ : state) {
        state.PauseTiming();
        {
            historian::PgConnection db;
            db.Connect(f.conninfo);
            db.Exec("TRUNCATE copy_target");
            db.Exec("CHECKPOINT");
        }
        state.ResumeTiming();
        const int rc = Wait(Spawn({f.cluster->Bin() + "/psql", "-X", "-q", "-d", f.conninfo, "-c",
                                   "\\copy copy_target FROM '" + f.copyFile + "'"}));
        if (rc != 0) state.SkipWithError("psql \\copy failed");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_ReadHistorianDay(benchmark::State& state) {
    Fixture& f = F();
    for (auto _ : state)
        if (Wait(Spawn({HELMSCOPE_BENCH_CLI, "read", "--source",
                        "historian:" + f.dayConninfo + "?job=" + std::to_string(f.dayJob)},
                       "/dev/null", f.home + "/read.err")) != 0) {
            std::ifstream out(f.home + "/read.err");
            std::string line, last;
            while (std::getline(out, line))
                if (!line.empty()) last = line;
            state.SkipWithError(("read failed: " + last).c_str());
        }
    state.SetItemsProcessed(state.iterations() * kDay);
}

void BM_ReadDataFileDay(benchmark::State& state) {
    Fixture& f = F();
    for (auto _ : state)
        if (Wait(Spawn({HELMSCOPE_BENCH_CLI, "read", "--source", "file:" + f.dayFile}, "/dev/null",
                       f.home + "/read.err")) != 0)
            state.SkipWithError("read failed");
    state.SetItemsProcessed(state.iterations() * kDay);
}

std::size_t ReadAll(CDevice& device) {
    platform::ErrorRecord e;
    if (!device.Open(e)) return 0;
    std::vector<char> buffer(1 << 16);
    std::size_t total = 0;
    int n;
    while ((n = device.Read(buffer.data(), static_cast<int>(buffer.size()))) > 0)
        total += static_cast<std::size_t>(n);
    device.Close();
    return total;
}

void BM_DeviceHistorianDay(benchmark::State& state) {
    Fixture& f = F();
    for (auto _ : state) {
        historian::HistorianDevice device(historian::HistorianJobOptions(f.dayConninfo, f.dayJob, 1000000));
        if (ReadAll(device) < static_cast<std::size_t>(kDay))
            state.SkipWithError("the job could not be read");
    }
    state.SetItemsProcessed(state.iterations() * kDay);
}

void BM_DeviceFileDay(benchmark::State& state) {
    Fixture& f = F();
    for (auto _ : state) {
        CFileDevice device(FileOptions(f.dayFile, 1000000));
        if (ReadAll(device) < static_cast<std::size_t>(kDay))
            state.SkipWithError("the file could not be read");
    }
    state.SetItemsProcessed(state.iterations() * kDay);
}

}  // namespace

BENCHMARK(BM_IngestFromBroker)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PsqlCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ReadHistorianDay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ReadDataFileDay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DeviceHistorianDay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DeviceFileDay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    return bench::Main(argc, argv,
                       {{"ingest from the broker against psql \\copy of the same rows", "BM_IngestFromBroker",
                         "BM_PsqlCopy", 3.0},
                        {"a day of one job: read --source historian: against read --source file: (rate)",
                         "BM_ReadHistorianDay", "BM_ReadDataFileDay", 0.5, true},
                        {"a day of one job through the devices alone (rate)", "BM_DeviceHistorianDay",
                         "BM_DeviceFileDay", 0, true}},
                       [] { F(); });
}
