#pragma once
// The jobs the historian holds, as the job list, `historian-jobs` and the desktop's "Open From
// Historian..." show them.
#include <cstdint>
#include <string>
#include <vector>

#include "historian/PgConnection.h"

namespace historian {

struct JobSummary {
    std::int64_t id = 0;
    std::string serial;  // the site
    std::string
        start;  // the first record's time as the site wrote it, "YYYY-MM-DD HH:MM:SS" ("" without records)
    std::string end;   // the last record's
    int jobType = -1;  // -1: no header named one
    std::int64_t records = 0;
    std::int64_t comments = 0;
    std::int64_t headers = 0;  // header versions (repeats of the same header not counted)
    // Positions of the job's stream that never arrived (dropped by the site's relay queue or the
    // broker's): 0 when the job is whole.
    std::int64_t missing = 0;
    std::int64_t siteStartUs = 0;  // when the site's job began, its own clock
};

// Every job, the newest first. False with error set (no historian tables, no rights, no database).
bool ListJobs(PgConnection& db, std::vector<JobSummary>& out, std::string& error);

}  // namespace historian
