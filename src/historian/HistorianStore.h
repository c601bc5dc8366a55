#pragma once
// Stores batches into the historian's tables, one transaction per batch.
//
// Keys: a job is its site's serial and the site's job mark (UNIQUE), each header, record and
// comment its job and its position in the relay's stream (PRIMARY KEY (job_id, seq)). The relay
// gives every message of a job a position of its own, so the key never merges two messages, and a
// message that comes again (QoS 1 after a reconnection, the header published again after the
// relay reconnected, a batch written again after a failed commit) is stored once: each insert
// does nothing on a conflict.
//
// A record or comment is refused (and counted) unless its job has a header before it in the
// stream: without one its columns cannot be named. A failed batch changes nothing (rolled back)
// and can be written again whole.
#include <cstdint>
#include <map>
#include <string>

#include "historian/IngestBatch.h"
#include "historian/PgConnection.h"

namespace historian {

struct StoreCounts {
    std::uint64_t records = 0;     // new rows
    std::uint64_t duplicates = 0;  // records already stored
    std::uint64_t comments = 0;
    std::uint64_t headers = 0;  // header messages (repeats included), new rows
    std::uint64_t refused = 0;  // records before any header of their job
    std::uint64_t refusedComments = 0;
    StoreCounts& operator+=(const StoreCounts& o);
};

class HistorianStore {
public:
    // Writes the batch in one transaction. False with error set (the transaction rolled back;
    // nothing of the batch is stored); counts are those of this batch when it succeeded.
    bool Write(PgConnection& db, const IngestBatch& batch, StoreCounts& counts, std::string& error);
    // Sites whose records were refused in the last successful Write (serial → count).
    const std::map<std::string, std::uint64_t>& RefusedSites() const { return refusedSites_; }
    // After a new connection: what was cached about the old one (its temporary table) goes.
    void Reset() {
        staging_ = false;
        tentative_.clear();
    }

private:
    struct JobState {
        std::int64_t id = 0;
        std::int64_t firstHeader = -1;  // the lowest header position stored; -1: none
        std::int64_t lastHeader = -1;
    };
    // The job's row (made for a header when missing); nothing when it has none and may not make it.
    const JobState* FindJob(PgConnection& db, const JobKey& key, bool create, std::string& error);
    bool WriteHeaders(PgConnection& db, const IngestBatch& batch, StoreCounts& counts, std::string& error);
    bool WriteRecords(PgConnection& db, const IngestBatch& batch, StoreCounts& counts, std::string& error);
    bool WriteComments(PgConnection& db, const IngestBatch& batch, StoreCounts& counts, std::string& error);
    bool Accepted(const JobState* job, std::int64_t seq) const {
        return job && job->firstHeader >= 0 && job->firstHeader < seq;
    }

    // What is known to be committed; tentative_ holds this transaction's changes until COMMIT.
    std::map<std::pair<std::string, std::int64_t>, JobState> jobs_;
    std::map<std::pair<std::string, std::int64_t>, JobState> tentative_;
    std::map<std::string, std::uint64_t> refusedSites_;
    bool staging_ = false;      // the connection has its temporary table
    bool stagingMade_ = false;  // made in this transaction (gone again if it rolls back)
    std::string copy_;          // the COPY data, kept between batches
};

}  // namespace historian
