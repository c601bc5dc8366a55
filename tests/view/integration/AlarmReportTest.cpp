// The alarm monitor's thread against the logger simulator: "Visual + Control" alarms reach the
// logger's command log only when their state changes, and only while the live link is TCP.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/ConfigPeers.h"
#include "support/Poll.h"
#include "support/TempDir.h"
#include "utility/LoggerCommands.h"
#include "view/AlarmMonitor.h"

using namespace view;

namespace {

struct NullSink : IAlarmSink {
    void SetAlarmState(const std::string&, int, bool) override {}
};

JobHeader Header() {
    JobHeader h;
    h.names[0] = "Time";
    h.names[1] = "Pressure";
    h.names[2] = "Rate";
    h.variableList = {};
    h.variableList[1] = 7;
    h.variableList[2] = 9;
    h.varCount = 3;
    return h;
}

Data Record(double pressure, double rate) {
    Data d;
    d.count = 3;
    d.values[1] = pressure;
    d.values[2] = rate;
    return d;
}

// Waits until the monitor has finished n more evaluations than before.
void Settle(const CAlarmMonitor& m, std::uint64_t before, std::uint64_t n = 1) {
    test_support::WaitUntil([&] { return m.Evaluations() >= before + n; }, std::chrono::seconds(30));
    ASSERT_GE(m.Evaluations(), before + n) << "the monitor did not run";
}

}  // namespace

TEST(AlarmReport, ControlAlarmsReachTheLoggerOnlyOnChangeAndOnlyOverTheLiveTcpLink) {
    TempDir dir;
    ConfigSim sim(dir.str(), {});
    ASSERT_GT(sim.Port(), 0) << "the simulator did not start";
    std::atomic<bool> live{false};
    std::atomic<int> beeps{0};
    NullSink sink;
    CAlarmMonitor monitor(
        sink,
        {.beep = [&] { ++beeps; },
         .liveLink = [&] { return live.load(); },
         .report =
             [&](const std::vector<int>& indices) {
                 return utility::LoggerCommands::RunAlarmReport({"127.0.0.1", sim.Port()}, 'A', indices).ok;
             },
         .nowMs = {}});
    AlarmSettings s;
    s.limits["Pressure"] = {true, 10, true, 100, AlarmType::VisualControl, false};
    s.limits["Rate"] = {true, 1, true, 5, AlarmType::Visual, false};
    monitor.SetSettings(s);
    monitor.Start();
    std::uint64_t n = monitor.Evaluations();
    monitor.OnHeader(Header());
    Settle(monitor, n);

    const auto step = [&](const Data& d) {
        const std::uint64_t before = monitor.Evaluations();
        monitor.OnRecord(d);
        Settle(monitor, before);
    };
    // Not the live TCP link: a control alarm is shown but not reported.
    step(Record(500, 3));
    EXPECT_TRUE(sim.Commands().empty());
    // On the live link the pending state goes out; further records in the same state do not.
    live = true;
    step(Record(600, 9));  // Rate's visual alarm stays on the PC
    step(Record(700, 9));
    step(Record(5, 9));  // other side of the range, still a control alarm: no change
    const std::uint64_t before = monitor.Evaluations();
    monitor.Acknowledge("Pressure", true);  // no control alarm left unacknowledged
    Settle(monitor, before);
    step(Record(500, 9));  // a new alarm on the other side needs its own acknowledgement
    step(Record(50, 3));   // cleared
    step(Record(50, 3));
    EXPECT_EQ(sim.Texts({"GA"}),
              (std::vector<std::string>{"GA 7\r\n", "GA -1\r\n", "GA 7\r\n", "GA -1\r\n"}));
    EXPECT_EQ(beeps.load(), 0);  // beepOnAlarm is off
    monitor.Stop();
}
