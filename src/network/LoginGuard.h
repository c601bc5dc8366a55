#pragma once
// Slows password guessing on the servers that ask for a password (the data server and its
// alternate channel share one guard). After a failed login, the next password from the same
// address is compared only after a delay that doubles with every failure (firstDelay, then twice
// that, up to maxDelay); logins from one address are compared one after another, so opening many
// connections at once gains nothing. A login that would wait longer than maxWait is refused
// without being compared. A success clears the address; an address quiet for forgetAfter is
// forgotten, and at most kMaxAddresses are remembered (the longest quiet goes first).
//
// Thread-safe. The clock is passed in, so the rules can be checked without waiting.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace network {

// Whether two secrets are equal, in a time that depends on their lengths only (not on where
// they first differ).
bool SecretsEqual(std::string_view a, std::string_view b);

class LoginGuard {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxAddresses = 4096;

    struct Rules {
        std::chrono::milliseconds firstDelay{100};
        std::chrono::milliseconds maxDelay{60'000};
        std::chrono::milliseconds maxWait{8'000};
        std::chrono::milliseconds forgetAfter{600'000};
    };

    LoginGuard() = default;
    explicit LoginGuard(Rules rules) : rules_(rules) {}

    // When the password that address sent at `now` may be compared (now when the address has no
    // failures); nothing when that is more than maxWait away (the login is refused uncompared).
    std::optional<Clock::time_point> Schedule(const std::string& address, Clock::time_point now);
    // A compared password was wrong: the address's failures so far.
    int Failed(const std::string& address, Clock::time_point now);
    void Succeeded(const std::string& address);

    // The delay after the given number of failures.
    std::chrono::milliseconds DelayAfter(int failures) const;
    std::uint64_t TotalFailures() const;
    std::uint64_t Throttled() const;
    std::size_t Addresses() const;

private:
    struct Peer {
        int failures = 0;
        Clock::time_point nextAllowed{};
        Clock::time_point lastSeen{};
    };
    Peer& Find(const std::string& address, Clock::time_point now);

    Rules rules_;
    mutable std::mutex mutex_;
    std::map<std::string, Peer, std::less<>> peers_;
    std::uint64_t failures_ = 0;
    std::uint64_t throttled_ = 0;
};

}  // namespace network
