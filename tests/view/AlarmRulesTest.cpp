// Alarm evaluation, acknowledgement, beeping and the stored limits.
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

#include "app/Config.h"
#include "platform/ScriptedUiHost.h"
#include "support/TempDir.h"
#include "view/AlarmRules.h"

using namespace view;

namespace {

// Records every state change the evaluator pushes to the displays, in the order it pushes them.
struct RecordingSink : IAlarmSink {
    std::vector<std::tuple<std::string, int, bool>> calls;
    void SetAlarmState(const std::string& name, int state, bool green) override {
        calls.emplace_back(name, state, green);
    }
};

// Builds a job header in which column c gets logger variable 10+c, so "Pressure" in column 1 is
// variable 11.
JobHeader Header(std::initializer_list<const char*> names) {
    JobHeader h;
    int c = 0;
    for (const char* n : names) {
        h.names[static_cast<std::size_t>(c)] = n;
        h.variableList[static_cast<std::size_t>(c)] = 10 + c;
        ++c;
    }
    h.varCount = c;
    return h;
}

// Builds one data record with the values in column order, raising count by one per value.
Data Record(std::initializer_list<double> values) {
    Data d;
    for (double v : values) d.values[static_cast<std::size_t>(d.count++)] = v;
    return d;
}

// Both limits enabled, with the given alarm type and green flag.
AlarmLimits Limits(double min, double max, AlarmType type = AlarmType::Visual, bool green = false) {
    return {true, min, true, max, type, green};
}

struct Evaluator : ::testing::Test {
    CAlarmEvaluator ev;
    RecordingSink sink;
    // Pressure is watched as a VisualControl alarm from 10 to 100 and Rate as a visual-only alarm
    // from 1 to 5. Time has no limits.
    void SetUp() override {
        AlarmSettings s;
        s.limits["Pressure"] = Limits(10, 100, AlarmType::VisualControl);
        s.limits["Rate"] = Limits(1, 5);
        ev.SetSettings(s);
        ev.Rebuild(Header({"Time", "Pressure", "Rate"}));
    }
};

}  // namespace

TEST_F(Evaluator, OnlyColumnsWithLimitsAreWatched) {
    ASSERT_EQ(ev.Entries().size(), 2u);
    // Entries keep header order. Time has no limits and gets no entry, so Pressure is entry 0.
    EXPECT_EQ(ev.Entries()[0].column, 1);
    EXPECT_EQ(ev.Entries()[0].loggerVariable, 11);
}

TEST_F(Evaluator, ValuesOnALimitAreInRangeAndJustOutsideAreNot) {
    struct Case {
        double pressure;
        int state;  // -1: nothing reported
    };
    // The limits are inclusive: 10 and 100 report nothing, while 9.999 raises low and 100.001
    // raises high.
    for (const Case c : {Case{10, -1}, Case{100, -1}, Case{9.999, kAlarmLow}, Case{100.001, kAlarmHigh}}) {
        SCOPED_TRACE(c.pressure);
        // Runs the fixture's setup again so each case starts from a freshly built evaluator.
        Evaluator::SetUp();
        sink.calls.clear();
        ev.Evaluate(Record({0, c.pressure, 3}), sink);
        if (c.state < 0) {
            EXPECT_TRUE(sink.calls.empty());
            EXPECT_EQ(ev.ActiveAlarms(), 0);
        } else {
            ASSERT_EQ(sink.calls.size(), 1u);
            EXPECT_EQ(sink.calls[0], std::make_tuple(std::string("Pressure"), c.state, false));
            EXPECT_EQ(ev.ActiveAlarms(), 1);
            EXPECT_EQ(ev.ActiveControlAlarms(), 1);
        }
    }
}

TEST_F(Evaluator, AlarmIsReportedOnceAndClearsWithItsGreenFlag) {
    ev.Evaluate(Record({0, 5, 3}), sink);
    ev.Evaluate(Record({0, 6, 3}), sink);  // same side: nothing new to show
    ASSERT_EQ(sink.calls.size(), 1u);
    ev.Evaluate(Record({0, 50, 3}), sink);
    ASSERT_EQ(sink.calls.size(), 2u);
    EXPECT_EQ(sink.calls[1], std::make_tuple(std::string("Pressure"), kAlarmNone, false));
    EXPECT_EQ(ev.ActiveAlarms(), 0);
    // With no control alarm active, the list sent to the logger is the single index -1.
    EXPECT_EQ(ev.ReportIndices(), std::vector<int>{-1});
}

