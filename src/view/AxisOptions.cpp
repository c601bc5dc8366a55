/*
 * Holds the arithmetic and text checks behind the Axis page, conversions between calendar times
 * and minutes of the local day, and writers that put the page's values into the configuration
 * tree. Every division size goes through Divisions, so a range and its scale convert back and
 * forth with the same tick count. VerticalDivision adds a day to a negative span, so a time range
 * across midnight keeps a positive size. Each writer finds or creates its element, sets the
 * attributes and leaves saving to the caller.
 */
#include "view/AxisOptions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/Config.h"
#include "platform/Numbers.h"

namespace view {

namespace {

const char* Flag(bool on) {
    return on ? "1" : "0";
}

// A real as the configuration file holds it: a decimal point whatever the locale, no trailing
// zeros.
std::string ConfigNumber(double v) {
    // For example, 2.500000 becomes 2.5 and 3.000000 becomes 3, while -0.0000001 formats as
    // -0.000000, trims to -0 and is written as 0; the point check keeps a text without a point
    // from losing its zeros.
    std::string s = platform::FormatFixed(v, 6);
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

// An empty text is not all digits, so a bare minus fails the checks that use this.
bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

// For example, 5 ticks give 4 divisions, while 1 tick, 0 ticks or a negative count give 1.
double Divisions(int tickCount) {
    return tickCount > 1 ? tickCount - 1 : std::max(1, tickCount);
}

// For example, start 1380 (23:00), end 60 (01:00) and 5 ticks give a span of -1320 + 1440 = 120
// and a division of 30.
double VerticalDivision(double start, double end, int tickCount) {
    double span = end - start;
    if (span < 0) span += kMinutesPerDay;
    return span / Divisions(tickCount);
}

std::string ScaleText(double start, double end, int tickCount) {
    // The division is raised to 1 only for the text; the value itself is unchanged.
    return platform::FormatFixed(std::max(1.0, VerticalDivision(start, end, tickCount)), 0);
}

// For example, scale 30, start 1380 and 5 ticks give 30 x 4 + 1380 = 1500, which fmod brings to 60
// (01:00) in time mode; depth mode keeps 1500.
double EndFromScale(double scale, double start, int tickCount, bool timeMode) {
    const double end = scale * Divisions(tickCount) + start;
    return timeMode ? std::fmod(end, kMinutesPerDay) : end;
}

std::string MinutesText(double minutes) {
    // Rounded to the nearest minute first, so 90.4 shows as 01:30.
    const int m = static_cast<int>(std::lround(minutes));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d", m / 60, m % 60);
    return buf;
}

std::string DepthText(double depth) {
    return platform::FormatFixed(depth, 0);
}

// For example, 7:45 gives 7 x 60 + 45 = 465; a text without a colon, even an empty one, passes the
// character loop and is accepted with the message and no value.
TextCheck CheckMinutesText(std::string_view text) {
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != ':')
            return {false, std::nullopt, kHoursMinutesMessage};
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return {true, std::nullopt, kHoursMinutesMessage};
    const int hours = platform::LeadingInt(text.substr(0, colon));
    const int minutes = platform::LeadingInt(text.substr(colon + 1));
    return {true, static_cast<double>(hours) * 60 + minutes, {}};
}

// Builds a C-locale copy of the text for LeadingDouble; with localeDecimal ",", "-3,25" becomes
// "-3.25". A point is always allowed as the separator, while "-", "3," and ".5" are refused.
TextCheck CheckDecimalText(std::string_view text, std::string_view localeDecimal) {
    if (text.empty()) return {false, std::nullopt, kEmptyNumberMessage};
    std::string plain;
    std::size_t i = 0;
    if (text[0] == '-') {
        plain += '-';
        i = 1;
    }
    const std::size_t intStart = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) plain += text[i++];
    // At least one digit must come before any separator.
    bool ok = i > intStart;
    if (ok && i < text.size()) {
        std::size_t sep = 0;
        if (text[i] == '.')
            sep = 1;
        else if (!localeDecimal.empty() && text.substr(i, localeDecimal.size()) == localeDecimal)
            sep = localeDecimal.size();
        const std::string_view fraction = sep ? text.substr(i + sep) : std::string_view();
        ok = sep && AllDigits(fraction);
        if (ok) plain += '.' + std::string(fraction);
    }
    if (!ok) return {false, std::nullopt, kBadNumberMessage};
    return {true, platform::LeadingDouble(plain), {}};
}

TextCheck CheckScaleText(std::string_view text) {
    // The digit count excludes the minus sign, and nine digits at most keep the value within int;
    // "-5" and "0" pass the digit test and are refused by v < 1.
    const std::string_view digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
    if (!AllDigits(digits) || digits.size() > 9) return {false, std::nullopt, kScaleMessage};
    const int v = platform::LeadingInt(text);
    if (v < 1) return {false, std::nullopt, kScaleMessage};
    return {true, static_cast<double>(v), {}};
}

// For example, min 0, max 100 and 5 ticks give 25, and TrackMax(0, 25, 5) gives 100 back.
double TrackScale(double min, double max, int tickCount) {
    return (max - min) / Divisions(tickCount);
}

double TrackMax(double min, double scale, int tickCount) {
    return min + scale * Divisions(tickCount);
}

std::optional<std::string> CheckSheetValues(double start, double end, int verticalTicks,
                                            const std::vector<TrackRange>& tracks) {
    // Stops at the first problem, so only one message shows; because the vertical check uses the
    // wrapped span, an end before the start passes as a range across midnight.
    if (VerticalDivision(start, end, verticalTicks) < 1) return std::string(kVerticalScaleRefusal);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].min > tracks[i].max) {
            char buf[128];
            std::snprintf(buf, sizeof buf,
                          "Track %d contains max value < min value.\r\nPlease enter correct values.",
                          static_cast<int>(i) + 1);
            return std::string(buf);
        }
    }
    return std::nullopt;
}

