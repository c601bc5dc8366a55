// The office historian end to end, every peer real: simulated sites (the logger simulator recorded
// by `helmscope-cli record --mqtt`, the relay of the desktop program) publishing through mosquitto
// on 127.0.0.1 to `helmscope-cli historian`, which stores into a throw-away PostgreSQL cluster;
// each stored job read back with `read --source historian:` and compared with the site's own data
// file. Outages of the broker, the database and the service itself lose and double nothing.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "HistorianPeers.h"
#include "support/LinkPeers.h"
#include "support/TempDir.h"

using namespace historian_test;
using namespace mqtt_test;
using namespace std::chrono_literals;

namespace {

// A predicate for WaitFor: it matches a JSON line of this kind and, when event is given, of this
// event too. Both strings are copied into the lambda, so it outlives the call.
auto Kind(const std::string& kind, const std::string& event = "") {
    return [kind, event](const json& j) {
        return j.value("kind", "") == kind && (event.empty() || j.value("event", "") == event);
    };
}

std::unique_ptr<Spawned> StartHistorian(const TempDir& dir, const Broker& broker, const std::string& conninfo,
                                        const std::string& name, std::vector<std::string> more = {}) {
    // Batches are flushed every 200 ms and progress is printed every second, so waits on the
    // database and on progress lines stay short. The prefix must match the one the sites relay
    // under.
    std::vector<std::string> args = {"historian", "--mqtt", broker.Url(), "--prefix", "office",
                                     "--db",      conninfo, "--flush-ms", "200",      "--progress-seconds",
                                     "1"};
    // Extra options go after the defaults; AStopStoresWhatItHolds gives --flush-ms again there
    // with its own value.
    args.insert(args.end(), more.begin(), more.end());
    // The service's output is kept in the named file of the folder; the restart test gives the
    // second service a second name.
    auto h = std::make_unique<Spawned>(HELMSCOPE_CLI, args, dir.File(name));
    return h;
}

// A site: the logger simulator recorded with the relay on.
struct Site {
    std::unique_ptr<LoggerSimProcess> sim;
    std::unique_ptr<Spawned> recorder;
    Site(const TempDir& dir, const Broker& broker, const std::string& serial, int records, int periodMs) {
        // A comment every 37 records puts comments into the stream. If the simulator does not
        // start, the recorder is never made, which the tests check through `recorder`.
        sim = std::make_unique<LoggerSimProcess>(std::vector<std::string>{
            "--period", std::to_string(periodMs), "--records", std::to_string(records), "--serial-number",
            serial, "--comment-every", "37"});
        if (!sim->Started()) return;
        // The recorder reads the simulator once without reconnecting and keeps its files in a home
        // of its own per serial. It relays under the office prefix with a queue of 100000, which
        // the outage test needs to hold everything sent while a peer is away.
        recorder = std::make_unique<Spawned>(
            HELMSCOPE_CLI,
            std::vector<std::string>{"record", "--no-reconnect", "--source",
                                     "tcp://127.0.0.1:" + std::to_string(sim->Port()), "--home",
                                     dir.File("home-" + serial), "--mqtt", broker.Url(), "--mqtt-prefix",
                                     "office", "--mqtt-queue", "100000", "--utility-port", "1"},
            dir.File("recorder-" + serial + ".txt"));
    }
    // The highest count among the recorder's records lines, 0 before the first one.
    long long Records() const {
        long long n = 0;
        for (const json& j : recorder->JsonLines())
            if (j.value("kind", "") == "records") n = std::max<long long>(n, j.value("count", 0LL));
        return n;
    }
    // The last data file the recorder reported, empty until it names one.
    std::string DataFile() const {
        std::string file;
        for (const json& j : recorder->JsonLines())
            if (j.value("kind", "") == "files" && !j.value("dataFile", "").empty()) file = j["dataFile"];
        return file;
    }
};

// The first listed job whose site is this serial, or none yet.
std::optional<json> JobOf(const std::string& conninfo, const std::string& site) {
    for (const json& j : Jobs(conninfo))
        if (j.value("site", "") == site) return j;
    return std::nullopt;
}

// The site's data file and the stored job, read the same way, are the same stream.
void ExpectStoredAsRecorded(const std::string& conninfo, const Site& site, const std::string& serial) {
    const std::vector<json> recorded = Stream(ReadSource("file:" + site.DataFile()));
    long long records = 0;
    // Each data item adds one; headers and comments add nothing.
    for (const json& j : recorded) records += j.value("kind", "") == "data";
    ASSERT_GT(records, 0);
    std::optional<json> job;
    // Storing lags the recorder, so this waits until the job holds at least as many records. It
    // then demands exactly as many, with no stream position missing.
    ASSERT_TRUE(WaitUntil([&] {
        job = JobOf(conninfo, serial);
        return job && (*job)["records"].get<long long>() >= records;
    })) << (job ? job->dump() : "no job of " + serial);
    EXPECT_EQ((*job)["records"].get<long long>(), records);
    EXPECT_EQ((*job)["missing"].get<long long>(), 0);
    // The stored job is read back through a historian: source (conninfo then ?job=id). It must
    // give the same items in the same order as the data file, headers compared by their fields.
    const std::vector<json> stored =
        Stream(ReadSource("historian:" + conninfo + "?job=" + std::to_string((*job)["id"].get<long long>())));
    ASSERT_EQ(stored.size(), recorded.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
        ASSERT_EQ(stored[i], recorded[i]) << serial << " item " << i;
}

}  // namespace

TEST(HistorianService, TwoSitesRecordingAtOnceLandInOneDatabaseAndReadBackAsTheirDataFiles) {
    REQUIRE_MOSQUITTO();
    REQUIRE_POSTGRES();
    TempDir dir;
    Broker broker(dir);
    Database db;
    ASSERT_TRUE(db.ok) << db.cluster.Error();
    auto historian = StartHistorian(dir, broker, db.ConnInfo(), "historian.txt");
    ASSERT_TRUE(historian->WaitFor(Kind("broker", "connected")))
        << historian->Output() << historian->Errors();

    // Fifty records a second each, so several share a second of the data file.
    Site a(dir, broker, "SITE-A", 300, 20);
    Site b(dir, broker, "SITE-B", 250, 20);
    ASSERT_TRUE(a.recorder && b.recorder);
    // Each recorder has to print its stopped line and exit with status 0 before the comparison
    // starts.
    for (Site* s : {&a, &b}) {
        ASSERT_TRUE(s->recorder->WaitFor(Kind("stopped"), 60000))
            << s->recorder->Output() << s->recorder->Errors();
        ASSERT_EQ(s->recorder->Wait(20000), 0) << s->recorder->Errors();
    }
    ExpectStoredAsRecorded(db.ConnInfo(), a, "SITE-A");
    ExpectStoredAsRecorded(db.ConnInfo(), b, "SITE-B");

    // After the service ends, its stopped line totals both sites: 300 plus 250 gives 550 records,
    // and nothing refused, unstamped or left unstored.
    ASSERT_EQ(historian->Terminate(), 0) << historian->Output();
    const auto stopped = historian->WaitFor(Kind("stopped"), 1000);
    ASSERT_TRUE(stopped) << historian->Output();
    EXPECT_EQ((*stopped)["records"], 550);
    EXPECT_EQ((*stopped)["refused"], 0);
    EXPECT_EQ((*stopped)["unstamped"], 0);
    EXPECT_EQ((*stopped)["unstored"], 0);
}

TEST(HistorianService, BrokerDatabaseAndServiceRestartsDuringAJobLoseAndDoubleNothing) {
    REQUIRE_MOSQUITTO();
    REQUIRE_POSTGRES();
    TempDir dir;
    Broker broker(dir);
    Database db;
    ASSERT_TRUE(db.ok) << db.cluster.Error();
    auto historian = StartHistorian(dir, broker, db.ConnInfo(), "historian-1.txt");
    ASSERT_TRUE(historian->WaitFor(Kind("broker", "connected")))
        << historian->Output() << historian->Errors();
    Site site(dir, broker, "SITE-R", 1500, 20);  // 30 s of job
    ASSERT_TRUE(site.recorder);
    // Records of SITE-R stored so far, 0 while the service has no job for it.
    auto stored = [&] {
        const auto job = JobOf(db.ConnInfo(), "SITE-R");
        return job ? (*job)["records"].get<long long>() : 0LL;
    };

    // The broker goes away and comes back (its sessions and retained header kept on disk).
    ASSERT_TRUE(WaitUntil([&] { return stored() >= 150; })) << historian->Output();
    broker.Stop();
    ASSERT_TRUE(historian->WaitFor(Kind("broker", "lost"), 10000)) << historian->Output();
    const long long atBrokerStop = site.Records();
    ASSERT_TRUE(WaitUntil([&] { return site.Records() >= atBrokerStop + 100; }));
    ASSERT_TRUE(broker.Start());
    const long long afterBroker = stored();
    ASSERT_TRUE(WaitUntil([&] { return stored() >= afterBroker + 200; })) << historian->Output();

    // The database goes away and comes back: the service buffers meanwhile.
    ASSERT_TRUE(db.cluster.Stop("fast"));
    ASSERT_TRUE(historian->WaitFor(Kind("database", "lost"), 10000)) << historian->Output();
    const long long atDbStop = site.Records();
    ASSERT_TRUE(WaitUntil([&] { return site.Records() >= atDbStop + 100; }));
    ASSERT_TRUE(db.cluster.Start()) << db.cluster.Error();
    const long long afterDb = stored();
    ASSERT_TRUE(WaitUntil([&] { return stored() >= afterDb + 200; })) << historian->Output();

    // The service itself stops and starts again; the broker keeps its session meanwhile.
    ASSERT_EQ(historian->Terminate(), 0) << historian->Output();
    const long long atServiceStop = site.Records();
    ASSERT_TRUE(WaitUntil([&] { return site.Records() >= atServiceStop + 100; }));
    auto again = StartHistorian(dir, broker, db.ConnInfo(), "historian-2.txt");

    ASSERT_TRUE(site.recorder->WaitFor(Kind("stopped"), 90000)) << site.recorder->Output();
    ASSERT_EQ(site.recorder->Wait(30000), 0) << site.recorder->Errors();
    const auto relay = site.recorder->WaitFor(Kind("mqtt", "summary"), 1000);
    ASSERT_TRUE(relay);
    ASSERT_EQ((*relay)["dropped"], 0) << "the relay's own queue must hold the outages";
    // A full, exact comparison with the data file shows that no record was lost or stored twice
    // across the three outages.
    ExpectStoredAsRecorded(db.ConnInfo(), site, "SITE-R");
    ASSERT_EQ(again->Terminate(), 0) << again->Output();
}

TEST(HistorianService, AStopStoresWhatItHolds) {
    REQUIRE_MOSQUITTO();
    REQUIRE_POSTGRES();
    TempDir dir;
    Broker broker(dir);
    Database db;
    ASSERT_TRUE(db.ok) << db.cluster.Error();
    // Nothing is written before the stop: a batch only when full (never) or after ten minutes.
    auto historian = StartHistorian(dir, broker, db.ConnInfo(), "historian.txt",
                                    {"--flush-ms", "600000", "--batch", "1000000"});
    ASSERT_TRUE(historian->WaitFor(Kind("broker", "connected"))) << historian->Output();
    StampedPublisher pub(broker.Port());
    ASSERT_TRUE(pub.Connected());
    // The header is retained, job 77 at position 1. The 400 data lines follow at positions 2 to
    // 401 with first values 0, 0.5, 1 and so on.
    pub.Publish("office/SITE-S/header", HeaderText("SITE-S", {"Pressure"}), 77, 1, true);
    for (int i = 0; i < 400; ++i) pub.Publish("office/SITE-S/data", DataLine(i, {i * 0.5}), 77, 2 + i);
    ASSERT_TRUE(pub.WaitAcknowledged());
    // Once progress reports all 400 received, they are held in the service and none is in the
    // table yet.
    ASSERT_TRUE(historian->WaitFor([](const json& j) {
        return j.value("kind", "") == "progress" && j.value("received", 0) == 400;
    })) << historian->Output();
    EXPECT_EQ(db.Sql("SELECT count(*) FROM historian.records"), "0\n");
    // Terminating must write what is held: the stopped line shows 400 records and nothing
    // unstored, and the table has all 400.
    ASSERT_EQ(historian->Terminate(), 0) << historian->Output();
    const auto stopped = historian->WaitFor(Kind("stopped"), 1000);
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["records"], 400);
    EXPECT_EQ((*stopped)["unstored"], 0);
    EXPECT_EQ(db.Sql("SELECT count(*) FROM historian.records"), "400\n");
}

