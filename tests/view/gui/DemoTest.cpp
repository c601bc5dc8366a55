// The desktop program against the logger simulator: the read-outs and the dial follow the job,
// and an alarm configured on a variable blinks its read-out and reaches the logger. The README's
// demo set-up (scripts/demo-setup.sh): it waits for a simulator that has not written its ports
// yet, and its configuration names only loopback addresses and saves in Chart Options as it is.
#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "calibration/CalibrationSettings.h"
#include "document/TidemarkDoc.h"
#include "shell/MainFrame.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "view/AlarmRules.h"
#include "view/gui/ChartSheet.h"
#include "view/gui/DigitalAlarmThread.h"
#include "view/gui/DigitalDisplay.h"
#include "view/gui/DigitalDisplayPanel.h"
#include "view/gui/SpeedoMeter.h"
#include "view/gui/TidemarkView.h"

namespace fs = std::filesystem;

namespace {

using gui_test::App;
using gui_test::WaitFor;

// The texts of the "GA" commands in the simulator's log.
std::vector<std::string> AlarmCommands(const std::string& log) {
    std::vector<std::string> out;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_discarded() && j.value("command", "") == "GA") out.push_back(j.value("text", ""));
    }
    return out;
}

}  // namespace

TEST(ReadoutDemo, ReadoutsAndDialFollowTheJobAndAnAlarmReachesTheLogger) {
    App();
    test_support::AppHome home;
    const std::string log = home.dir.File("commands.jsonl");
    LoggerSimProcess sim({"--config", "--period", "100", "--command-log", log});
    ASSERT_TRUE(sim.Started());
    // Pressure is always above a maximum far below anything the simulator sends.
    home.WriteConfig(
        "<yAxis min=\"00:00\" max=\"00:01\" autoRange=\"1\" timeBased=\"1\"/>"
        "<tracks total=\"4\"/><plotVariables></plotVariables>\r\n"
        "<alarms><variables><variable id=\"Pressure\" alarmType=\"1\" greenWhenInRange=\"0\">"
        "<minValue alarmEnabled=\"0\">0.000000</minValue>"
        "<maxValue alarmEnabled=\"1\">-1000000000.000000</maxValue></variable></variables>"
        "<flags beepOnAlarm=\"0\" disableAlarms=\"0\"/></alarms>\r\n" +
        test_support::AppHome::AutoConnectLogger(sim.Port(), sim.ConfigPort()));
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CTidemarkView& view = *app.View();
    CDigitalDisplayPanel& panel = *view.Displays();
    ASSERT_TRUE(WaitFor([&] { return view.Connected() && view.Chart()->BunchA()->Count() >= 3; }));

    const JobHeader h = app.Document()->Header();
    int pressure = -1;
    for (int c = 0; c < h.varCount; ++c)
        if (h.names[static_cast<std::size_t>(c)] == "Pressure") pressure = c;
    ASSERT_GE(pressure, 0);
    CDigitalDisplay* d = panel.Display(pressure);
    EXPECT_EQ(d->Name(), "Pressure");
    EXPECT_TRUE(d->isVisibleTo(&panel));

    // Live values: the read-out follows the records.
    const auto lastValue = [&](int column) {
        const Data last = *view.Chart()->RecordAt(view.Chart()->BunchA()->Count() - 1);
        return last.values[static_cast<std::size_t>(column)];
    };
    ASSERT_TRUE(WaitFor([&] { return d->Value() == lastValue(pressure); }));
    if (panel.DialColumn() >= 0) {
        EXPECT_TRUE(WaitFor([&] { return panel.Dial()->Value() != 0; }));
    }
    EXPECT_TRUE(WaitFor([&] { return panel.Dial()->LampIndex() >= CSpeedoMeter::kLampOn; }));

    // The alarm: the read-out blinks and the logger hears of it once.
    ASSERT_TRUE(WaitFor([&] { return d->AlarmState() == view::kAlarmHigh; }));
    EXPECT_TRUE(panel.AlarmThread().Blinking());
    const std::string expected =
        "GA " + std::to_string(h.variableList[static_cast<std::size_t>(pressure)]) + "\r\n";
    ASSERT_TRUE(WaitFor([&] { return !AlarmCommands(log).empty(); }));
    const std::size_t records = view.Chart()->BunchA()->Count();
    ASSERT_TRUE(WaitFor([&] { return view.Chart()->BunchA()->Count() >= records + 3; }));
    EXPECT_EQ(AlarmCommands(log), std::vector<std::string>{expected});

    // Stopping clears the alarm.
    view.OnStopRecording(0);
    EXPECT_TRUE(WaitFor([&] { return d->AlarmState() == view::kAlarmNone; }));
    EXPECT_FALSE(panel.AlarmThread().Blinking());
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w)) box->close();
    app.ExitInstance();
}

