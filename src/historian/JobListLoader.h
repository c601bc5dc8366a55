#pragma once
// The historian's job list read on a thread of its own, for a window that must not wait for a
// database: Start returns at once and the result goes to `done` on the loader's thread. Cancel
// (also a newer Start, the destructor) never waits: it ends the connection attempt or query at
// once and lets the thread finish by itself; a cancelled attempt's done is not called. The
// thread touches nothing but its own attempt, so it may outlive the loader.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "historian/HistorianJobs.h"

namespace historian {

class JobListLoader {
public:
    using Done = std::function<void(bool ok, const std::vector<JobSummary>& jobs, const std::string& error)>;

    JobListLoader() = default;
    ~JobListLoader();
    JobListLoader(const JobListLoader&) = delete;
    JobListLoader& operator=(const JobListLoader&) = delete;

    void Start(const std::string& conninfo, Done done);
    void Cancel();
    bool Running() const;

private:
    struct Attempt;
    std::shared_ptr<Attempt> attempt_;
};

}  // namespace historian
