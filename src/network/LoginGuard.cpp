/*
 * Implements the per-address back-off and the length-only secret comparison. Schedule decides when
 * a login's password may be compared and reserves that slot by moving nextAllowed forward. Failed
 * and Succeeded record the outcome of a comparison. All three share peers_ under one mutex, and
 * Find keeps the map within kMaxAddresses.
 */
#include "network/LoginGuard.h"

#include <algorithm>

namespace network {

bool SecretsEqual(std::string_view a, std::string_view b) {
    const std::size_t n = std::max(a.size(), b.size());
    // A length mismatch sets diff up front. The loop still runs over the longer length with the
    // shorter string padded by zeros, so the run time depends only on the lengths.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
        const unsigned y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
        diff |= x ^ y;
    }
    return diff == 0;
}

std::chrono::milliseconds LoginGuard::DelayAfter(int failures) const {
    if (failures <= 0) return std::chrono::milliseconds{0};
    std::chrono::milliseconds d = rules_.firstDelay;
    // With the default rules, 1 failure gives 100 ms and 3 failures give 400 ms. The loop stops
    // once d reaches maxDelay, and min clips the last doubling to 60000 ms.
    for (int i = 1; i < failures && d < rules_.maxDelay; ++i) d *= 2;
    return std::min(d, rules_.maxDelay);
}

LoginGuard::Peer& LoginGuard::Find(const std::string& address, Clock::time_point now) {
    if (auto it = peers_.find(address); it != peers_.end()) return it->second;
    // Room is made only when a new address would exceed kMaxAddresses.
    if (peers_.size() >= kMaxAddresses) {
        // Forget the addresses that are done waiting and quiet for long; if none, the quietest.
        std::erase_if(peers_, [&](const auto& kv) {
            return now >= kv.second.nextAllowed && now - kv.second.lastSeen > rules_.forgetAfter;
        });
        if (peers_.size() >= kMaxAddresses) {
            auto oldest = std::min_element(peers_.begin(), peers_.end(), [](const auto& x, const auto& y) {
                return x.second.lastSeen < y.second.lastSeen;
            });
            // If no entry qualified, the one with the oldest lastSeen is dropped, even if it is
            // still waiting out a delay.
            peers_.erase(oldest);
        }
    }
    return peers_[address];
}

std::optional<LoginGuard::Clock::time_point> LoginGuard::Schedule(const std::string& address,
                                                                  Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const auto it = peers_.find(address);
    // Unknown addresses proceed at once and are not added; only Failed creates entries.
    if (it == peers_.end()) return now;
    Peer& p = it->second;
    // A long-quiet entry whose delay has passed is dropped here as well, which resets its
    // failures.
    if (now >= p.nextAllowed && now - p.lastSeen > rules_.forgetAfter) {
        peers_.erase(it);
        return now;
    }
    // Example: after 2 failures (200 ms), two logins arriving together at t are compared at t and
    // at t+200 ms.
    const Clock::time_point at = std::max(now, p.nextAllowed);
    // A refused login neither reserves a slot nor updates lastSeen.
    if (at - now > rules_.maxWait) {
        ++throttled_;
        return std::nullopt;
    }
    // The address's next login waits behind this one.
    p.nextAllowed = at + DelayAfter(p.failures);
    p.lastSeen = now;
    return at;
}

int LoginGuard::Failed(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    Peer& p = Find(address, now);
    ++p.failures;
    ++failures_;
    // max keeps any later slot that Schedule has already reserved.
    p.nextAllowed = std::max(p.nextAllowed, now + DelayAfter(p.failures));
    p.lastSeen = now;
    return p.failures;
}

void LoginGuard::Succeeded(const std::string& address) {
    std::lock_guard lock(mutex_);
    // A success forgets the address entirely, resetting its failure count.
    peers_.erase(address);
}

std::uint64_t LoginGuard::TotalFailures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

std::uint64_t LoginGuard::Throttled() const {
    std::lock_guard lock(mutex_);
    return throttled_;
}

std::size_t LoginGuard::Addresses() const {
    std::lock_guard lock(mutex_);
    return peers_.size();
}

}  // namespace network