TEST(HistorianService, RecordsBeforeAnyHeaderAndUnstampedMessagesAreRefusedAndCounted) {
    REQUIRE_MOSQUITTO();
    REQUIRE_POSTGRES();
    TempDir dir;
    Broker broker(dir);
    Database db;
    ASSERT_TRUE(db.ok) << db.cluster.Error();
    auto historian = StartHistorian(dir, broker, db.ConnInfo(), "historian.txt");
    ASSERT_TRUE(historian->WaitFor(Kind("broker", "connected"))) << historian->Output();
    {
        // Each publisher is destroyed at the end of its block, disconnecting before the service's
        // output is checked.
        StampedPublisher pub(broker.Port());
        ASSERT_TRUE(pub.Connected());
        // Three records at positions 1 to 3 come before SITE-X's first header at 10 and are
        // refused. The two at 11 and 12 follow it and are stored.
        for (int i = 0; i < 3; ++i) pub.Publish("office/SITE-X/data", DataLine(i, {1}), 5, 1 + i);
        pub.Publish("office/SITE-X/header", HeaderText("SITE-X", {"Pressure"}), 5, 10);
        for (int i = 0; i < 2; ++i) pub.Publish("office/SITE-X/data", DataLine(20 + i, {2}), 5, 11 + i);
        ASSERT_TRUE(pub.WaitAcknowledged());
    }
    {
        StampedPublisher old(broker.Port(), false);  // a relay of MQTT 3.1.1: no stream positions
        ASSERT_TRUE(old.Connected());
        // Job -1 adds no user properties, so both the header and the record arrive unstamped.
        old.Publish("office/SITE-Y/header", HeaderText("SITE-Y", {"Pressure"}), -1, 0);
        old.Publish("office/SITE-Y/data", DataLine(0, {1}), -1, 0);
        ASSERT_TRUE(old.WaitAcknowledged());
    }
    ASSERT_TRUE(historian->WaitFor(Kind("refused"))) << historian->Output();
    ASSERT_TRUE(historian->WaitFor(Kind("unstamped"))) << historian->Output();
    ASSERT_TRUE(historian->WaitFor([](const json& j) {
        return j.value("kind", "") == "progress" && j.value("records", 0) == 2;
    })) << historian->Output();
    ASSERT_EQ(historian->Terminate(), 0);
    const auto stopped = historian->WaitFor(Kind("stopped"), 1000);
    ASSERT_TRUE(stopped);
    // Three refused, two unstamped (SITE-Y's header and record) and the two SITE-X records stored.
    EXPECT_EQ((*stopped)["refused"], 3);
    EXPECT_EQ((*stopped)["unstamped"], 2);
    EXPECT_EQ((*stopped)["records"], 2);
    // The refusal is reported against SITE-X.
    EXPECT_EQ((*historian->WaitFor(Kind("refused"), 0))["site"], "SITE-X");
}

