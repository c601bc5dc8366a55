#pragma once
// Reports the alarms in force to the logger over its configuration service: one connection,
// SendAlarmStates with mode letter "A".
#include <string>
#include <vector>

// indices: the logger variables in alarm, or {-1} when none is. True when the logger took them.
bool ReportAlarmStates(const std::string& host, int port, const std::vector<int>& indices);
