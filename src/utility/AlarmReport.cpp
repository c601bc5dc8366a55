/*
 * Sends the alarm indices to the logger at host:port with mode 'A'; false when the host or the
 * send fails.
 */
#include "utility/AlarmReport.h"

#include "utility/StravikUtility.h"

bool ReportAlarmStates(const std::string& host, int port, const std::vector<int>& indices) {
    CStravikUtility utility(true);
    utility.SetPort(port);
    return utility.SetHost(host) && utility.SendAlarmStates('A', indices);
}