TEST(HistorianService, ADatabaseOutagePausesTheIntakeAtItsBoundAndCatchesUp) {
    REQUIRE_MOSQUITTO();
    REQUIRE_POSTGRES();
    TempDir dir;
    Broker broker(dir);
    Database db;
    ASSERT_TRUE(db.ok) << db.cluster.Error();
    // --buffer 100 bounds what the service holds while the database is away.
    auto historian = StartHistorian(dir, broker, db.ConnInfo(), "historian.txt", {"--buffer", "100"});
    ASSERT_TRUE(historian->WaitFor(Kind("broker", "connected"))) << historian->Output();
    // The database is stopped before anything is published, so every message arrives during the
    // outage.
    ASSERT_TRUE(db.cluster.Stop("fast"));
    StampedPublisher pub(broker.Port());
    ASSERT_TRUE(pub.Connected());
    pub.Publish("office/SITE-P/header", HeaderText("SITE-P", {"Pressure", "Rate"}), 9, 1, true);
    for (int i = 0; i < 1000; ++i) pub.Publish("office/SITE-P/data", DataLine(i, {i * 1.0, 2}), 9, 2 + i);
    ASSERT_TRUE(pub.WaitAcknowledged());
    ASSERT_TRUE(historian->WaitFor(Kind("database", "lost"))) << historian->Output();
    ASSERT_TRUE(historian->WaitFor(Kind("broker", "paused"))) << historian->Output();
    // The rest waits at the broker, not in the service.
    const auto paused = historian->WaitFor(Kind("broker", "paused"), 0);
    // The pause comes once at least 100 messages are buffered.
    EXPECT_GE((*paused)["buffered"].get<long long>(), 100);
    ASSERT_TRUE(db.cluster.Start()) << db.cluster.Error();
    ASSERT_TRUE(historian->WaitFor(Kind("broker", "resumed"))) << historian->Output();
    // After the database returns and intake resumes, all 1000 records are stored with no position
    // missing.
    ASSERT_TRUE(WaitUntil([&] {
        const auto job = JobOf(db.ConnInfo(), "SITE-P");
        return job && (*job)["records"] == 1000;
    })) << historian->Output();
    EXPECT_EQ((*JobOf(db.ConnInfo(), "SITE-P"))["missing"], 0);
    ASSERT_EQ(historian->Terminate(), 0) << historian->Output();
}

