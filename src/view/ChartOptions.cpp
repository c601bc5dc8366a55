/*
 * Turns the chart option pages' input into settings. It parses the count of averaging points and
 * decides whether a new count is applied and whether to ask first. It writes the averaging
 * attributes to the configuration and converts between the advanced graph page, which holds
 * minutes of the day, and its settings, which hold calendar times on today's date.
 */
#include "view/ChartOptions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "app/Config.h"
#include "platform/Utf8.h"

namespace view {

// Accepts an optional minus followed only by digits and gives up beyond 1,000,000,000, so the int
// cast cannot overflow; "" and "-" give nothing.
std::optional<int> ParseAveragePoints(std::string_view text) {
    std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        v = v * 10 + (text[i] - '0');
        if (v > 1000000000) return std::nullopt;
    }
    return static_cast<int>(text[0] == '-' ? -v : v);
}

AverageChange PlanAverageChange(int before, int after, std::size_t records) {
    AverageChange c;
    // An unchanged count returns a default-constructed AverageChange.
    if (before == after) return c;
    // The user is asked only when the data set holds more than kAverageAskAbove records; the count
    // is applied only when it is from 1 to kAverageWindowLimit - 1.
    c.ask = records > kAverageAskAbove;
    c.apply = after < kAverageWindowLimit && after > 0;
    return c;
}

void WriteAverageSettings(Config& config, const AverageSettings& s) {
    pugi::xml_node n = config.FindOrCreate("average");
    if (!n) return;
    auto set = [&](const char* name, const std::string& value) {
        pugi::xml_attribute a = n.attribute(name);
        if (!a) a = n.append_attribute(name);
        a.set_value(value.c_str());
    };
    set("enabled", s.enabled ? "1" : "0");
    set("displayAveraged", s.displayAveraged ? "1" : "0");
    set("points", std::to_string(s.points));
    set("unitsShown", s.unitsShown ? "1" : "0");
}

namespace {

std::int64_t TodayAt(std::time_t now, int minutes) {
    std::tm t{};
    localtime_r(&now, &t);
    t.tm_hour = minutes / 60;
    t.tm_min = minutes % 60;
    t.tm_sec = 0;
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&t));
}

int MinutesOfDay(std::int64_t at) {
    const std::time_t t = static_cast<std::time_t>(at);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_hour * 60 + tm.tm_min;
}

}  // namespace

// Both times fall on the local date of now; an end not after the start becomes the start plus 60
// seconds, and a zoom below 1 takes the default.
advgraph::AdvGraphSettings AdvGraphFromPage(const AdvGraphPageValues& page, std::time_t now) {
    advgraph::AdvGraphSettings s;
    s.subTitle =
        std::string(platform::Utf8Prefix(page.subTitle, advgraph::AdvGraphSettings::kSubTitleCapacity));
    for (int i = 0; i < 4; ++i) s.trackTitles[static_cast<std::size_t>(i)] = page.trackTitles[i];
    s.xStart = TodayAt(now, page.startMinutes);
    s.xEnd = TodayAt(now, page.endMinutes);
    if (s.xEnd <= s.xStart) s.xEnd = s.xStart + 60;
    s.zoomMinutes = page.zoomMinutes < 1 ? advgraph::AdvGraphSettings::kDefaultZoomMinutes : page.zoomMinutes;
    s.autoScale = page.autoScale;
    return s;
}

AdvGraphPageValues PageFromAdvGraph(const advgraph::AdvGraphSettings& s) {
    AdvGraphPageValues p;
    p.subTitle = s.subTitle;
    for (int i = 0; i < 4; ++i) p.trackTitles[i] = s.trackTitles[static_cast<std::size_t>(i)];
    // A zero time reads as 00:00, and zoom is raised to at least 1.
    p.startMinutes = s.xStart ? MinutesOfDay(s.xStart) : 0;
    p.endMinutes = s.xEnd ? MinutesOfDay(s.xEnd) : 0;
    p.zoomMinutes = std::max(1, s.zoomMinutes);
    p.autoScale = s.autoScale;
    return p;
}

}  // namespace view
