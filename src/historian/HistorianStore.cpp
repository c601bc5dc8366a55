/*
 * Writes one ingest batch in one transaction. Headers come first, creating job rows and recording
 * header positions; records follow through a binary COPY into a temporary table and a single
 * insert; comments come last, one by one. Job ids and header positions are cached per (serial, job
 * mark). Changes made during the transaction sit in tentative_ and move into jobs_ only after
 * COMMIT, so a rolled-back batch leaves the cache as it was. Each insert ignores conflicts, and
 * the counts report only new rows.
 */
#include "historian/HistorianStore.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "historian/PgCopy.h"
#include "jobdata/JobHeaderParser.h"

namespace historian {

namespace {

// The job type a header text names (-1 when it names none).
int HeaderJobType(const std::string& text) {
    JobHeaderParser parser;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // A trailing CR is removed so that CRLF text parses like LF text; only lines beginning
        // with '#' reach the parser.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '#') parser.FeedLine(line);
    }
    JobHeader h;
    parser.Complete(h);
    // The type counts only when the parser recorded a job-type line; otherwise the result is -1.
    return h.linePos[kLineJobType] >= 0 ? h.jobType : -1;
}

std::int64_t Number(const PGresult* r, int row, int column) {
    // A NULL cell, such as min or max over a job without headers, reads as -1, the same "none"
    // that JobState uses.
    return PQgetisnull(r, row, column) ? -1 : std::atoll(PQgetvalue(r, row, column));
}

}  // namespace

StoreCounts& StoreCounts::operator+=(const StoreCounts& o) {
    records += o.records;
    duplicates += o.duplicates;
    comments += o.comments;
    headers += o.headers;
    refused += o.refused;
    refusedComments += o.refusedComments;
    return *this;
}

const HistorianStore::JobState* HistorianStore::FindJob(PgConnection& db, const JobKey& key, bool create,
                                                        std::string& error) {
    const auto k = std::make_pair(key.serial, key.siteStart);
    // tentative_ is searched first because it holds this transaction's header positions, which can
    // be newer than those in jobs_.
    if (auto t = tentative_.find(k); t != tentative_.end()) return &t->second;
    if (auto j = jobs_.find(k); j != jobs_.end()) return &j->second;
    const std::string start = std::to_string(key.siteStart);
    auto r = db.Query(
        "SELECT id, (SELECT min(seq) FROM historian.headers h WHERE h.job_id = j.id), "
        "(SELECT max(seq) FROM historian.headers h WHERE h.job_id = j.id) "
        "FROM historian.jobs j WHERE serial = $1 AND site_start_us = $2",
        {key.serial, start});
    if (!r) {
        error = db.Error();
        return nullptr;
    }
    JobState s;
    if (PQntuples(r->get()) == 1) {
        s.id = Number(r->get(), 0, 0);
        s.firstHeader = Number(r->get(), 0, 1);
        s.lastHeader = Number(r->get(), 0, 2);
    } else if (create) {
        // Another service may have made it meanwhile: the update gives its id back either way.
        auto made = db.Query(
            "INSERT INTO historian.jobs (serial, site_start_us) VALUES ($1, $2) "
            "ON CONFLICT (serial, site_start_us) DO UPDATE SET serial = EXCLUDED.serial RETURNING id",
            {key.serial, start});
        if (!made) {
            error = db.Error();
            return nullptr;
        }
        s.id = Number(made->get(), 0, 0);
    } else {
        return nullptr;
    }
    // A job read from the table also goes into tentative_, so it reaches jobs_ only if this
    // transaction commits.
    return &(tentative_[k] = s);
}

bool HistorianStore::WriteHeaders(PgConnection& db, const IngestBatch& batch, StoreCounts& counts,
                                  std::string& error) {
    for (const HeaderItem& h : batch.headers) {
        const JobState* found = FindJob(db, batch.jobs[h.job], true, error);
        if (!found) return false;
        // A copy, since FindJob returns a const pointer; the updated copy is written back to
        // tentative_ at the end of the loop.
        JobState job = *found;
        const std::string seq = std::to_string(h.seq), id = std::to_string(job.id);
        auto r = db.Query(
            "INSERT INTO historian.headers (job_id, seq, text, firmware, fpga) VALUES ($1, $2, $3, $4, $5) "
            "ON CONFLICT DO NOTHING",
            {id, seq, h.text, h.firmware, h.fpga});
        if (!r) {
            error = db.Error();
            return false;
        }
        // PQcmdTuples is "1" only when the row was new; a header already stored conflicts and
        // reports "0".
        if (std::strcmp(PQcmdTuples(r->get()), "1") == 0) ++counts.headers;
        if (job.firstHeader < 0 || h.seq < job.firstHeader) job.firstHeader = h.seq;
        // Only a header later than every header seen so far sets the job type, so an older header
        // published again cannot overwrite the type taken from a newer one.
        if (h.seq > job.lastHeader) {
            job.lastHeader = h.seq;
            if (const int type = HeaderJobType(h.text); type >= 0) {
                if (!db.Query("UPDATE historian.jobs SET job_type = $2 WHERE id = $1",
                              {id, std::to_string(type)})) {
                    error = db.Error();
                    return false;
                }
            }
        }
        // Written back even when the insert was a duplicate, so that later items in this batch see
        // the header positions.
        tentative_[{batch.jobs[h.job].serial, batch.jobs[h.job].siteStart}] = job;
    }
    return true;
}

