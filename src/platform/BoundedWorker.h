#pragma once
// One worker thread that runs posted jobs in order, with a bounded queue: at most `capacity` jobs
// wait behind the one running, and Post refuses (returns false) when the queue is full, so the
// caller decides what the refusal means. Destruction drops the jobs still waiting and waits for
// the running one, which must itself be bounded in time.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class BoundedWorker {
public:
    explicit BoundedWorker(std::size_t capacity);
    ~BoundedWorker();
    BoundedWorker(const BoundedWorker&) = delete;
    BoundedWorker& operator=(const BoundedWorker&) = delete;

    // Any thread. False when the queue is full (or the worker is being destroyed).
    bool Post(std::function<void()> job);
    // Waits until nothing waits and nothing runs; false after timeoutMs.
    bool WaitIdle(int timeoutMs);

private:
    void Run();

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false;  // a job is in flight
    bool stop_ = false;
    std::thread thread_;  // last: started once everything above exists
};

}  // namespace platform
