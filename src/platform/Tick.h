#pragma once
// A 64-bit monotonic millisecond count (the tick count the time-outs and pacing are measured with).
#include <chrono>
#include <cstdint>

namespace platform {

inline std::uint64_t TickCount64() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace platform
