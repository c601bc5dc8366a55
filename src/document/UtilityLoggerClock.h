#pragma once
// Sets a logger's clock through its configuration service (CStravikUtility), one connection per call.
#include "document/DocumentInterfaces.h"
#include "utility/StravikUtility.h"

class CUtilityLoggerClock : public ILoggerClock {
public:
    // port: the logger's configuration service (5009 on a real logger; tests use the simulator's).
    explicit CUtilityLoggerClock(int port = CStravikUtility::UTILITY_PORT) : port_(port) {}
    bool SetLoggerClock(const std::string& host) override;

private:
    int port_;
};