TEST_F(Evaluator, AcknowledgementHoldsOnOneSideAndIsClearedByCrossingToTheOther) {
    ev.Evaluate(Record({0, 5, 3}), sink);
    EXPECT_EQ(ev.ReportIndices(), std::vector<int>{11});
    ASSERT_TRUE(ev.Acknowledge("Pressure", true, sink));
    EXPECT_EQ(std::get<1>(sink.calls.back()), kAlarmAcknowledged);
    // Still below the minimum, but acknowledged, so it counts as neither active nor reported.
    ev.Evaluate(Record({0, 4, 3}), sink);
    EXPECT_EQ(ev.ActiveAlarms(), 0);
    EXPECT_EQ(ev.ActiveControlAlarms(), 0);
    EXPECT_EQ(ev.ReportIndices(), std::vector<int>{-1});
    // From below the minimum straight to above the maximum: a new alarm, unacknowledged.
    ev.Evaluate(Record({0, 500, 3}), sink);
    EXPECT_EQ(std::get<1>(sink.calls.back()), kAlarmHigh);
    // Crossing to the other side clears the acknowledgement made on the low side.
    EXPECT_FALSE(ev.Entries()[0].acknowledged);
    EXPECT_EQ(ev.ActiveAlarms(), 1);
    EXPECT_EQ(ev.ReportIndices(), std::vector<int>{11});
}

TEST_F(Evaluator, WithdrawnAcknowledgementRaisesTheAlarmAgain) {
    ev.Evaluate(Record({0, 5, 9}), sink);
    ev.Acknowledge("Pressure", true, sink);
    // Withdrawing the acknowledgement sets the display back to none, and the next evaluation
    // raises the alarm again.
    ev.Acknowledge("Pressure", false, sink);
    EXPECT_EQ(std::get<1>(sink.calls.back()), kAlarmNone);
    ev.Evaluate(Record({0, 5, 9}), sink);
    EXPECT_EQ(std::get<1>(sink.calls.back()), kAlarmLow);
    EXPECT_EQ(ev.ActiveAlarms(), 2);
    EXPECT_EQ(ev.ActiveControlAlarms(), 1);  // Rate is a visual alarm only
    // Rate is in alarm too, but only the control alarm's variable, 11, is reported.
    EXPECT_EQ(ev.ReportIndices(), std::vector<int>{11});
    // Acknowledge returns false for a name that has no entry.
    EXPECT_FALSE(ev.Acknowledge("Unknown", true, sink));
}

TEST_F(Evaluator, GreenInRangeIsToldOnceAndResetClearsEverything) {
    AlarmSettings s = ev.Settings();
    s.limits["Rate"].greenWhenInRange = true;
    ev.SetSettings(s);
    ev.Evaluate(Record({0, 50, 3}), sink);
    ev.Evaluate(Record({0, 50, 3}), sink);
    // Rate's green state is told once, on its first in-range evaluation. Pressure at 50 is in
    // range but has no green flag, so it makes no call.
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0], std::make_tuple(std::string("Rate"), kAlarmNone, true));
    ev.Evaluate(Record({0, 5, 3}), sink);
    sink.calls.clear();
    ev.Reset(sink);
    // Reset sends none once for each of the two entries, then empties the list.
    EXPECT_EQ(sink.calls.size(), 2u);
    for (const auto& c : sink.calls) EXPECT_EQ(std::get<1>(c), kAlarmNone);
    EXPECT_TRUE(ev.Entries().empty());
    EXPECT_EQ(ev.ActiveAlarms(), 0);
}

TEST_F(Evaluator, BeepsOnlyWhenWantedButAlarmsShowEvenWhenDisabled) {
    ev.Evaluate(Record({0, 5, 9}), sink);
    EXPECT_EQ(ev.BeepPeriod(), kNoBeep);  // beepOnAlarm off
    AlarmSettings s = ev.Settings();
    s.beepOnAlarm = true;
    ev.SetSettings(s);
    EXPECT_EQ(ev.BeepPeriod(), kBeepPeriodMs);
    s.disableAlarms = true;
    ev.SetSettings(s);
    ev.Rebuild(Header({"Time", "Pressure", "Rate"}));
    sink.calls.clear();
    ev.Evaluate(Record({0, 5, 9}), sink);
    EXPECT_EQ(ev.BeepPeriod(), kNoBeep);
    // With alarms disabled, both displays still get their alarm state, but BeepPeriod gives no
    // beep.
    EXPECT_EQ(sink.calls.size(), 2u);  // both displays still go into alarm (and blink)
}

