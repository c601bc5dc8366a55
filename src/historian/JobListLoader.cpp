/*
 * Reads the job list on a detached thread that shares ownership of an Attempt with the loader.
 * Cancel sets the cancelled flag under the attempt's mutex, signals the wake descriptor the
 * connect waits on, calls the connection's Cancel, and drops the loader's reference. The thread
 * checks the flag under the same mutex before calling done, so done runs only for an attempt that
 * was not cancelled.
 */
#include "historian/JobListLoader.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "historian/PgConnection.h"
#include "platform/WakeFd.h"

namespace historian {

struct JobListLoader::Attempt {
    PgConnection db;
    platform::WakeFd wake;
    std::mutex mutex;  // done against cancelled: a cancelled attempt never calls it
    bool cancelled = false;
    std::atomic<bool> running{true};
    Done done;
};

JobListLoader::~JobListLoader() {
    Cancel();
}

bool JobListLoader::Running() const {
    return attempt_ && attempt_->running;
}

void JobListLoader::Cancel() {
    if (!attempt_) return;
    {
        std::lock_guard lock(attempt_->mutex);
        attempt_->cancelled = true;
    }
    attempt_->wake.Signal();
    attempt_->db.Cancel();
    attempt_.reset();
}

void JobListLoader::Start(const std::string& conninfo, Done done) {
    Cancel();
    attempt_ = std::make_shared<Attempt>();
    attempt_->done = std::move(done);
    // The lambda's copy of the shared pointer keeps the attempt alive after the loader lets it go.
    std::thread([a = attempt_, conninfo] {
        ::pthread_setname_np(::pthread_self(), "historian-list");
        std::vector<JobSummary> jobs;
        std::string error;
        bool ok = a->db.Connect(conninfo, PgConnection::kConnectTimeoutMs, a->wake.fd());
        if (!ok)
            error = a->db.Error();
        else
            ok = ListJobs(a->db, jobs, error);
        a->db.Close();
        std::lock_guard lock(a->mutex);
        a->running = false;
        if (!a->cancelled && a->done) a->done(ok, jobs, error);
    }).detach();
}

}  // namespace historian