namespace {

const std::string kDemoSetup = std::string(HELMSCOPE_SCRIPTS) + "/demo-setup.sh";

}  // namespace

// The simulator runs in the background and creates its output file only once it runs: the set-up
// waits for the file instead of failing on its absence.
TEST(DemoSetup, PortsAreReadFromAFileThatAppearsLater) {
    TempDir dir;
    const std::string out = dir.File("simulator.out");
    ProgramProcess waiting("/bin/bash", {kDemoSetup, "ports", out});
    ProgramResult early;
    ASSERT_FALSE(waiting.Wait(300, early)) << "gave up on a missing file: " << early.err;
    WriteFileBytes(out, "live 40123\nconfig 40124\n");
    ProgramResult r;
    ASSERT_TRUE(waiting.Wait(20000, r));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "40123 40124\n");
}

TEST(DemoSetup, EveryAddressIsLoopbackAndChartOptionsSaveUnchanged) {
    App();
    test_support::AppHome home;
    fs::remove(home.File("Helmscope.config"));  // the demo starts from the shipped configuration
    LoggerSimProcess sim({"--config"});
    ASSERT_TRUE(sim.Started());
    const ProgramResult setup = RunProgram(
        "/usr/bin/env", {"HELMSCOPE_HOME=" + home.Home(), "/bin/bash", kDemoSetup, "configure", HELMSCOPE_CLI,
                         std::to_string(sim.Port()), std::to_string(sim.ConfigPort())});
    ASSERT_EQ(setup.status, 0) << setup.err;
    const std::string config = ReadFileBytes(home.File("Helmscope.config"));
    EXPECT_NE(config.find("ip=\"127.0.0.1\""), std::string::npos) << config;
    EXPECT_EQ(config.find("192.168."), std::string::npos) << config;

    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    EXPECT_EQ(app.Core().Device().ip, "127.0.0.1");
    // The calibration jobs' loggers: the simulator, never the field logger's default address.
    const calibration::SensorCalibChoices sensor = calibration::ReadSensorCalibChoices(app.Core().Profile());
    const calibration::PressureCalibChoices pressure =
        calibration::ReadPressureCalibChoices(app.Core().Profile());
    EXPECT_EQ(sensor.loggerAddress, "127.0.0.1");
    EXPECT_EQ(sensor.loggerPort, sim.Port());
    EXPECT_EQ(pressure.loggerAddress, "127.0.0.1");
    EXPECT_EQ(pressure.loggerPort, sim.Port());

    // Chart Options, OK with nothing changed: the sheet closes without a refusal.
    bool accepted = false;
    QTimer::singleShot(0, [&] {
        auto* sheet = qobject_cast<CChartSheet*>(QApplication::activeModalWidget());
        ASSERT_NE(sheet, nullptr);
        sheet->accept();
        accepted = !sheet->isVisible();
        if (sheet->isVisible()) sheet->reject();
    });
    app.Frame()->Action(cmd::kChartOptions)->trigger();
    EXPECT_TRUE(accepted);
    std::vector<std::string> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
            shown.push_back(box->text().toStdString());
            box->close();
        }
    EXPECT_EQ(shown, std::vector<std::string>{});
    app.ExitInstance();
}