TEST(Beep, AtMostOncePerPeriod) {
    // Two alarms or twenty: the clock alone decides.
    EXPECT_FALSE(BeepDue(kNoBeep, 1'000'000, 0));
    EXPECT_FALSE(BeepDue(kBeepPeriodMs, 3000, 1000));
    // A 2000 ms gap is not enough and 2001 ms is. Stepping by 100 ms from last = 0, beeps
    // therefore fall at 2100, 4200, 6300 and 8400.
    EXPECT_TRUE(BeepDue(kBeepPeriodMs, 3001, 1000));
    std::int64_t last = 0;
    int beeps = 0;
    for (std::int64_t now = 0; now <= 10'000; now += 100)
        if (BeepDue(kBeepPeriodMs, now, last)) ++beeps, last = now;
    EXPECT_EQ(beeps, 4);  // 2100, 4200, 6300, 8400
}

TEST(AlarmStore, LimitsRoundTripAndContradictionsAreRefused) {
    TempDir dir;
    const std::string path = dir.str() + "/config.xml";
    platform::ScriptedUiHost ui;
    AlarmSettings s;
    s.limits["Pressure"] = Limits(10, 100.5, AlarmType::VisualControl, true);
    s.limits["Rate"] = {false, 0, true, 7, AlarmType::Visual, false};
    s.beepOnAlarm = true;
    {
        Config config(ui);
        ASSERT_TRUE(config.LoadConfig(path));
        WriteAlarmSettings(config, s);
        // Writing a second time replaces the stored limits rather than adding a second set.
        WriteAlarmSettings(config, s);  // writing again replaces, never duplicates
        ASSERT_TRUE(config.SaveConfig());
    }
    Config config(ui);
    ASSERT_TRUE(config.LoadConfig(path));
    const AlarmSettings back = ReadAlarmSettings(config);
    // The whole limit map must survive the save and reload, disabled sides included.
    EXPECT_EQ(back.limits, s.limits);
    EXPECT_TRUE(back.beepOnAlarm);
    EXPECT_FALSE(back.disableAlarms);

    EXPECT_EQ(CheckAlarmSettings(s), "");
    s.limits["Rate"] = Limits(9, 7.25);
    s.limits["Temp"] = {false, 9, true, 7, AlarmType::Visual, false};  // one side only: fine
    // The message gives both values with two decimals. Temp's minimum is above its maximum, but
    // its minimum is disabled, so it is not a contradiction.
    EXPECT_EQ(CheckAlarmSettings(s), "Variable 'Rate' has maximum value (7.25) < minimum value (9.00)");
}

namespace {

// Sets the C library's number locale for a scope (the desktop program runs under the user's).
class NumericLocale {
public:
    // setlocale with nullptr returns the current name in storage that a later call may overwrite,
    // so it is copied into before_ first.
    explicit NumericLocale(const char* name) : before_(std::setlocale(LC_NUMERIC, nullptr)) {
        ok_ = std::setlocale(LC_NUMERIC, name) != nullptr;
    }
    // Restores the earlier locale even when a failed ASSERT leaves the scope early.
    ~NumericLocale() { std::setlocale(LC_NUMERIC, before_.c_str()); }
    bool Ok() const { return ok_; }

private:
    std::string before_;
    bool ok_ = false;
};

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The configuration moves between machines: limits are written with a decimal point under any
// locale and read back the same under any other.
TEST(AlarmStore, LimitsAreLocaleFreeInBothDirections) {
    // The temporary sets the locale and at once restores it; it only checks whether de_DE.UTF-8 is
    // installed.
    if (!NumericLocale("de_DE.UTF-8").Ok()) GTEST_SKIP() << "de_DE.UTF-8 is not generated";
    const struct {
        const char* writeLocale;
        const char* readLocale;
    } cases[] = {{"de_DE.UTF-8", "C"}, {"C", "de_DE.UTF-8"}, {"de_DE.UTF-8", "de_DE.UTF-8"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.writeLocale) + " -> " + c.readLocale);
        TempDir dir;
        const std::string path = dir.str() + "/config.xml";
        platform::ScriptedUiHost ui;
        AlarmSettings s;
        s.limits["Pressure"] = Limits(-2.25, 450.5, AlarmType::VisualControl, true);
        {
            NumericLocale locale(c.writeLocale);
            Config config(ui);
            ASSERT_TRUE(config.LoadConfig(path));
            WriteAlarmSettings(config, s);
            ASSERT_TRUE(config.SaveConfig());
        }
        const std::string text = FileText(path);
        // Six decimals with a point, whatever locale wrote the file.
        EXPECT_NE(text.find(">450.500000<"), std::string::npos) << text;
        EXPECT_NE(text.find(">-2.250000<"), std::string::npos) << text;
        NumericLocale locale(c.readLocale);
        Config config(ui);
        ASSERT_TRUE(config.LoadConfig(path));
        EXPECT_EQ(ReadAlarmSettings(config).limits, s.limits);
    }
}

// A limit that an earlier version wrote with the user's decimal comma keeps its fraction.
TEST(AlarmStore, ALimitStoredWithADecimalCommaIsReadWhole) {
    TempDir dir;
    const std::string path = dir.str() + "/config.xml";
    {
        std::ofstream out(path, std::ios::binary);
        // A configuration written by hand with decimal commas in both limits.
        out << "<?xml version=\"1.0\"?>\r\n<Helmscope version=\"2\"><alarms><variables>"
               "<variable id=\"Pressure\" alarmType=\"0\" greenWhenInRange=\"0\">"
               "<minValue alarmEnabled=\"1\">12,250000</minValue>"
               "<maxValue alarmEnabled=\"1\">450,500000</maxValue></variable>"
               "</variables></alarms></Helmscope>\r\n";
    }
    platform::ScriptedUiHost ui;
    Config config(ui);
    ASSERT_TRUE(config.LoadConfig(path));
    // 12,250000 is read as 12.25 and 450,500000 as 450.5, not cut at the comma. alarmType 0 and
    // greenWhenInRange 0 must equal Limits' defaults.
    EXPECT_EQ(ReadAlarmSettings(config).limits.at("Pressure"), Limits(12.25, 450.5));
}
