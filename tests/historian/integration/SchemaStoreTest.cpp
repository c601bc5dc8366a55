// The historian's tables in a real PostgreSQL cluster (initdb in a temporary folder, a Unix socket
// only): the schema made from nothing and from the previous version, a newer one refused, two
// services migrating at once; batches stored once however often they come, records before their
// job's header refused, a failed batch leaving nothing; the roles of roles.sql doing their work
// and no more; a stored job read back as its data file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "HistorianPeers.h"
#include "historian/HistorianDevice.h"
#include "historian/HistorianJobs.h"
#include "historian/HistorianStore.h"
#include "historian/JobText.h"
#include "historian/Schema.h"
#include "historian/SiteTime.h"

using namespace historian;
using namespace historian_test;

namespace {

// One job stamp shared by every batch built here, so two batches of the same serial name one job;
// AStoredJobReadsBackAsItsDataFile writes two batches and lists a single job.
constexpr long long kJob = 1712345678000000;

// Consecutive stream positions from first: Positions(11, 4) gives 11, 12, 13 and 14, and a count
// of zero gives none.
std::vector<std::int64_t> Positions(std::int64_t first, int count) {
    std::vector<std::int64_t> out;
    for (int i = 0; i < count; ++i) out.push_back(first + i);
    return out;
}

// A batch of one job: headers, records (the n-th has values n and 2.5, its time is its position
// in seconds after 10:00:00) and comments at these positions.
IngestBatch Batch(const std::string& serial, const std::vector<std::int64_t>& headers,
                  const std::vector<std::int64_t>& records, const std::vector<std::int64_t>& comments = {}) {
    IngestBatch b;
    const std::uint32_t job = b.Job(serial, kJob);
    for (std::int64_t s : headers)
        b.headers.push_back({job, s, HeaderText(serial, {"Pressure", "Rate"}), "2.1", "5"});
    for (std::size_t i = 0; i < records.size(); ++i) {
        RelayRecord r;
        std::string why;
        // EXPECT rather than ASSERT, so a line that fails to parse marks the test failed yet the
        // record is still added. Its value is the index i while its time comes from the position,
        // so position 101 is stamped 10:01:41.
        EXPECT_TRUE(ParseRelayRecord(
            DataLine(static_cast<int>(records[i]), {1.0 * static_cast<double>(i), 2.5}), r, &why))
            << why;
        b.AddRecord(job, records[i], r);
    }
    for (std::int64_t s : comments) b.comments.push_back({job, s, "note " + std::to_string(s)});
    return b;
}

// Each test that uses it gets a fresh cluster and one connection as the admin role; ok is false if
// either the database or the connection could not be made.
struct Connected {
    Database db;
    PgConnection conn;
    bool ok = false;
    Connected() { ok = db.ok && conn.Connect(db.ConnInfo()); }
};

}  // namespace

TEST(HistorianSchema, IsMadeFromNothingAndThenLeftAsItIs) {
    REQUIRE_POSTGRES();
    Connected c;
    ASSERT_TRUE(c.ok) << c.db.cluster.Error() << c.conn.Error();
    // From an empty database every known version is applied once. A second run finds the schema
    // current and applies nothing, and the version table still holds exactly one row per version.
    MigrationResult m = MigrateSchema(c.conn);
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_EQ(m.before, 0);
    EXPECT_EQ(m.after, KnownSchemaVersion());
    EXPECT_EQ(m.applied.size(), static_cast<std::size_t>(KnownSchemaVersion()));
    m = MigrateSchema(c.conn);
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_TRUE(m.applied.empty());
    EXPECT_EQ(c.db.Sql("SELECT count(*) FROM historian.schema_version"),
              std::to_string(KnownSchemaVersion()) + "\n");
}

TEST(HistorianSchema, MigratesFromThePreviousVersionKeepingWhatIsStored) {
    REQUIRE_POSTGRES();
    Connected c;
    ASSERT_TRUE(c.ok) << c.db.cluster.Error() << c.conn.Error();
    const int previous = KnownSchemaVersion() - 1;
    ASSERT_GE(previous, 1);
    // The second argument stops the migration at the previous version, so the batch below is
    // written under the older schema.
    MigrationResult m = MigrateSchema(c.conn, previous);
    ASSERT_TRUE(m.ok) << m.error;
    ASSERT_EQ(m.after, previous);
    HistorianStore store;
    StoreCounts counts;
    std::string error;
    // Two versions of the header, the second a change in the middle of the job.
    std::vector<std::int64_t> records = Positions(11, 4);
    for (std::int64_t s : Positions(16, 5)) records.push_back(s);
    IngestBatch b = Batch("SITE-1", {10, 15}, records);
    b.headers[1].text = HeaderText("SITE-1", {"Pressure", "Rate", "Density"});
    ASSERT_TRUE(store.Write(c.conn, b, counts, error)) << error;

    // Upgrading now applies only the latest version and keeps the nine rows. In the new view a
    // header takes effect at its first record's time: the header at 10 with record 11 (10:00:11)
    // and the one at 15 with record 16 (10:00:16).
    m = MigrateSchema(c.conn);
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_EQ(m.applied, std::vector<int>{KnownSchemaVersion()});
    EXPECT_EQ(c.db.Sql("SELECT count(*), min(seq), max(seq) FROM historian.records"), "9|11|20\n");
    // The new version's view tells when each header took effect.
    EXPECT_EQ(c.db.Sql("SELECT seq, took_effect FROM historian.header_versions ORDER BY seq"),
              "10|2024-03-04 10:00:11\n15|2024-03-04 10:00:16\n");
}

