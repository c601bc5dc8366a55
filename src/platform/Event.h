#pragma once
// Event objects with manual or automatic reset, timed waits and waits for any of several events.
//
// An auto-reset event releases exactly one waiter per Set and resets itself; a manual-reset event
// stays set until Reset and releases every waiter. A Set that happens before a Wait is never lost.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>
#include <vector>

namespace platform {

inline constexpr std::int64_t kInfinite = -1;

class Event {
public:
    enum class ResetMode { Manual, Auto };

    explicit Event(ResetMode mode = ResetMode::Auto, bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;

    // True when the event was (or became) set within timeoutMs (kInfinite: no limit).
    bool Wait(std::int64_t timeoutMs = kInfinite);

    // Index of the first set event among `events` (an auto-reset one is consumed), or -1 after
    // timeoutMs. Events earlier in the list win when several are set.
    static int WaitAny(std::span<Event* const> events, std::int64_t timeoutMs = kInfinite);
    static int WaitAny(std::initializer_list<Event*> events, std::int64_t timeoutMs = kInfinite) {
        return WaitAny(std::span<Event* const>(events.begin(), events.size()), timeoutMs);
    }

private:
    struct Waiter {
        std::mutex m;
        std::condition_variable cv;
        bool signaled = false;
    };
    bool TryConsume();
    void AddWaiter(Waiter* w);
    void RemoveWaiter(Waiter* w);

    const bool manual_;
    mutable std::mutex m_;
    bool set_;
    std::vector<Waiter*> waiters_;
};

}  // namespace platform
