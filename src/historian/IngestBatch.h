#pragma once
// What the service has received and not yet stored: headers, records and comments of any number
// of jobs, each with its place in its job's stream. Records keep their values in one array, so a
// batch of thousands of records is a handful of allocations.
#include <cstdint>
#include <string>
#include <vector>

#include "historian/RelayMessage.h"

namespace historian {

struct JobKey {
    std::string serial;
    std::int64_t siteStart = 0;  // the relay's job mark
    friend bool operator==(const JobKey&, const JobKey&) = default;
};

struct HeaderItem {
    std::uint32_t job = 0;  // index into IngestBatch::jobs
    std::int64_t seq = 0;
    std::string text;
    std::string firmware;
    std::string fpga;
};

struct RecordItem {
    std::uint32_t job = 0;
    std::int32_t count = 0;
    std::int64_t seq = 0;
    std::int64_t at = 0;     // microseconds since 2000-01-01, the site's wall clock
    std::size_t values = 0;  // where its values begin in IngestBatch::values
};

struct CommentItem {
    std::uint32_t job = 0;
    std::int64_t seq = 0;
    std::string text;
};

struct IngestBatch {
    std::vector<JobKey> jobs;
    std::vector<HeaderItem> headers;
    std::vector<RecordItem> records;
    std::vector<double> values;
    std::vector<CommentItem> comments;

    std::uint32_t Job(const std::string& serial, std::int64_t siteStart) {
        // Few jobs run at once; the newest is the likeliest.
        for (std::size_t i = jobs.size(); i-- > 0;)
            if (jobs[i].siteStart == siteStart && jobs[i].serial == serial)
                return static_cast<std::uint32_t>(i);
        jobs.push_back({serial, siteStart});
        return static_cast<std::uint32_t>(jobs.size() - 1);
    }
    void AddRecord(std::uint32_t job, std::int64_t seq, const RelayRecord& r) {
        records.push_back({job, r.count, seq, r.at, values.size()});
        values.insert(values.end(), r.values.begin(), r.values.begin() + r.count);
    }
    // Records and comments: what the buffer's bound counts (headers are few and always kept).
    std::size_t Items() const { return records.size() + comments.size(); }
    bool Empty() const { return headers.empty() && records.empty() && comments.empty(); }
    void Clear() {
        jobs.clear();
        headers.clear();
        records.clear();
        values.clear();
        comments.clear();
    }
};

}  // namespace historian
