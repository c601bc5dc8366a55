// A pressure-switch calibration in the desktop program (offscreen): started as the view's source
// against the simulated gauge and the simulator's switch logger, its switch comments reach the
// document and the data file, and the recording plays back. The desktop runs under a decimal-comma
// locale here: the comments still carry a decimal point, as every reader of the file expects.
#include <gtest/gtest.h>

#include <QPushButton>
#include <regex>

#include "../integration/CalibrationPeers.h"
#include "document/TidemarkDoc.h"
#include "platform/Messages.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/CommaDecimalLocale.h"
#include "support/GuiTest.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "view/gui/TidemarkView.h"

TEST(PressureSwitchApp, SwitchCommentsAreRecordedAndPlayedBack) {
    gui_test::App();
    test_support::CommaDecimalLocale comma;
    // The pressure climbs 200 psi a line, a line a second: switch 1 opens at 400 psi, switch 2 at 800.
    MeterSimProcess sim({"pressure=1000"}, {"--switch-logger", "--ramp", "200"});
    ASSERT_TRUE(sim.Started(1));
    ASSERT_GT(sim.Logger(), 0);
    test_support::AppHome home;
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    calibration::SensorCalibOptions o;
    o.pressureSwitchMode = true;
    o.connectToLogger = true;
    o.loggerAddress = "127.0.0.1";
    o.loggerPort = sim.Logger();
    o.pressurePort = sim.Path(0);
    ASSERT_TRUE(app.Calibration()->Start(o, cmd::kPressureSwitchCalibration));
    CTidemarkDoc* doc = app.Document();
    CTidemarkView* view = app.View();
    EXPECT_EQ(view->SourceCommand(), cmd::kPressureSwitchCalibration);
    // "Zero Totals" sets the dead-weight pressure while the job runs, and says so.
    ASSERT_NE(view->Button(cmd::kZeroTotals), nullptr);
    EXPECT_TRUE(gui_test::WaitFor([&] {
        return view->Button(cmd::kZeroTotals)->text() == QStringLiteral("Set DeadWeight");
    })) << view->Button(cmd::kZeroTotals)->text().toStdString();
    // The second switch opens a few lines after the first.
    std::string dataFile;
    ASSERT_TRUE(gui_test::WaitFor(
        [&] {
            dataFile = doc->JobFiles().DataFilePath();
            return !dataFile.empty() &&
                   ReadFileBytes(dataFile).find("PresSwitch2 triggered at") != std::string::npos;
        },
        40))
        << ReadFileBytes(dataFile);
    const JobHeader h = doc->Header();
    EXPECT_EQ(h.names[0].str(), "PresGage");
    EXPECT_EQ(h.names[1].str(), "Pressure");
    EXPECT_EQ(h.names[2].str(), "PresSwitch1");
    EXPECT_TRUE(app.Calibration()->Running());
    app.ExitInstance();

    const std::string text = ReadFileBytes(dataFile);
    EXPECT_NE(text.find("PresSwitch1 triggered at 10"), std::string::npos)
        << "the gauge's reading, not the logger's";
    EXPECT_TRUE(std::regex_search(text, std::regex("PresSwitch1 triggered at [0-9]+\\.[0-9]{2} psi")))
        << text;
    const ProgramResult played = RunProgram(HELMSCOPE_CLI, {"read", "--source", "file:" + dataFile});
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_NE(played.out.find("PresSwitch1 triggered at 10"), std::string::npos) << played.out;
}
