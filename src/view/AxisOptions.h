#pragma once
// The "Axis" page's rules that need no window: the vertical range in minutes of the day (time
// mode) or depth values, its division size, the texts the page accepts for ranges and scales, the
// checks made when the sheet closes with OK, the ranges the page opens with, and the writers of
// the settings the page changes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ConfigSections.h"

class Config;

namespace view {

inline constexpr int kMinutesPerDay = 1440;

// What a committed text gives: a value, or a refusal with its message. A text may also be
// accepted with a message and no new value (the value in effect stays).
struct TextCheck {
    bool accepted = false;
    std::optional<double> value;
    std::string message;
};

// Divisions of an axis with tickCount ticks: count - 1 when the count is above 1, else the count
// (at least 1, so that nothing divides by zero).
double Divisions(int tickCount);
// (end - start, plus 1440 when negative) / divisions: the vertical axis' division size in minutes
// (time mode) or depth units. The wrap applies in both modes, as the sheet's check does.
double VerticalDivision(double start, double end, int tickCount);
// The division as the page shows it: at least 1, "%0.0f".
std::string ScaleText(double start, double end, int tickCount);
// Max from a committed scale: scale x divisions + start; in time mode kept within the day.
double EndFromScale(double scale, double start, int tickCount, bool timeMode);

// "%02d:%02d" of minutes since midnight, and "%0.0f" of a depth.
std::string MinutesText(double minutes);
std::string DepthText(double depth);

inline constexpr const char* kHoursMinutesMessage = "Please enter an hour/minute value using format HH:MM";
// Min or Max in time mode: only digits and ":"; "H:M" gives H x 60 + M. A text without ":" is
// accepted with the message but gives no value.
TextCheck CheckMinutesText(std::string_view text);

inline constexpr const char* kEmptyNumberMessage = "Please enter a floating point value";
inline constexpr const char* kBadNumberMessage = "Please enter a valid floating point value";
// A track's Min, Max or Scale, and a depth: non-empty and "[-]?\d+(\.\d+)?", where the locale's
// decimal separator may stand for the point.
TextCheck CheckDecimalText(std::string_view text, std::string_view localeDecimal = ".");

inline constexpr const char* kScaleMessage = "Scale cannot be < 1";
// The vertical Scale: a whole number of at least 1.
TextCheck CheckScaleText(std::string_view text);

// A track's division size from min and max, and max from min and a division size.
double TrackScale(double min, double max, int tickCount);
double TrackMax(double min, double scale, int tickCount);

// The sheet's OK: the vertical division first, then each track's min against its max; the
// message to show (titled "Chart Options", error icon), none when the values may be applied.
struct TrackRange {
    double min = 0;
    double max = 0;
};
inline constexpr const char* kChartOptionsCaption = "Chart Options";
inline constexpr const char* kVerticalScaleRefusal =
    "Y-Axis scale cannot be < 1.\r\nPlease enter correct values.";
std::optional<std::string> CheckSheetValues(double start, double end, int verticalTicks,
                                            const std::vector<TrackRange>& tracks);

// Both pairs the page keeps for the vertical axis: minutes of the day and depth values.
struct VerticalPairs {
    double timeStart = 0;  // minutes since midnight
    double timeEnd = 0;
    double depthStart = 0;
    double depthEnd = 0;
};
inline constexpr double kEmptyDepthStart = 5000;
inline constexpr double kEmptyDepthEnd = 5600;
inline constexpr double kOpeningTimeSpan = 20;  // minutes, opening in depth mode
// Opening in time mode over an axis of calendar times; firstValue: the first value of the record
// found for the range (none with an empty data set).
VerticalPairs OpeningTimeMode(double axisMin, double axisMax, std::optional<double> firstValue);
// Opening in depth mode over an axis of depths; recordTime: the time of the record found for the
// range (none with an empty data set).
VerticalPairs OpeningDepthMode(double axisMin, double axisMax, std::optional<std::int64_t> recordTime);
// Minutes since midnight (local time) of a calendar time.
int MinutesOfDay(std::int64_t time);
// The calendar time (local) of the date of `date` at minutes since midnight.
std::int64_t AtMinutesOfDate(std::int64_t date, double minutes);
// The new time range: start on the date of the axis' minimum, end on the date of its maximum
// (both `today` when the axis held depths); an end not after the start moves a day on, so that
// a range across midnight stays a range.
struct TimeRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
};
TimeRange TimeRangeFromPage(double startMinutes, double endMinutes, std::optional<std::int64_t> axisMin,
                            std::optional<std::int64_t> axisMax, std::int64_t today);

// ---- configuration writers (in memory; the caller saves) ----
struct VerticalAxisValues {
    bool timeBased = true;
    bool autoRange = true;
    double start = 0;  // minutes since midnight, or depth
    double end = 20;
};
void WriteVerticalAxis(Config& config, const VerticalAxisValues& v);
// min, max and autoArrange of the xAxis of tracks/track number (1-based), made when missing.
void WriteTrackAxis(Config& config, int number, double min, double max, bool autoArrange);
struct KnownVariableValues {
    std::string pressure, depth, totalRate, totalVolume, casingPressure;
};
void WriteKnownVariables(Config& config, const KnownVariableValues& k);
// visible and trackNumber of wellborePlot (the file name stays).
void WriteWellborePlot(Config& config, bool visible, int trackNumber);

}  // namespace view