TEST(HistorianSchema, ANewerSchemaIsRefusedAndLeftAlone) {
    REQUIRE_POSTGRES();
    Connected c;
    ASSERT_TRUE(c.ok);
    ASSERT_TRUE(MigrateSchema(c.conn).ok);
    bool ok = false;
    c.db.Sql("INSERT INTO historian.schema_version (version) VALUES (99)", &ok);
    ASSERT_TRUE(ok);
    const MigrationResult m = MigrateSchema(c.conn);
    EXPECT_FALSE(m.ok);
    EXPECT_NE(m.error.find("newer"), std::string::npos) << m.error;
    // The refusal leaves the table untouched, so 99 is still its highest version.
    EXPECT_EQ(c.db.Sql("SELECT max(version) FROM historian.schema_version"), "99\n");
}

TEST(HistorianSchema, TwoServicesMigratingAtOnceMakeEachVersionOnce) {
    REQUIRE_POSTGRES();
    Database db;
    ASSERT_TRUE(db.ok) << db.cluster.Error();
    MigrationResult results[2];
    // Each thread has its own connection, so the two migrations run against the database at the
    // same time.
    std::thread a([&] {
        PgConnection conn;
        if (conn.Connect(db.ConnInfo())) results[0] = MigrateSchema(conn);
    });
    std::thread b([&] {
        PgConnection conn;
        if (conn.Connect(db.ConnInfo())) results[1] = MigrateSchema(conn);
    });
    a.join();
    b.join();
    EXPECT_TRUE(results[0].ok) << results[0].error;
    EXPECT_TRUE(results[1].ok) << results[1].error;
    // Between them the two runs applied each version exactly once, and the version table has no
    // second row for any.
    EXPECT_EQ(results[0].applied.size() + results[1].applied.size(),
              static_cast<std::size_t>(KnownSchemaVersion()));
    EXPECT_EQ(db.Sql("SELECT count(*) FROM historian.schema_version"),
              std::to_string(KnownSchemaVersion()) + "\n");
}

TEST(HistorianStore, WhatComesAgainIsStoredOnceAndCountedAsDoubled) {
    REQUIRE_POSTGRES();
    Connected c;
    ASSERT_TRUE(c.ok);
    ASSERT_TRUE(MigrateSchema(c.conn).ok);
    HistorianStore store;
    StoreCounts first, again;
    std::string error;
    const IngestBatch b = Batch("SITE-1", {100}, Positions(101, 50), {151, 152});
    ASSERT_TRUE(store.Write(c.conn, b, first, error)) << error;
    EXPECT_EQ(first.records, 50u);
    EXPECT_EQ(first.comments, 2u);
    EXPECT_EQ(first.headers, 1u);
    // The same batch from a store that knows nothing yet (a restarted service).
    HistorianStore fresh;
    ASSERT_TRUE(fresh.Write(c.conn, b, again, error)) << error;
    // A store with nothing in memory still finds every record already in the database. None is
    // stored again, all 50 are counted as duplicates and neither comment is written twice.
    EXPECT_EQ(again.records, 0u);
    EXPECT_EQ(again.duplicates, 50u);
    EXPECT_EQ(again.comments, 0u);
    // The job's totals are unchanged. Its first and last times are those of positions 101 and 150,
    // that is 101 and 150 seconds after 10:00:00.
    EXPECT_EQ(c.db.Sql("SELECT records, comments, first_at, last_at FROM historian.jobs"),
              "50|2|2024-03-04 10:01:41|2024-03-04 10:02:30\n");
    // Several records in one second stay apart: the key is the stream's position, not the time.
    IngestBatch sameSecond;
    // Same serial and stamp as the first batch, so these records join the same job.
    const std::uint32_t job = sameSecond.Job("SITE-1", kJob);
    RelayRecord r;
    ASSERT_TRUE(ParseRelayRecord(DataLine(0, {1}), r));
    // Five identical records, all in the same second, at positions 200 to 204.
    for (int i = 0; i < 5; ++i) sameSecond.AddRecord(job, 200 + i, r);
    ASSERT_TRUE(fresh.Write(c.conn, sameSecond, again, error)) << error;
    EXPECT_EQ(again.records, 5u);
}

