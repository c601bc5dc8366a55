#pragma once
// The chart options' rules that need no window: the running-average page's number check and what
// a changed number does, and the Advanced Graph page's values as the window takes them.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "advgraph/AdvGraphSettings.h"
#include "app/ConfigSections.h"

class Config;

namespace view {

// "Number of points to average:": digits with an optional leading "-"; none for anything else
// ("Please enter a valid integer value").
std::optional<int> ParseAveragePoints(std::string_view text);
inline constexpr const char* kAveragePointsRefusal = "Please enter a valid integer value";

// A changed number of averaged points: ask first when the data set holds more than 300 records;
// applied (after Yes, or without the question) only below 100.
inline constexpr std::size_t kAverageAskAbove = 300;
inline constexpr int kAverageWindowLimit = 100;
inline constexpr const char* kAverageQuestion =
    "Changing number of points being averaged will result in re-computation of averages, which can "
    "take some time. Are you sure you want to continue?";
struct AverageChange {
    bool ask = false;
    bool apply = false;  // when not asked, or asked and answered Yes
};
AverageChange PlanAverageChange(int before, int after, std::size_t records);

// Stores the "average" section (enabled, displayAveraged, points, unitsShown) in memory.
void WriteAverageSettings(Config& config, const AverageSettings& s);

// The Advanced Graph page's fields as the window's settings: the sub-title cut to 127 characters;
// start and end at today's date (of now, local time) with the hours and minutes given, an end not
// after the start becoming start + 60 s; a zoom below 1 becoming 20.
struct AdvGraphPageValues {
    std::string subTitle;
    int startMinutes = 0;  // minutes since midnight
    int endMinutes = 0;
    int zoomMinutes = 0;
    bool autoScale = true;
    std::string trackTitles[4];
};
advgraph::AdvGraphSettings AdvGraphFromPage(const AdvGraphPageValues& page, std::time_t now);
// The page's fields from the settings (start and end as minutes since midnight, local time).
AdvGraphPageValues PageFromAdvGraph(const advgraph::AdvGraphSettings& s);

}  // namespace view
