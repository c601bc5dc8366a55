#pragma once
// The main view's decisions that need no window: which variables a zeroing command sends, how
// empty chart tracks take a series, where comments go on the logger, how the chart is cut into
// pages, and the texts the view builds from times.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/AppCore.h"

namespace view {

// A chart series as the zeroing commands see it, in the chart's order.
struct ZeroCandidate {
    std::string name;
    int loggerIndex = 0;  // the logger's variable number
    bool canBeZeroed = false;
    bool canBeZeroedWithPressure = false;
};

struct ZeroSelection {
    std::vector<int> indices;        // logger variable numbers to send
    std::vector<std::string> names;  // the names of the series taken, in the same order
};

// "Zero Pressure" (pressure true) or "Zero Totals": the series taken from the last to the first
// whose flag is set; when "Pump1Total" or "Pump2Total" is among them, "TotalVolume" is left out
// (the logger derives it from the pump totals and zeroes it with them).
ZeroSelection SelectZeroVariables(const std::vector<ZeroCandidate>& series, bool pressure);

// The caption of the "Zero Totals" button once a source connected: "Set DeadWeight" while a
// calibration job (started by sourceCommand) is the source, which the button then serves.
const char* ZeroTotalsCaption(int sourceCommand);

// Empty tracks take a series: the first configured variable whose track holds more than one
// series and lies before the empty track, else the first series of the last track when that holds
// more than one. trackOf[i] is series i's track (0-based); variables in configured order.
// Returns the moves made (series, new track); trackOf is updated.
std::vector<std::pair<int, int>> BalanceTracks(std::vector<int>& trackOf, int trackCount);

// Whether a comment goes straight onto the live link ("GC %s\r\n"): firmware 9.6a or later and the
// source is the logger's live link over TCP.
bool CommentOnLiveLink(const FirmwareVersion& firmware, bool loggerOverTcp);

// A comment the relay marks as its own ("/R" followed by one more character) is not shown.
bool IsRelayMarkedComment(std::string_view text);

// "MM/DD/YY HH:MM:SS" of a local calendar time (time mode), or the depth with one decimal.
std::string FormatCommentStamp(double x, bool timeMode);

// The logger's live port: the configured one, 5000 when outside 0..65535.
int LoggerPortOrDefault(int port);

// The pages of a chart print. Each page spans the chart's vertical range (rangeMax - rangeMin);
// with data (smallest and largest time stored) the pages run over the whole job, widened so that
// at most pageCount pages hold it (-1: no limit); without data the range itself is the one page.
// Pages advance by the span cut to whole seconds (at least one).
std::vector<std::pair<double, double>> PageRanges(double rangeMin, double rangeMax,
                                                  std::optional<std::pair<double, double>> data,
                                                  int pageCount);

// "IP: *" for a server on every address, else "IP: address", then ":" and the port.
std::string ServerPaneText(const std::string& address, int port);

}  // namespace view

namespace view {

// The "Serial Port Options" dialog's lists and preselection.
inline constexpr int kSerialBaudRates[] = {9600, 14400, 19200, 38400, 57600};
inline constexpr int kDefaultSerialBaud = 19200;
struct SerialChoice {
    int portIndex = 0;  // into the listed ports (0 when the list is empty)
    int baudRate = kDefaultSerialBaud;
};
// The stored port and baud rate when the lists hold them, else the first port and 19200.
SerialChoice PreselectSerial(const std::vector<std::string>& ports, const std::string& storedPort,
                             int storedBaud);

}  // namespace view
