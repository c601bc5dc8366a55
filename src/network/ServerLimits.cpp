/*
 * Reads the viewer and pending-login limits from tcpServer attributes, keeping each default when
 * its value is unusable.
 */
#include "network/ServerLimits.h"

#include "platform/Numbers.h"

namespace network {

namespace {

int Limit(const Config& config, const char* attribute, int fallback) {
    const auto a = config.FindAttribute("tcpServer", attribute);
    if (!a) return fallback;
    const std::string text = a.value();
    std::size_t used = 0;
    const long long v = platform::LeadingInt(text, &used);
    // The number must take the whole text and lie in 1..kMostAllowed, so "64x" or "0" keeps the
    // fallback.
    if (used == 0 || used != text.size() || v < 1 || v > ServerLimits::kMostAllowed) return fallback;
    return static_cast<int>(v);
}

}  // namespace

ServerLimits ReadServerLimits(const Config& config) {
    ServerLimits s;
    s.maxViewers = Limit(config, "maxViewers", s.maxViewers);
    s.maxPendingLogins = Limit(config, "maxPendingLogins", s.maxPendingLogins);
    return s;
}

}  // namespace network
