#pragma once
// The alarm monitor: one thread per process that compares every record with the alarm limits,
// beeps while an unacknowledged alarm is active, and reports "Visual + Control" alarms to the
// logger when their state changes. The view hands headers and records in; the evaluation runs on
// the monitor's thread so that a slow logger never holds up acquisition.
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "view/AlarmRules.h"

namespace view {

class CAlarmMonitor {
public:
    struct Hooks {
        std::function<void()> beep;  // 1000 Hz for 500 ms, or what the platform offers
        // Whether the source is the logger's live link over TCP (the only one that takes reports).
        std::function<bool()> liveLink;
        // Sends SendAlarmStates("A", indices); true when the logger took it.
        std::function<bool(const std::vector<int>&)> report;
        std::function<std::int64_t()> nowMs;  // a monotonic clock
    };

    CAlarmMonitor(IAlarmSink& sink, Hooks hooks);
    ~CAlarmMonitor();
    CAlarmMonitor(const CAlarmMonitor&) = delete;
    CAlarmMonitor& operator=(const CAlarmMonitor&) = delete;

    void Start();
    void Stop();

    // New limits and flags (the alarm dialog); entries are rebuilt from the last header.
    void SetSettings(AlarmSettings settings);
    void OnHeader(const JobHeader& header);
    void OnRecord(const Data& record);
    void Acknowledge(const std::string& name, bool on);
    // Recording stopped: no alarm shown, entries dropped.
    void Reset();

    int ActiveAlarms() const;
    int BeepPeriod() const;
    // How many times the thread has finished an evaluation (tests wait on it).
    std::uint64_t Evaluations() const;

private:
    void Run();
    void ReportIfChanged();

    IAlarmSink& sink_;
    Hooks hooks_;
    mutable std::mutex mutex_;
    CAlarmEvaluator evaluator_;
    JobHeader header_;
    Data record_;
    bool haveRecord_ = false;
    // A record waits for evaluation: later records only replace it, without waking the thread
    // again (a replay delivers far more records than evaluations can follow).
    bool recordWaiting_ = false;
    bool lastReported_ = false;  // whether the logger was last told of a control alarm
    std::uint64_t evaluations_ = 0;
    platform::Event stop_{platform::Event::ResetMode::Manual};
    platform::Event recordEvent_;
    platform::Event headerEvent_;
    std::thread thread_;
};

}  // namespace view
