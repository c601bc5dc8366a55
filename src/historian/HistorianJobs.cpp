/*
 * Lists the historian's jobs with one query, after checking the schema version. The version also
 * chooses where header counts come from: header_versions from version 2 on, headers before that.
 * Each result row becomes a JobSummary, with its columns read by position in the SELECT's order.
 */
#include "historian/HistorianJobs.h"

#include <cstdlib>
#include <string>

#include "historian/Schema.h"

namespace historian {

bool ListJobs(PgConnection& db, std::vector<JobSummary>& out, std::string& error) {
    out.clear();
    const int version = ReadSchemaVersion(db, &error);
    if (version < 0) return false;
    if (version == 0) {
        error =
            "The database holds no historian tables (the historian service creates them when it first runs).";
        return false;
    }
    // The ends of each table's positions come from their keys' indexes; "missing" is what lies
    // between the job's first and last position and is in none of them.
    auto r = db.Query(
        "SELECT j.id, j.serial, to_char(j.first_at, 'YYYY-MM-DD HH24:MI:SS'), "
        "to_char(j.last_at, 'YYYY-MM-DD HH24:MI:SS'), coalesce(j.job_type, -1), j.records, j.comments, "
        "(SELECT count(*) FROM historian." +
        std::string(version >= 2 ? "header_versions" : "headers") +
        " v WHERE v.job_id = j.id), "
        "GREATEST(0, GREATEST(r.hi, c.hi, h.hi) - LEAST(r.lo, c.lo, h.lo) + 1 - j.records - j.comments - "
        "h.n), "
        "j.site_start_us "
        "FROM historian.jobs j "
        "CROSS JOIN LATERAL (SELECT min(seq) lo, max(seq) hi FROM historian.records WHERE job_id = j.id) r "
        "CROSS JOIN LATERAL (SELECT min(seq) lo, max(seq) hi FROM historian.comments WHERE job_id = j.id) c "
        "CROSS JOIN LATERAL (SELECT min(seq) lo, max(seq) hi, count(*) n FROM historian.headers WHERE job_id "
        "= j.id) h "
        "ORDER BY j.first_at DESC NULLS LAST, j.id DESC");
    // A failed query leaves out empty and error holding the connection's message.
    if (!r) {
        error = db.Error();
        return false;
    }
    const PGresult* res = r->get();
    for (int i = 0; i < PQntuples(res); ++i) {
        JobSummary s;
        s.id = std::atoll(PQgetvalue(res, i, 0));
        s.serial = PQgetvalue(res, i, 1);
        // to_char gives the "YYYY-MM-DD HH24:MI:SS" form; a NULL time comes back from PQgetvalue
        // as an empty string.
        s.start = PQgetvalue(res, i, 2);
        s.end = PQgetvalue(res, i, 3);
        // The query's coalesce turns a job with no type into -1.
        s.jobType = std::atoi(PQgetvalue(res, i, 4));
        s.records = std::atoll(PQgetvalue(res, i, 5));
        s.comments = std::atoll(PQgetvalue(res, i, 6));
        s.headers = std::atoll(PQgetvalue(res, i, 7));
        // missing is the span from the smallest to the largest seq across records, comments and
        // every header row, less their counts, floored at 0. Example: seqs 1 to 100 with 90
        // records, 5 comments and 2 header rows give 100 - 97 = 3.
        s.missing = std::atoll(PQgetvalue(res, i, 8));
        s.siteStartUs = std::atoll(PQgetvalue(res, i, 9));
        out.push_back(std::move(s));
    }
    return true;
}

}  // namespace historian