// Uses the local time zone and drops the seconds.
int MinutesOfDay(std::int64_t time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_hour * 60 + tm.tm_min;
}

// With tm_isdst at -1, mktime works out daylight-saving time for the new time of day instead of
// keeping the flag of the original time.
std::int64_t AtMinutesOfDate(std::int64_t date, double minutes) {
    const std::time_t t = static_cast<std::time_t>(date);
    std::tm tm{};
    localtime_r(&t, &tm);
    const int m = static_cast<int>(std::lround(minutes));
    tm.tm_hour = m / 60;
    tm.tm_min = m % 60;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

// The depth pair keeps the width of the axis in its own units: for example, a first value of 1000
// and an axis 3600 wide give 1000 to 4600.
VerticalPairs OpeningTimeMode(double axisMin, double axisMax, std::optional<double> firstValue) {
    VerticalPairs p;
    p.timeStart = MinutesOfDay(static_cast<std::int64_t>(axisMin));
    p.timeEnd = MinutesOfDay(static_cast<std::int64_t>(axisMax));
    if (firstValue) {
        p.depthStart = *firstValue;
        p.depthEnd = *firstValue + (axisMax - axisMin);
    } else {
        p.depthStart = kEmptyDepthStart;
        p.depthEnd = kEmptyDepthEnd;
    }
    return p;
}

// Without a record time the time pair is 00:00 to 00:20; a record at 23:50 gives 1430 to 10
// through the fmod wrap.
VerticalPairs OpeningDepthMode(double axisMin, double axisMax, std::optional<std::int64_t> recordTime) {
    VerticalPairs p;
    p.depthStart = axisMin;
    p.depthEnd = axisMax;
    p.timeStart = recordTime ? MinutesOfDay(*recordTime) : 0;
    p.timeEnd = std::fmod(p.timeStart + kOpeningTimeSpan, kMinutesPerDay);
    return p;
}

// For example, 23:00 to 01:00 on one date: the end is not after the start, so it moves to 01:00 of
// the next date.
TimeRange TimeRangeFromPage(double startMinutes, double endMinutes, std::optional<std::int64_t> axisMin,
                            std::optional<std::int64_t> axisMax, std::int64_t today) {
    TimeRange r;
    r.start = AtMinutesOfDate(axisMin.value_or(today), startMinutes);
    r.end = AtMinutesOfDate(axisMax.value_or(today), endMinutes);
    // Noon of the next date is on that date whatever daylight-saving time does in between.
    if (r.end <= r.start) r.end = AtMinutesOfDate(AtMinutesOfDate(r.start, 720) + 86400, endMinutes);
    return r;
}

// Time mode stores min and max as HH:MM, depth mode as plain numbers; if FindOrCreate returns no
// node, nothing is written.
void WriteVerticalAxis(Config& config, const VerticalAxisValues& v) {
    pugi::xml_node n = config.FindOrCreate("yAxis");
    if (!n) return;
    SetAttribute(n, "min", v.timeBased ? MinutesText(v.start) : ConfigNumber(v.start));
    SetAttribute(n, "max", v.timeBased ? MinutesText(v.end) : ConfigNumber(v.end));
    SetAttribute(n, "autoRange", Flag(v.autoRange));
    SetAttribute(n, "timeBased", Flag(v.timeBased));
}

void WriteTrackAxis(Config& config, int number, double min, double max, bool autoArrange) {
    // The element the reader takes for this number (the last of that number wins there).
    pugi::xml_node track;
    for (const pugi::xpath_node& xn : config.FindAll("tracks/track"))
        if (platform::LeadingInt(xn.node().attribute("number").value()) == number) track = xn.node();
    // A missing track gets a new element that carries its number, then an xAxis child.
    if (!track) {
        pugi::xml_node tracks = config.FindOrCreate("tracks");
        if (!tracks) return;
        track = tracks.append_child("track");
        track.append_attribute("number") = number;
    }
    pugi::xml_node x = track.child("xAxis");
    if (!x) x = track.append_child("xAxis");
    SetAttribute(x, "min", ConfigNumber(min));
    SetAttribute(x, "max", ConfigNumber(max));
    SetAttribute(x, "autoArrange", Flag(autoArrange));
}

// Each child is created when missing, and only its name attribute is set.
void WriteKnownVariables(Config& config, const KnownVariableValues& k) {
    pugi::xml_node n = config.FindOrCreate("knownVariables");
    if (!n) return;
    const auto set = [&](const char* child, const std::string& name) {
        pugi::xml_node c = n.child(child);
        if (!c) c = n.append_child(child);
        SetAttribute(c, "name", name);
    };
    set("pressureVar", k.pressure);
    set("depthVar", k.depth);
    set("totalRateVar", k.totalRate);
    set("totalVolVar", k.totalVolume);
    set("casingPressure", k.casingPressure);
}

void WriteWellborePlot(Config& config, bool visible, int trackNumber) {
    pugi::xml_node n = config.FindOrCreate("wellborePlot");
    if (!n) return;
    SetAttribute(n, "visible", Flag(visible));
    SetAttribute(n, "trackNumber", std::to_string(trackNumber));
}

}  // namespace view
