/*
 * Writes one job straight into the named database of a throw-away cluster. It connects, brings the
 * schema up to date, then stores a single batch: the job, its header at stream position 1, the
 * records at positions 2 onward and the comment just after the last of them. The first step that
 * fails puts its message into `error` and returns false. On success the store's counts are
 * dropped.
 */
#pragma once
// A job stored straight into a throw-away cluster's historian (no broker), for the window tests:
// `records` records of two variables, one a second from 10:00:00 on 03/04/24, and a comment.
#include <string>

#include "historian/HistorianStore.h"
#include "historian/Schema.h"
#include "support/PgCluster.h"

namespace historian_test {

inline bool StoreJob(const pg_test::Cluster& cluster, const std::string& db, const std::string& serial,
                     int records, std::string& error) {
    historian::PgConnection conn;
    if (!conn.Connect(cluster.ConnInfo(db))) {
        error = conn.Error();
        return false;
    }
    const historian::MigrationResult m = historian::MigrateSchema(conn);
    if (!m.ok) {
        error = m.error;
        return false;
    }
    historian::IngestBatch b;
    const std::uint32_t job = b.Job(serial, 1700000000000000);
    b.headers.push_back(
        {job, 1,
         "#  Tidemark Job Data\r\n# SerialNumber " + serial +
             "\r\n# JobType Cementing\r\n# DialVariable Pressure Min 0.00 Max 100.00\r\n"
             "# PalisorData 0 0 \r\n# VariableList 0 1 \r\n# UnitList psi bpm \r\n#Pressure Rate \r\n",
         "2.0", "1"});
    for (int i = 0; i < records; ++i) {
        historian::RelayRecord r;
        char line[64];
        // Record i is stamped i seconds past ten o'clock with first value i % 100, so 120 records
        // end at 10:01:59 and the values wrap after 99.
        std::snprintf(line, sizeof line, "03/04/24 %02d:%02d:%02d %d.0000 2.5000\r\n", 10 + i / 3600,
                      i / 60 % 60, i % 60, i % 100);
        historian::ParseRelayRecord(line, r);
        b.AddRecord(job, 2 + i, r);
    }
    b.comments.push_back({job, 2 + records, "Job ended"});
    historian::HistorianStore store;
    historian::StoreCounts counts;
    return store.Write(conn, b, counts, error);
}

}  // namespace historian_test