bool HistorianStore::WriteRecords(PgConnection& db, const IngestBatch& batch, StoreCounts& counts,
                                  std::string& error) {
    // clear empties the buffer but keeps its capacity for the next batch.
    copy_.clear();
    AppendCopyHeader(copy_);
    std::uint64_t offered = 0;
    for (const RecordItem& r : batch.records) {
        const JobKey& key = batch.jobs[r.job];
        const JobState* job = FindJob(db, key, false, error);
        // Without create, FindJob returns null both on a query error (error set) and for a job
        // with no row. Only the first case aborts; the second is refused by Accepted.
        if (!job && !error.empty()) return false;
        // Accepted needs a stored header before the position. For example, with the first header
        // at 5, seq 6 is stored and seq 3 or 5 is refused.
        if (!Accepted(job, r.seq)) {
            ++counts.refused;
            ++refusedSites_[key.serial];
            continue;
        }
        AppendRecordRow(copy_, job->id, r.seq, r.at, batch.values.data() + r.values, r.count);
        ++offered;
    }
    // When no record was accepted, neither the temp table nor COPY is touched.
    if (offered == 0) return true;
    AppendCopyTrailer(copy_);
    // The temp table lasts as long as the connection, and its rows vanish at each commit. staging_
    // means it survived a commit; stagingMade_ means it was made in this still-open transaction,
    // where a rollback would remove it again.
    if (!staging_ && !stagingMade_) {
        // IF NOT EXISTS: another store may have used this connection before.
        if (!db.Exec(
                "CREATE TEMP TABLE IF NOT EXISTS incoming_records (job_id bigint, seq bigint, at timestamp, "
                "vals float8[]) ON COMMIT DELETE ROWS")) {
            error = db.Error();
            return false;
        }
        stagingMade_ = true;
    }
    if (!db.CopyIn("COPY incoming_records FROM STDIN (FORMAT binary)", copy_)) {
        error = db.Error();
        return false;
    }
    // The new rows only; the job's count and time span follow them.
    auto r = db.Query(
        "WITH stored AS (INSERT INTO historian.records SELECT * FROM incoming_records "
        "ON CONFLICT DO NOTHING RETURNING job_id, at) "
        "UPDATE historian.jobs j SET records = j.records + s.n, first_at = LEAST(j.first_at, s.lo), "
        "last_at = GREATEST(j.last_at, s.hi) "
        "FROM (SELECT job_id, count(*) AS n, min(at) AS lo, max(at) AS hi FROM stored GROUP BY job_id) s "
        "WHERE j.id = s.job_id RETURNING s.n");
    if (!r) {
        error = db.Error();
        return false;
    }
    // The update returns one row per job with its count of new rows. A job whose rows all
    // conflicted returns no row. For example, 100 offered and 97 returned gives 3 duplicates.
    std::uint64_t stored = 0;
    for (int i = 0; i < PQntuples(r->get()); ++i)
        stored += static_cast<std::uint64_t>(Number(r->get(), i, 0));
    counts.records += stored;
    counts.duplicates += offered - stored;
    return true;
}

bool HistorianStore::WriteComments(PgConnection& db, const IngestBatch& batch, StoreCounts& counts,
                                   std::string& error) {
    for (const CommentItem& c : batch.comments) {
        const JobKey& key = batch.jobs[c.job];
        const JobState* job = FindJob(db, key, false, error);
        // As for records: only a query error aborts, and a job with no row is refused by Accepted.
        if (!job && !error.empty()) return false;
        if (!Accepted(job, c.seq)) {
            ++counts.refusedComments;
            continue;
        }
        const std::string id = std::to_string(job->id);
        auto r = db.Query(
            "WITH stored AS (INSERT INTO historian.comments (job_id, seq, text) VALUES ($1, $2, $3) "
            "ON CONFLICT DO NOTHING RETURNING job_id) "
            "UPDATE historian.jobs j SET comments = j.comments + 1 FROM stored WHERE j.id = stored.job_id",
            {id, std::to_string(c.seq), c.text});
        if (!r) {
            error = db.Error();
            return false;
        }
        // The job row is updated only when the insert stored a row, so "1" means a new comment.
        if (std::strcmp(PQcmdTuples(r->get()), "1") == 0) ++counts.comments;
    }
    return true;
}

bool HistorianStore::Write(PgConnection& db, const IngestBatch& batch, StoreCounts& counts,
                           std::string& error) {
    error.clear();
    // The counts are built in a local, so the caller's counts change only when the batch commits.
    StoreCounts c;
    tentative_.clear();
    // Per-batch state starts fresh, so a batch written again after a failure repeats its job
    // lookups.
    stagingMade_ = false;
    refusedSites_.clear();
    const bool ok = db.Exec("BEGIN") && WriteHeaders(db, batch, c, error) &&
                    WriteRecords(db, batch, c, error) && WriteComments(db, batch, c, error) &&
                    db.Exec("COMMIT");
    if (!ok) {
        if (error.empty()) error = db.Error();
        // ROLLBACK is sent only on a live connection.
        if (!db.Broken()) db.Exec("ROLLBACK");
        // The cache is left exactly as jobs_ held it before this batch.
        tentative_.clear();
        refusedSites_.clear();
        return false;
    }
    // Only after COMMIT is the temp table known to persist on this connection.
    staging_ = staging_ || stagingMade_;
    for (auto& [key, state] : tentative_) jobs_[key] = state;
    tentative_.clear();
    counts = c;
    return true;
}

}  // namespace historian
