// The main window's commands to the logger run off the GUI thread: with a configuration service
// that never answers, the window keeps drawing records while the command waits, and the user is
// told when it fails. The firmware query's answer reaches the dial.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "chart/gui/Graph.h"
#include "platform/Messages.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "view/gui/DigitalDisplayPanel.h"
#include "view/gui/SpeedoMeter.h"
#include "view/gui/TidemarkView.h"

using gui_test::App;
using gui_test::CloseMessageBoxes;
using gui_test::WaitFor;

namespace {

// A home whose logger streams from the simulator and whose configuration service is at port.
std::string LoggerConfig(int livePort, int utilityPort, const std::string& plotVariables = "") {
    return "<yAxis min=\"00:00\" max=\"00:01\" autoRange=\"1\" timeBased=\"1\"/><tracks total=\"4\"/>"
           "<plotVariables>" +
           plotVariables + "</plotVariables>\r\n" +
           test_support::AppHome::AutoConnectLogger(livePort, utilityPort);
}

}  // namespace

TEST(LoggerCommandsGui, ASilentLoggerLeavesTheWindowResponsive) {
    App();
    LoggerSimProcess sim({"--period", "100"});
    ASSERT_TRUE(sim.Started());
    LoopbackListener silent(16);  // accepts in the kernel, never answers
    test_support::AppHome home(LoggerConfig(sim.Port(), silent.Port(),
                                            "<variable id=\"Volume\" trackNumber=\"2\" canBeZeroed=\"1\"/>"));
    std::vector<QString> shown;
    {
        CTidemarkApp app(home.roots);
        QObject::connect(&app.Ui(), &QtUiHost::messageShown,
                         [&](const QString& text, int) { shown.push_back(text); });
        ASSERT_TRUE(app.InitInstance({}));
        CTidemarkView& view = *app.View();
        ASSERT_TRUE(WaitFor([&] { return view.Connected() && view.Chart()->SeriesCount() == 6; }));
        // The clock setting of the connection has given up on the silent logger.
        ASSERT_TRUE(app.Commands()->WaitIdle(20000));

        view.Button(cmd::kZeroTotals)->click();
        // The click returned; while the logger keeps the command waiting, the event loop turns
        // (a timer fires) and records keep arriving on the chart.
        ASSERT_FALSE(app.Commands()->WaitIdle(0));
        bool fired = false;
        QTimer::singleShot(10, [&] { fired = true; });
        const std::size_t before = view.Chart()->BunchA()->Count();
        EXPECT_TRUE(WaitFor([&] { return fired && view.Chart()->BunchA()->Count() > before + 3; }, 20));
        EXPECT_FALSE(app.Commands()->WaitIdle(0)) << "the command should still wait for the logger";

        // When the logger's time-out passes, the user is told why.
        EXPECT_TRUE(WaitFor(
            [&] {
                for (const QString& s : shown)
                    if (s.startsWith("Variable(s) could not be zeroed. Error: ")) return true;
                return false;
            },
            30))
            << (shown.empty() ? std::string("nothing shown") : shown.back().toStdString());
        CloseMessageBoxes();
        app.ExitInstance();
    }
}

TEST(LoggerCommandsGui, TheFirmwareQueryReachesTheDial) {
    App();
    test_support::AppHome home;
    LoggerSimProcess sim(
        {"--config", "--period", "100", "--header-firmware", "", "--fpga", "", "--firmware", "9.7b"});
    ASSERT_TRUE(sim.Started());
    home.WriteConfig(LoggerConfig(sim.Port(), sim.ConfigPort()));
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CSpeedoMeter* dial = app.View()->Displays()->Dial();
    EXPECT_TRUE(WaitFor([&] { return dial->FirmwareText() == "9.7b"; }, 30)) << dial->FirmwareText();
    CloseMessageBoxes();
    app.ExitInstance();
}
