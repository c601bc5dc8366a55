/*
 * Each wait makes a Waiter on its own stack and registers it with every event it watches; Set
 * marks and wakes all registered waiters. A woken waiter loops back and tries to consume the
 * events itself, so whether an auto-reset event is still available is decided by TryConsume under
 * that event's lock.
 */
#include "platform/Event.h"

#include <algorithm>

namespace platform {

Event::Event(ResetMode mode, bool initiallySet) : manual_(mode == ResetMode::Manual), set_(initiallySet) {}

Event::~Event() = default;

void Event::Set() {
    std::lock_guard lock(m_);
    set_ = true;
    // Every waiter is woken; for an auto-reset event only the first to consume it returns, the
    // others go back to waiting.
    for (Waiter* w : waiters_) {
        // Locks are taken event first, then waiter; WaitAny never holds a waiter's lock while
        // taking an event's lock.
        std::lock_guard wl(w->m);
        w->signaled = true;
        w->cv.notify_one();
    }
}

void Event::Reset() {
    std::lock_guard lock(m_);
    set_ = false;
}

bool Event::IsSet() const {
    std::lock_guard lock(m_);
    return set_;
}

bool Event::TryConsume() {
    std::lock_guard lock(m_);
    if (!set_) return false;
    if (!manual_) set_ = false;
    return true;
}

void Event::AddWaiter(Waiter* w) {
    std::lock_guard lock(m_);
    waiters_.push_back(w);
    if (set_) w->signaled = true;  // set between the caller's check and its registration
}

void Event::RemoveWaiter(Waiter* w) {
    std::lock_guard lock(m_);
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), w), waiters_.end());
}

bool Event::Wait(std::int64_t timeoutMs) {
    Event* self = this;
    // A one-element span over this lets Wait share WaitAny's loop.
    return WaitAny(std::span<Event* const>(&self, 1), timeoutMs) == 0;
}

int Event::WaitAny(std::span<Event* const> events, std::int64_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i]->TryConsume()) return static_cast<int>(i);
        // A timeout of 0 only polls: Wait(0) returns at once whether or not the event was set.
        if (timeoutMs == 0 || Clock::now() >= deadline) return -1;

        Waiter waiter;
        for (Event* e : events) e->AddWaiter(&waiter);
        {
            std::unique_lock wl(waiter.m);
            if (timeoutMs < 0)
                waiter.cv.wait(wl, [&] { return waiter.signaled; });
            else
                waiter.cv.wait_until(wl, deadline, [&] { return waiter.signaled; });
        }
        // After a wake or timeout the loop checks again: a waiter whose auto-reset event was taken
        // by another thread goes back to waiting, and a timeout ends at the deadline check.
        for (Event* e : events) e->RemoveWaiter(&waiter);
    }
}

}  // namespace platform
