#pragma once
// Alarm limits per variable and their evaluation against each record. No thread and no window:
// the monitor (AlarmMonitor.h) runs this on its own thread and the displays show the outcome.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "jobdata/Data.h"
#include "jobdata/JobHeader.h"

class Config;

namespace view {

enum class AlarmType { Visual = 0, VisualControl = 1 };

struct AlarmLimits {
    bool minEnabled = false;
    double minValue = 0;
    bool maxEnabled = false;
    double maxValue = 0;
    AlarmType type = AlarmType::Visual;
    bool greenWhenInRange = false;
    friend bool operator==(const AlarmLimits&, const AlarmLimits&) = default;
};

struct AlarmSettings {
    std::map<std::string, AlarmLimits> limits;  // by variable name
    bool beepOnAlarm = false;
    bool disableAlarms = false;
};

// Display states as the read-outs show them.
inline constexpr int kAlarmNone = 0;
inline constexpr int kAlarmLow = 1;
inline constexpr int kAlarmHigh = 2;
inline constexpr int kAlarmAcknowledged = 3;
inline constexpr int kBeepPeriodMs = 2000;
inline constexpr int kNoBeep = -1;

// "alarms/variables/variable" and "alarms/flags" of the configuration.
AlarmSettings ReadAlarmSettings(const Config& config);
// Replaces the stored limits and flags; the caller saves the configuration.
void WriteAlarmSettings(Config& config, const AlarmSettings& settings);
// The dialog's refusal lines: one per variable whose enabled maximum lies below its enabled
// minimum; empty when the settings can be stored.
std::string CheckAlarmSettings(const AlarmSettings& settings);

// Where the evaluation's results go.
class IAlarmSink {
public:
    virtual ~IAlarmSink() = default;
    // The read-out of the variable takes the state (kAlarm*) and whether it shows green in range.
    virtual void SetAlarmState(const std::string& name, int state, bool green) = 0;
};

class CAlarmEvaluator {
public:
    struct Entry {
        unsigned bits = 0;  // bit 0 below minimum, bit 1 above maximum
        std::string name;
        int column = 0;
        int loggerVariable = 0;
        bool acknowledged = false;
        bool lastGreen = false;
    };

    void SetSettings(AlarmSettings settings) { settings_ = std::move(settings); }
    const AlarmSettings& Settings() const { return settings_; }
    // One entry per header column with configured limits.
    void Rebuild(const JobHeader& header);
    // Compares the record with the limits and tells the sink what changed.
    void Evaluate(const Data& record, IAlarmSink& sink);
    // Acknowledge (on) or withdraw the acknowledgement; false when no entry has the name.
    bool Acknowledge(const std::string& name, bool on, IAlarmSink& sink);
    // Every read-out back to no alarm and no green; entries dropped.
    void Reset(IAlarmSink& sink);

    int ActiveAlarms() const { return activeAlarms_; }
    int ActiveControlAlarms() const { return activeControlAlarms_; }
    // 2000 ms while an unacknowledged alarm is active and beeping is wanted, else -1.
    int BeepPeriod() const;
    // The logger variables to report: "Visual + Control" alarms in force and not acknowledged, or
    // {-1}.
    std::vector<int> ReportIndices() const;
    const std::vector<Entry>& Entries() const { return entries_; }

private:
    AlarmSettings settings_;
    std::vector<Entry> entries_;
    int activeAlarms_ = 0;
    int activeControlAlarms_ = 0;
};

// Whether to beep now: a period is set and more than it has passed since the last beep.
bool BeepDue(int periodMs, std::int64_t nowMs, std::int64_t lastBeepMs);

}  // namespace view
