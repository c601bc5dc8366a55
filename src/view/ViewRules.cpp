/*
 * Holds the main view's window-free decisions. These cover the variables a zeroing command sends,
 * balancing series onto empty chart tracks, when comments go to the live link, hiding relay-marked
 * comments, comment time stamps, the default logger port, cutting a print into pages, the server
 * pane text, serial preselection and a button caption. Each function works only from its
 * arguments, except FormatCommentStamp, which uses the local time zone.
 */
#include "view/ViewRules.h"

#include "platform/Messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace view {

ZeroSelection SelectZeroVariables(const std::vector<ZeroCandidate>& series, bool pressure) {
    ZeroSelection out;
    bool pumpTotal = false;
    // Walking in reverse puts the last series first in both lists.
    for (auto it = series.rbegin(); it != series.rend(); ++it) {
        if (!(pressure ? it->canBeZeroedWithPressure : it->canBeZeroed)) continue;
        out.indices.push_back(it->loggerIndex);
        out.names.push_back(it->name);
        if (it->name == "Pump1Total" || it->name == "Pump2Total") pumpTotal = true;
    }
    if (pumpTotal) {
        // The index advances only when nothing was erased, so adjacent "TotalVolume" entries are
        // all removed from both parallel lists.
        for (std::size_t i = 0; i < out.names.size();) {
            if (out.names[i] == "TotalVolume") {
                out.names.erase(out.names.begin() + static_cast<std::ptrdiff_t>(i));
                out.indices.erase(out.indices.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    return out;
}

std::vector<std::pair<int, int>> BalanceTracks(std::vector<int>& trackOf, int trackCount) {
    std::vector<std::pair<int, int>> moves;
    if (trackCount <= 0) return moves;
    auto countIn = [&](int track) {
        return static_cast<int>(std::count(trackOf.begin(), trackOf.end(), track));
    };
    // Empty tracks fill in ascending order, and counts are taken afresh after each move. With
    // trackOf {0,0,0} and 3 tracks, series 0 moves to track 1, then series 1 moves to track 2,
    // giving {1,2,0}.
    for (int empty = 0; empty < trackCount; ++empty) {
        if (countIn(empty) > 0) continue;
        int take = -1;
        for (std::size_t i = 0; i < trackOf.size(); ++i) {
            if (trackOf[i] < empty && countIn(trackOf[i]) > 1) {
                take = static_cast<int>(i);
                break;
            }
        }
        // The fallback takes the first series found in the last track.
        if (take < 0 && countIn(trackCount - 1) > 1) {
            const auto it = std::find(trackOf.begin(), trackOf.end(), trackCount - 1);
            take = static_cast<int>(it - trackOf.begin());
        }
        // With no donor, the track stays empty.
        if (take < 0) continue;
        trackOf[static_cast<std::size_t>(take)] = empty;
        moves.emplace_back(take, empty);
    }
    return moves;
}

bool CommentOnLiveLink(const FirmwareVersion& f, bool loggerOverTcp) {
    if (!loggerOverTcp) return false;
    // Major, minor and letter compare in turn: 10.0 passes, 9.5z fails, and 9.6 needs a letter at
    // or after 'a'.
    if (f.major != 9) return f.major > 9;
    if (f.minor != 6) return f.minor > 6;
    return f.letter >= 'a';
}

bool IsRelayMarkedComment(std::string_view text) {
    // This checks the two characters before the last one: "abc/Rx" matches, while "/R" alone is
    // too short.
    return text.size() >= 3 && text.substr(text.size() - 3, 2) == "/R";
}

std::string FormatCommentStamp(double x, bool timeMode) {
    char buf[64];
    if (!timeMode) {
        std::snprintf(buf, sizeof buf, "%.1f", x);
        // The depth is written with a decimal point whatever the locale.
        for (char* p = buf; *p; ++p)
            if (*p == ',') *p = '.';
        return buf;
    }
    // Fractions of a second are dropped, and the year prints as two digits.
    const std::time_t t = static_cast<std::time_t>(std::floor(x));
    std::tm tm{};
    localtime_r(&t, &tm);
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

int LoggerPortOrDefault(int port) {
    // Port 0 is kept as configured.
    return port < 0 || port > 65535 ? 5000 : port;
}

std::vector<std::pair<double, double>> PageRanges(double rangeMin, double rangeMax,
                                                  std::optional<std::pair<double, double>> data,
                                                  int pageCount) {
    std::vector<std::pair<double, double>> pages;
    double span = rangeMax - rangeMin;
    // A span that is zero, negative or NaN, or a page count of 0, yields no pages.
    if (!(span > 0) || pageCount == 0) return pages;
    double start = rangeMin;
    double end = rangeMax;
    if (data) {
        // A report prints the whole job, not only what the screen shows.
        start = data->first;
        end = std::max(data->second, data->first);
        const double stretch = end - start;
        // With span 100, pageCount 3 and data 0..600, the stretch of 600 exceeds 300, so span
        // becomes 200 and the pages are 0-200, 200-400 and 400-600.
        if (pageCount > 0 && stretch > span * pageCount) span = stretch / pageCount;
    }
    // Advancing by less than a second would never end on a long job.
    const double step = std::max(1.0, std::trunc(span));
    // The empty check guarantees one page even when start equals end.
    for (double t = start; t < end || pages.empty(); t += step) {
        pages.emplace_back(t, t + span);
        // A negative pageCount never stops the loop early.
        if (pageCount > 0 && static_cast<int>(pages.size()) >= pageCount) break;
    }
    return pages;
}

std::string ServerPaneText(const std::string& address, int port) {
    const bool any = address.empty() || address == "ALL" || address == "0.0.0.0";
    return (any ? std::string("IP: *") : "IP: " + address) + ":" + std::to_string(port);
}

}  // namespace view

namespace view {

SerialChoice PreselectSerial(const std::vector<std::string>& ports, const std::string& storedPort,
                             int storedBaud) {
    SerialChoice c;
    const auto it = std::find(ports.begin(), ports.end(), storedPort);
    // A stored port missing from the list leaves index 0.
    if (it != ports.end()) c.portIndex = static_cast<int>(it - ports.begin());
    for (int b : kSerialBaudRates)
        if (b == storedBaud) c.baudRate = b;
    return c;
}

const char* ZeroTotalsCaption(int sourceCommand) {
    const bool calibration =
        sourceCommand == cmd::kLabSensorCalibration || sourceCommand == cmd::kPressureSwitchCalibration;
    return calibration ? "Set DeadWeight" : "Zero Totals";
}

}  // namespace view
