#pragma once
// A periodic timer: first due after a delay, then every period, without drift. A waiting thread
// is woken at once by Stop.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class PeriodicTimer {
public:
    enum class Result { Due, Stopped, Timeout };

    PeriodicTimer() = default;
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // Arms the timer (again) and clears a previous Stop.
    void Start(std::int64_t firstDueMs, std::int64_t periodMs);
    // Wakes every waiter; later waits return Stopped until Start.
    void Stop();

    // Waits for the next due time. Periods that passed unobserved are skipped, not queued.
    // timeoutMs < 0 waits without limit.
    Result Wait(std::int64_t timeoutMs = -1);

private:
    using Clock = std::chrono::steady_clock;
    std::mutex m_;
    std::condition_variable cv_;
    bool armed_ = false;
    bool stopped_ = false;
    Clock::time_point next_{};
    Clock::duration period_{};
};

}  // namespace platform
