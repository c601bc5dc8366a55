#pragma once
// What the configuration service was told to do to the measured values (zero, undo a zeroing,
// set a value), for every live stream to apply from its next record on. One entry per logger
// variable number keeps the state bounded; a stream that missed several requests of a variable
// between two records applies the latest, which is what the logger would show.
#include <array>
#include <cstdint>
#include <mutex>

class ZeroCommands {
public:
    static constexpr int kVariables = 256;  // the protocol carries the number in one byte
    enum class Kind { Zero, Undo, Set };
    struct Request {
        std::uint64_t serial = 0;  // 0: none yet
        Kind kind = Kind::Zero;
        double value = 0;
    };

    // Ignored for numbers outside 0..255.
    void Post(int variable, Kind kind, double value = 0) {
        if (variable < 0 || variable >= kVariables) return;
        std::lock_guard lock(mutex_);
        requests_[static_cast<std::size_t>(variable)] = {++serial_, kind, value};
    }
    Request Latest(int variable) const {
        if (variable < 0 || variable >= kVariables) return {};
        std::lock_guard lock(mutex_);
        return requests_[static_cast<std::size_t>(variable)];
    }

private:
    mutable std::mutex mutex_;
    std::uint64_t serial_ = 0;
    std::array<Request, kVariables> requests_{};
};