TEST(HistorianService, PasswordsNeverStandOnTheCommandLine) {
    REQUIRE_POSTGRES();
    Database db;
    ASSERT_TRUE(db.ok) << db.cluster.Error();
    // For both commands, a password on the command line means exit status 2 and a message pointing
    // at the password file. No trace of the password appears in either output.
    for (const std::string command : {"historian", "historian-jobs"}) {
        std::vector<std::string> args = {command, "--db",
                                         db.cluster.BareConnInfo("historian") + " password=hunter2"};
        if (command == "historian") args.insert(args.end(), {"--mqtt", "mqtt://127.0.0.1:1"});
        const ProgramResult r = RunProgram(HELMSCOPE_CLI, args);
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_NE(r.err.find("password file"), std::string::npos) << r.err;
        EXPECT_EQ((r.out + r.err).find("hunter2"), std::string::npos);
    }
    // The password file named by the environment, as libpq's users expect.
    ::setenv("PGPASSFILE", db.cluster.PassFile().c_str(), 1);
    const ProgramResult empty =
        RunProgram(HELMSCOPE_CLI, {"historian-jobs", "--db", db.cluster.BareConnInfo("historian")});
    ::unsetenv("PGPASSFILE");
    EXPECT_EQ(empty.status, 1) << empty.out << empty.err;
    EXPECT_NE(empty.out.find("holds no historian tables"), std::string::npos) << empty.out;
    // Without the environment variable the same connection fails with status 1 and a message about
    // the password.
    const ProgramResult noFile =
        RunProgram(HELMSCOPE_CLI, {"historian-jobs", "--db", db.cluster.BareConnInfo("historian")});
    EXPECT_EQ(noFile.status, 1);
    EXPECT_NE(noFile.out.find("password"), std::string::npos) << noFile.out;
}
