/*
 * Exercises platform::Event and platform::PeriodicTimer with real threads and the steady clock.
 * Each blocking test has its waiter Mark a ThreadWatch and then polls WaitUntil for Asleep before
 * calling Set or Stop, so the signal arrives while the waiter is in its wait rather than before
 * it. Time bounds are loose on the late side, about a second or more, and only a few milliseconds
 * short on the early side, to allow for timer granularity.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "platform/PeriodicTimer.h"
#include "support/Poll.h"
#include "support/ThreadState.h"

using platform::Event;
using Clock = std::chrono::steady_clock;
using test_support::ThreadWatch;
using test_support::WaitUntil;

// Whole milliseconds since the given instant, truncated by duration_cast; the steady clock keeps
// wall-clock changes out of the measurement.
static long long ElapsedMs(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

TEST(Event, TimedWaitTimesOutWhenNotSet) {
    Event e;
    const auto t0 = Clock::now();
    EXPECT_FALSE(e.Wait(50));
    // 45 rather than 50 leaves 5 ms of slack in measuring the 50 ms time-out.
    EXPECT_GE(ElapsedMs(t0), 45);
    // A zero time-out only polls: an unset event gives false at once.
    EXPECT_FALSE(e.Wait(0));
}

TEST(Event, SetBeforeWaitIsNotLost) {
    Event autoEv(Event::ResetMode::Auto);
    autoEv.Set();
    EXPECT_TRUE(autoEv.Wait(0));
    EXPECT_FALSE(autoEv.Wait(0)) << "auto-reset event must reset after releasing a waiter";

    Event manual(Event::ResetMode::Manual);
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0)) << "manual-reset event stays set";
    // Reset clears the manual event, so the next poll fails.
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));
}

TEST(Event, SetWakesABlockedWaiterPromptly) {
    Event e;
    std::atomic<bool> woke{false};
    ThreadWatch waiter;
    std::thread t([&] {
        waiter.Mark();
        woke = e.Wait(5000);
    });
    // Set comes only after the waiter reports Asleep, so this checks a wake from a blocked wait,
    // not a Set seen before waiting.
    ASSERT_TRUE(WaitUntil([&] { return waiter.Asleep(); }));
    const auto t0 = Clock::now();
    e.Set();
    t.join();
    EXPECT_TRUE(woke);
    // Under a second against a 5000 ms time-out tells a prompt wake from a time-out.
    EXPECT_LT(ElapsedMs(t0), 1000);
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
    Event e(Event::ResetMode::Auto);
    std::atomic<int> released{0};
    ThreadWatch watches[4];
    std::vector<std::thread> waiters;
    for (ThreadWatch& watch : watches)
        waiters.emplace_back([&] {
            watch.Mark();
            if (e.Wait(10000)) ++released;
        });
    ASSERT_TRUE(WaitUntil([&] {
        for (const ThreadWatch& watch : watches)
            if (!watch.Asleep()) return false;
        return true;
    }));
    e.Set();
    ASSERT_TRUE(WaitUntil([&] { return released.load() >= 1; }));
    // A while in which a second waiter would have woken if one Set released more than one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(released.load(), 1);
    // Each further Set releases one more of the waiters still blocked.
    for (int n = 2; n <= 4; ++n) {
        e.Set();
        EXPECT_TRUE(WaitUntil([&] { return released.load() >= n; })) << n;
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released.load(), 4);
}

TEST(Event, ManualResetReleasesEveryWaiter) {
    Event e(Event::ResetMode::Manual);
    std::atomic<int> released{0};
    ThreadWatch watches[4];
    std::vector<std::thread> waiters;
    for (ThreadWatch& watch : watches)
        waiters.emplace_back([&] {
            watch.Mark();
            if (e.Wait(10000)) ++released;
        });
    ASSERT_TRUE(WaitUntil([&] {
        for (const ThreadWatch& watch : watches)
            if (!watch.Asleep()) return false;
        return true;
    }));
    e.Set();
    // One Set on a manual event must free all four; a join stalled for the 10 s time-out would
    // mean a waiter missed it.
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released.load(), 4);
}

TEST(Event, WaitAnyReturnsTheSetEventAndPrefersTheFirst) {
    Event a, b(Event::ResetMode::Manual), c;
    // WaitAny gives the index of the signalled event in the list, or -1 when the time-out passes
    // with none set.
    EXPECT_EQ(Event::WaitAny({&a, &b, &c}, 20), -1);
    c.Set();
    EXPECT_EQ(Event::WaitAny({&a, &b, &c}, 0), 2);
    // c is default-constructed, and WaitAny left it clear after releasing it, as an auto-reset
    // event behaves.
    EXPECT_FALSE(c.IsSet());
    b.Set();
    a.Set();
    // With a and b both set the lower index wins; a is cleared, so the next call finds b, which
    // stays set because it is manual.
    EXPECT_EQ(Event::WaitAny({&a, &b, &c}, 0), 0);
    EXPECT_EQ(Event::WaitAny({&a, &b, &c}, 0), 1);
    EXPECT_TRUE(b.IsSet());

    ThreadWatch self;
    self.Mark();
    std::thread t([&] {
        WaitUntil([&] { return self.Asleep(); });  // blocked in WaitAny
        c.Set();
    });
    // With b cleared only c can end this wait, and the helper thread sets it once this thread is
    // blocked.
    b.Reset();
    EXPECT_EQ(Event::WaitAny({&a, &b, &c}, 5000), 2);
    t.join();
}

TEST(Event, ManySetWaitCyclesLoseNoSignal) {
    // A ping-pong between two threads: a lost wake-up would stall a wait until its time-out.
    Event ping, pong;
    // 2000 round trips with one Set and one Wait on each side per round; any missed wake costs a 5
    // s time-out and counts as a failure.
    constexpr int kRounds = 2000;
    std::atomic<int> failures{0};
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (!ping.Wait(5000)) ++failures;
            pong.Set();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ping.Set();
        if (!pong.Wait(5000)) ++failures;
    }
    other.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(PeriodicTimer, FirstDueThenPeriodAndStopWakesAtOnce) {
    platform::PeriodicTimer timer;
    const auto t0 = Clock::now();
    // A period long beside a loaded machine's scheduling delays: the last check must not meet the
    // next period.
    timer.Start(40, 200);
    EXPECT_EQ(timer.Wait(1000), platform::PeriodicTimer::Result::Due);
    EXPECT_GE(ElapsedMs(t0), 35);
    // Due first after about 40 ms, then one period later: 40 + 200 = 240 ms, checked as at least
    // 235 to allow timing slack.
    EXPECT_EQ(timer.Wait(1000), platform::PeriodicTimer::Result::Due);
    EXPECT_GE(ElapsedMs(t0), 235);
    // Just after the second period a 1 ms wait finds nothing due.
    EXPECT_EQ(timer.Wait(1), platform::PeriodicTimer::Result::Timeout);

    // Restarting with 10 s delays means only Stop can end the following Wait within 2 s.
    timer.Start(10000, 10000);
    ThreadWatch self;
    self.Mark();
    std::thread stopper([&] {
        WaitUntil([&] { return self.Asleep(); });  // blocked in Wait
        timer.Stop();
    });
    const auto t1 = Clock::now();
    EXPECT_EQ(timer.Wait(), platform::PeriodicTimer::Result::Stopped);
    EXPECT_LT(ElapsedMs(t1), 2000);
    stopper.join();
}

TEST(PeriodicTimer, MissedPeriodsAreSkippedNotQueued) {
    platform::PeriodicTimer timer;
    timer.Start(0, 200);
    // Several periods pass unclaimed: the time itself is what the test is about. The period is long
    // beside a loaded machine's scheduling delays, so the second Wait does not meet the next one.
    std::this_thread::sleep_for(std::chrono::milliseconds(650));
    // By 650 ms, periods at 0, 200, 400 and 600 ms have passed, yet Wait reports Due once and the
    // next call finds nothing: missed periods merge into one.
    EXPECT_EQ(timer.Wait(0), platform::PeriodicTimer::Result::Due);
    EXPECT_EQ(timer.Wait(0), platform::PeriodicTimer::Result::Timeout);
}
