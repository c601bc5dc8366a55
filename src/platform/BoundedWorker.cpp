/*
 * Runs queued jobs on one thread; Post, WaitIdle, Run and the destructor share one mutex and
 * condition variable, and running_ marks a job taken from the queue but not finished.
 */
#include "platform/BoundedWorker.h"

#include <chrono>

namespace platform {

BoundedWorker::BoundedWorker(std::size_t capacity) : capacity_(capacity), thread_([this] { Run(); }) {}

BoundedWorker::~BoundedWorker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        // Jobs still waiting are dropped under the lock, so Run sees stop_ after its current job
        // and starts no other.
        queue_.clear();
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool BoundedWorker::Post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stop_ || queue_.size() >= capacity_) return false;
        queue_.push_back(std::move(job));
    }
    cv_.notify_all();
    return true;
}

bool BoundedWorker::WaitIdle(int timeoutMs) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [this] { return stop_ || (queue_.empty() && !running_); });
}

void BoundedWorker::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        // The lock is released while the job runs so that Post can queue more meanwhile.
        lock.unlock();
        job();
        lock.lock();
        running_ = false;
        // Wakes WaitIdle, which needs an empty queue with nothing running.
        cv_.notify_all();
    }
}

}  // namespace platform
