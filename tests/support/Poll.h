#pragma once
// The one wait of the tests: poll a condition that another thread or process is about to make
// true, until it holds or a generous bound passes. Tests never sleep a fixed time to let something
// happen; they poll for the thing itself. Header-only, so that any test program can use it.
#include <chrono>
#include <thread>
#include <utility>

namespace test_support {

// How long a test waits for something before calling it a failure: long enough that a loaded
// machine (or a sanitizer build) never fails a test that is only slow.
inline constexpr std::chrono::milliseconds kPatience{std::chrono::seconds(20)};

// Calls done() until it holds (true) or timeout passes (false), running between() between two
// looks: a short sleep, or the GUI tests' event processing. The last look comes after the bound,
// so a slow between() never makes it give up on a condition that already holds.
template <typename Done, typename Between>
bool WaitUntil(Done&& done, std::chrono::milliseconds timeout, Between&& between) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const bool last = std::chrono::steady_clock::now() >= end;
        if (done()) return true;
        if (last) return false;
        between();
    }
}

// A pause of the given length, for WaitUntil: a look that costs much (reading a growing file,
// running a program) is taken less often, so that the waiting does not load the machine it waits on.
inline auto Every(std::chrono::milliseconds pause) {
    return [pause] { std::this_thread::sleep_for(pause); };
}

// The same with a short sleep between two looks, for tests without an event loop.
template <typename Done>
bool WaitUntil(Done&& done, std::chrono::milliseconds timeout = kPatience) {
    return WaitUntil(std::forward<Done>(done), timeout, Every(std::chrono::milliseconds(10)));
}

}  // namespace test_support
