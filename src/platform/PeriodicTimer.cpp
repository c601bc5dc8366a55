/*
 * Start, Stop and Wait share one mutex-guarded state: whether the timer is armed or stopped, the
 * next due instant and the period on the steady clock. Wait loops until it can report Due, Stopped
 * or Timeout, and each Due moves the next due instant forward by whole periods, so the schedule
 * keeps the grid that Start set.
 */
#include "platform/PeriodicTimer.h"

namespace platform {

void PeriodicTimer::Start(std::int64_t firstDueMs, std::int64_t periodMs) {
    std::lock_guard lock(m_);
    armed_ = true;
    stopped_ = false;
    next_ = Clock::now() + std::chrono::milliseconds(firstDueMs);
    // A period of zero or less becomes 1 ms, so the division by period_ in Wait never divides by
    // zero.
    period_ = std::chrono::milliseconds(periodMs > 0 ? periodMs : 1);
}

void PeriodicTimer::Stop() {
    std::lock_guard lock(m_);
    stopped_ = true;
    cv_.notify_all();
}

PeriodicTimer::Result PeriodicTimer::Wait(std::int64_t timeoutMs) {
    std::unique_lock lock(m_);
    const auto limit =
        timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (stopped_ || !armed_) {
            if (stopped_) return Result::Stopped;
            if (!cv_.wait_until(lock, limit, [&] { return stopped_ || armed_; })) return Result::Timeout;
            continue;
        }
        const auto now = Clock::now();
        if (now >= next_) {
            // Skip the periods that have passed so a late waiter is not handed a burst.
            const auto behind = (now - next_) / period_;
            next_ += period_ * (behind + 1);
            return Result::Due;
        }
        const auto until = next_ < limit ? next_ : limit;
        cv_.wait_until(lock, until, [&] { return stopped_; });
        if (!stopped_ && Clock::now() >= limit && Clock::now() < next_) return Result::Timeout;
    }
}

}  // namespace platform
