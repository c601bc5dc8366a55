#pragma once
// How many viewers the data server and its alternate channel serve and how many connections may
// wait for their login, as the configuration file holds them: attributes "maxViewers" (default
// 64) and "maxPendingLogins" (default 16) of element tcpServer. A value that is missing or not a
// number from 1 to 4096 keeps the default.
#include "app/Config.h"
#include "network/ConnectionServer.h"

namespace network {

struct ServerLimits {
    static constexpr int kMostAllowed = 4096;
    int maxViewers = ServerOptions::kDefaultMaxViewers;
    int maxPendingLogins = ServerOptions::kDefaultMaxPendingLogins;
};

ServerLimits ReadServerLimits(const Config& config);

}  // namespace network
