/*
 * Moves alarm limits and flags between the configuration's XML and AlarmSettings, and runs the
 * per-record alarm state machine. Rebuild must follow any change of settings or header: it keeps
 * only the columns whose names have limits, and it clears every entry's state. Evaluate then walks
 * those entries for each record and calls the sink only when an entry's displayed state changes.
 * Acknowledge and Reset act on the same entries, and BeepPeriod and ReportIndices read the counts
 * and entry state that the last Evaluate left.
 */
#include "view/AlarmRules.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "app/Config.h"
#include "platform/Numbers.h"

namespace view {
namespace {

// Only a text whose leading integer is 1 counts as on; an empty or missing attribute makes atoi
// return 0 and reads as off.
bool IsOne(const char* text) {
    return std::atoi(text) == 1;
}

// A missing element leaves the defaults (disabled, 0) in place; a present element without
// alarmEnabled reads as disabled.
void ReadLimit(const pugi::xml_node& node, bool& enabled, double& value) {
    if (!node) return;
    enabled = IsOne(node.attribute("alarmEnabled").value());
    // Written with a decimal point; a decimal comma is what an earlier version wrote under a German
    // locale, and is read as one rather than cut at the comma.
    value = platform::LeadingDecimal(node.child_value());
}

}  // namespace

AlarmSettings ReadAlarmSettings(const Config& config) {
    AlarmSettings s;
    // Each variable element becomes one map entry; a repeated id overwrites the earlier one, so
    // the last one wins.
    for (const pugi::xpath_node& xn : config.FindAll("alarms/variables/variable")) {
        const pugi::xml_node v = xn.node();
        const std::string id = v.attribute("id").value();
        if (id.empty()) continue;
        AlarmLimits l;
        // Any alarmType other than 1, including a missing one, reads as Visual.
        l.type =
            std::atoi(v.attribute("alarmType").value()) == 1 ? AlarmType::VisualControl : AlarmType::Visual;
        l.greenWhenInRange = IsOne(v.attribute("greenWhenInRange").value());
        ReadLimit(v.child("minValue"), l.minEnabled, l.minValue);
        ReadLimit(v.child("maxValue"), l.maxEnabled, l.maxValue);
        s.limits[id] = l;
    }
    // Without a flags element both flags stay false.
    if (const pugi::xml_node f = config.Find("alarms/flags")) {
        s.beepOnAlarm = IsOne(f.attribute("beepOnAlarm").value());
        s.disableAlarms = IsOne(f.attribute("disableAlarms").value());
    }
    return s;
}

// Every existing variable element is removed first, so a variable dropped from the settings also
// leaves the file; the flags are set in place on their element instead.
void WriteAlarmSettings(Config& config, const AlarmSettings& settings) {
    pugi::xml_node alarms = config.FindOrCreate("alarms");
    pugi::xml_node vars = alarms.child("variables");
    if (!vars) vars = alarms.append_child("variables");
    while (pugi::xml_node v = vars.child("variable")) vars.remove_child(v);
    for (const auto& [name, l] : settings.limits) {
        pugi::xml_node v = vars.append_child("variable");
        v.append_attribute("id") = name.c_str();
        v.append_attribute("alarmType") = l.type == AlarmType::VisualControl ? "1" : "0";
        v.append_attribute("greenWhenInRange") = l.greenWhenInRange ? "1" : "0";
        for (const auto& [tag, en, val] : {std::tuple{"minValue", l.minEnabled, l.minValue},
                                           std::tuple{"maxValue", l.maxEnabled, l.maxValue}}) {
            pugi::xml_node n = v.append_child(tag);
            n.append_attribute("alarmEnabled") = en ? "1" : "0";
            // "%f"'s six decimals, with a point whatever the user's locale: the file moves between
            // machines.
            n.text().set(platform::FormatFixed(val, 6).c_str());
        }
    }
    pugi::xml_node flags = alarms.child("flags");
    if (!flags) flags = alarms.append_child("flags");
    for (const auto& [attr, on] : {std::pair{"beepOnAlarm", settings.beepOnAlarm},
                                   std::pair{"disableAlarms", settings.disableAlarms}}) {
        pugi::xml_attribute a = flags.attribute(attr);
        if (!a) a = flags.append_attribute(attr);
        a = on ? "1" : "0";
    }
}

// Only variables with both limits enabled are checked; for example min 10 and max 5 give one line,
// and several lines are joined with CR LF.
std::string CheckAlarmSettings(const AlarmSettings& settings) {
    std::string errors;
    for (const auto& [name, l] : settings.limits) {
        if (!(l.minEnabled && l.maxEnabled && l.minValue > l.maxValue)) continue;
        // snprintf truncates a line that would exceed 256 bytes, such as one with a very long
        // name.
        char line[256];
        std::snprintf(line, sizeof line, "Variable '%s' has maximum value (%.2f) < minimum value (%.2f)",
                      name.c_str(), l.maxValue, l.minValue);
        errors += (errors.empty() ? "" : "\r\n") + std::string(line);
    }
    return errors;
}

// Clears all per-entry state (bits, acknowledgement, lastGreen) without telling the sink, and
// ignores columns beyond kMaxVariables even when varCount is larger.
void CAlarmEvaluator::Rebuild(const JobHeader& header) {
    entries_.clear();
    activeAlarms_ = activeControlAlarms_ = 0;
    const int count = std::min<int>(header.varCount, kMaxVariables);
    for (int c = 0; c < count; ++c) {
        const std::string name(header.names[static_cast<std::size_t>(c)].str());
        if (!settings_.limits.contains(name)) continue;
        Entry e;
        e.name = name;
        e.column = c;
        e.loggerVariable = header.variableList[static_cast<std::size_t>(c)];
        entries_.push_back(std::move(e));
    }
}

void CAlarmEvaluator::Evaluate(const Data& record, IAlarmSink& sink) {
    // The counts are recomputed on every record, so they describe only this record's values.
    activeAlarms_ = activeControlAlarms_ = 0;
    for (Entry& e : entries_) {
        // A record shorter than the entry's column leaves that entry's state and display
        // untouched.
        if (e.column >= record.count) continue;
        const double value = record.values[static_cast<std::size_t>(e.column)];
        const AlarmLimits& l = settings_.limits[e.name];
        // A value equal to a limit is inside the range.
        const bool low = l.minEnabled && l.minValue > value;
        const bool high = l.maxEnabled && value > l.maxValue;
        // For example, min 10 and value 5 give 1, and max 20 and value 25 give 2; both bits
        // together need a minimum above the maximum, and the sink is then told kAlarmLow.
        const unsigned bits = (low ? 1u : 0u) | (high ? 2u : 0u);
        if (bits != 0) {
            // The sink hears of an alarm only on the record where its side first appears or
            // changes; an alarm already acknowledged on the same side stays acknowledged and
            // uncounted.
            if (bits != e.bits) {
                // A new side of the range is a new alarm: it needs its own acknowledgement.
                e.acknowledged = false;
                e.bits = bits;
                sink.SetAlarmState(e.name, low ? kAlarmLow : kAlarmHigh, false);
            }
            if (!e.acknowledged) {
                ++activeAlarms_;
                if (l.type == AlarmType::VisualControl) ++activeControlAlarms_;
            }
        } else if (e.bits == 0) {
            if (l.greenWhenInRange != e.lastGreen) {
                sink.SetAlarmState(e.name, kAlarmNone, l.greenWhenInRange);
                e.lastGreen = l.greenWhenInRange;
            }
        } else {
            e.bits = 0;
            e.acknowledged = false;
            e.lastGreen = l.greenWhenInRange;
            sink.SetAlarmState(e.name, kAlarmNone, l.greenWhenInRange);
        }
    }
}

// Only the first entry with the name is changed.
bool CAlarmEvaluator::Acknowledge(const std::string& name, bool on, IAlarmSink& sink) {
    for (Entry& e : entries_) {
        if (e.name != name) continue;
        if (on) {
            e.acknowledged = true;
            sink.SetAlarmState(name, kAlarmAcknowledged, false);
        } else {
            // The next evaluation raises the alarm afresh when the value is still outside.
            e.bits = 0;
            e.acknowledged = false;
            sink.SetAlarmState(name, kAlarmNone, e.lastGreen);
        }
        return true;
    }
    return false;
}

// Tells the sink about every entry before dropping it, so no read-out keeps an alarm or green.
void CAlarmEvaluator::Reset(IAlarmSink& sink) {
    for (const Entry& e : entries_) sink.SetAlarmState(e.name, kAlarmNone, false);
    entries_.clear();
    activeAlarms_ = activeControlAlarms_ = 0;
}

int CAlarmEvaluator::BeepPeriod() const {
    // Acknowledged alarms are left out of activeAlarms_, so acknowledging every alarm stops the
    // beep; disableAlarms silences it whatever beepOnAlarm says.
    return activeAlarms_ >= 1 && settings_.beepOnAlarm && !settings_.disableAlarms ? kBeepPeriodMs : kNoBeep;
}

std::vector<int> CAlarmEvaluator::ReportIndices() const {
    std::vector<int> out;
    for (const Entry& e : entries_) {
        // Visual alarms stay on the PC: the logger hears only of the ones it acts on.
        const auto l = settings_.limits.find(e.name);
        // An entry whose name has no limits counts as not Control.
        const bool control = l != settings_.limits.end() && l->second.type == AlarmType::VisualControl;
        if (control && e.bits != 0 && !e.acknowledged) out.push_back(e.loggerVariable);
    }
    // A list is sent even when no control alarm is left, with -1 as its only member.
    if (out.empty()) out.push_back(-1);
    return out;
}

bool BeepDue(int periodMs, std::int64_t nowMs, std::int64_t lastBeepMs) {
    // kNoBeep (-1) never beeps; because the comparison is strict, after a beep at 0 ms with a 2000
    // ms period the next one is due from 2001 ms.
    return periodMs >= 0 && nowMs - lastBeepMs > periodMs;
}

}  // namespace view