TEST(HistorianStore, RecordsBeforeTheirJobsFirstHeaderAreRefusedAndCounted) {
    REQUIRE_POSTGRES();
    Connected c;
    ASSERT_TRUE(c.ok);
    ASSERT_TRUE(MigrateSchema(c.conn).ok);
    HistorianStore store;
    StoreCounts counts;
    std::string error;
    // A site nothing was heard of: no header at all.
    ASSERT_TRUE(store.Write(c.conn, Batch("SITE-2", {}, Positions(1, 4), {5}), counts, error)) << error;
    // All four records and the single comment are refused, and the refusals are tallied against
    // the site's serial. No job row is made for a site without a header.
    EXPECT_EQ(counts.refused, 4u);
    EXPECT_EQ(counts.refusedComments, 1u);
    EXPECT_EQ(store.RefusedSites().at("SITE-2"), 4u);
    EXPECT_EQ(c.db.Sql("SELECT count(*) FROM historian.jobs"), "0\n");
    // Its header at 10: the records before it (6..9) stay refused, those after it are stored.
    std::vector<std::int64_t> around = Positions(6, 4);
    for (std::int64_t s : Positions(11, 4)) around.push_back(s);
    ASSERT_TRUE(store.Write(c.conn, Batch("SITE-2", {10}, around), counts, error)) << error;
    // Only 6 to 9 are refused this time, and the stored records start at 11, right after the
    // header.
    EXPECT_EQ(counts.refused, 4u);
    EXPECT_EQ(counts.records, 4u);
    EXPECT_EQ(c.db.Sql("SELECT min(seq), max(seq) FROM historian.records"), "11|14\n");
}

TEST(HistorianStore, AFailedBatchLeavesNothingAndIsWrittenWholeLater) {
    REQUIRE_POSTGRES();
    Connected c;
    ASSERT_TRUE(c.ok);
    ASSERT_TRUE(MigrateSchema(c.conn).ok);
    // The last step of a batch (its comments) fails.
    bool ok = false;
    // A trigger raising an error on every insert into the comments table makes the final step of
    // the write fail.
    c.db.Sql(
        "CREATE FUNCTION historian.no() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION "
        "'disk full'; END $$; CREATE TRIGGER no BEFORE INSERT ON historian.comments FOR EACH ROW EXECUTE "
        "FUNCTION historian.no();",
        &ok);
    ASSERT_TRUE(ok);
    HistorianStore store;
    StoreCounts counts;
    std::string error;
    const IngestBatch b = Batch("SITE-3", {1}, Positions(2, 20), {30});
    EXPECT_FALSE(store.Write(c.conn, b, counts, error));
    EXPECT_NE(error.find("disk full"), std::string::npos) << error;
    // Nothing of the batch remains, neither the job nor the records that come before the comments.
    EXPECT_EQ(
        c.db.Sql("SELECT (SELECT count(*) FROM historian.jobs), (SELECT count(*) FROM historian.records)"),
        "0|0\n");
    c.db.Sql("DROP TRIGGER no ON historian.comments", &ok);
    ASSERT_TRUE(ok);
    // Once the trigger is gone the same store writes the whole batch. Its failed attempt does not
    // make it treat the 20 records or the comment as already stored.
    ASSERT_TRUE(store.Write(c.conn, b, counts, error)) << error;
    EXPECT_EQ(counts.records, 20u);
    EXPECT_EQ(counts.comments, 1u);
    EXPECT_EQ(c.db.Sql("SELECT records, comments FROM historian.jobs"), "20|1\n");
}

