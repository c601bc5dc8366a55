/*
 * Sets a logger's clock over a fresh CStravikUtility connection to host and port_; true only when
 * SetClock returns 1.
 */
#include "document/UtilityLoggerClock.h"

bool CUtilityLoggerClock::SetLoggerClock(const std::string& host) {
    CStravikUtility utility(true);
    if (!utility.SetHost(host)) return false;
    utility.SetPort(port_);
    return utility.SetClock() == 1;
}