TEST(HistorianStore, AStoredJobReadsBackAsItsDataFile) {
    REQUIRE_POSTGRES();
    Connected c;
    ASSERT_TRUE(c.ok);
    ASSERT_TRUE(MigrateSchema(c.conn).ok);
    HistorianStore store;
    StoreCounts counts;
    std::string error;
    // Header 1; records 2..6; the header again unchanged at 7 (a reconnection); a comment at 9;
    // a changed header at 12; records 13..14 — written in two batches, out of order.
    IngestBatch b = Batch("SITE-4", {1, 7, 12}, Positions(2, 5), {9});
    const std::string changed = HeaderText("SITE-4", {"Pressure", "Rate", "Density"});
    b.headers[2].text = changed;
    IngestBatch late = Batch("SITE-4", {}, Positions(13, 2));
    ASSERT_TRUE(store.Write(c.conn, late, counts, error)) << error;  // before any header: refused
    ASSERT_TRUE(store.Write(c.conn, b, counts, error)) << error;
    // The second write of the same late batch comes after the header at 12 is stored, so now both
    // records are kept.
    ASSERT_TRUE(store.Write(c.conn, late, counts, error)) << error;
    std::vector<JobSummary> jobs;
    ASSERT_TRUE(ListJobs(c.conn, jobs, error)) << error;
    ASSERT_EQ(jobs.size(), 1u);
    // The unchanged header at 7 does not count as a new version, so only 1 and 12 are counted.
    EXPECT_EQ(jobs[0].headers, 2);
    EXPECT_EQ(jobs[0].missing, 3);  // 8, 10 and 11 never came

    // The expected data file is the first header, then records 2 to 6 with first values 0 to 4
    // (their index in the batch), then the comment. The changed header follows, then records 13
    // and 14 with values 0 and 1. The repeated header at 7 adds nothing.
    std::string expected = DataFileHeader(HeaderText("SITE-4", {"Pressure", "Rate"}), "2.1", "5");
    for (int i = 0; i < 5; ++i) {
        const double v[] = {1.0 * i, 2.5};
        AppendDataFileRecord(expected, ToPgMicros({2024, 3, 4, 10, 0, 2 + i}), v, 2);
    }
    expected += DataFileComment("note 9");
    expected += DataFileHeader(changed, "2.1", "5");
    for (int i = 0; i < 2; ++i) {
        const double v[] = {1.0 * i, 2.5};
        AppendDataFileRecord(expected, ToPgMicros({2024, 3, 4, 10, 0, 13 + i}), v, 2);
    }
    HistorianDevice device(HistorianJobOptions(c.db.ConnInfo(), jobs[0].id, 1000000));
    platform::ErrorRecord e;
    ASSERT_TRUE(device.Open(e)) << e.message;
    std::string text;
    char buffer[7];  // small reads: every line crosses reads
    int n;
    while ((n = device.Read(buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0) << device.GetError().message;
    EXPECT_TRUE(device.EndOfData());
    EXPECT_EQ(text, expected);

    // An id 100 past the only job names none, and Open says so.
    HistorianDevice missing(HistorianJobOptions(c.db.ConnInfo(), jobs[0].id + 100, 1000000));
    EXPECT_FALSE(missing.Open(e));
    EXPECT_NE(e.message.find("no job"), std::string::npos) << e.message;
}

TEST(HistorianRoles, TheServiceAndTheReadersRolesDoTheirWorkAndNoMore) {
    REQUIRE_POSTGRES();
    Database db;
    ASSERT_TRUE(db.ok) << db.cluster.Error();
    // The roles script is read from the path HELMSCOPE_HISTORIAN_ROLES names and run in one psql
    // session, after its `db` variable is set to this database.
    std::ifstream f(HELMSCOPE_HISTORIAN_ROLES);
    std::stringstream roles;
    roles << f.rdbuf();
    bool ok = false;
    const std::string out = db.Sql("\\set db historian\n" + roles.str() +
                                       "ALTER ROLE helmscope_historian PASSWORD 'service-secret';\n"
                                       "ALTER ROLE helmscope_reader PASSWORD 'reader-secret';\n",
                                   &ok);
    ASSERT_TRUE(ok) << out;
    // The same passwords are given to the cluster before anyone connects as these roles.
    db.cluster.AddPassword("helmscope_historian", "service-secret");
    db.cluster.AddPassword("helmscope_reader", "reader-secret");

    PgConnection service;
    ASSERT_TRUE(service.Connect(db.ConnInfo("helmscope_historian"))) << service.Error();
    const MigrationResult m = MigrateSchema(service);
    ASSERT_TRUE(m.ok) << m.error;
    HistorianStore store;
    StoreCounts counts;
    std::string error;
    ASSERT_TRUE(store.Write(service, Batch("SITE-5", {1}, Positions(2, 3), {5}), counts, error)) << error;
    // Outside the historian schema the service role may create nothing; 42501 is PostgreSQL's
    // insufficient-privilege state.
    EXPECT_FALSE(service.Exec("CREATE TABLE public.elsewhere (x int)"));
    EXPECT_EQ(service.SqlState(), "42501") << service.Error();

    PgConnection reader;
    ASSERT_TRUE(reader.Connect(db.ConnInfo("helmscope_reader"))) << reader.Error();
    std::vector<JobSummary> jobs;
    // The reader role sees the stored job with its three records but can neither delete records
    // nor store a batch.
    ASSERT_TRUE(ListJobs(reader, jobs, error)) << error;
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].records, 3);
    EXPECT_FALSE(reader.Exec("DELETE FROM historian.records"));
    EXPECT_EQ(reader.SqlState(), "42501") << reader.Error();
    StoreCounts none;
    EXPECT_FALSE(HistorianStore().Write(reader, Batch("SITE-5", {1}, Positions(9, 1)), none, error));
}
