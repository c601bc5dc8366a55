// The overlay on the whole main window through a real X server: a job whose configuration names an
// overlay file reads it at start behind the "Overlay" dialog, which ends by itself, and shows one
// dashed curve per overlay variable; with "hide overlay" set, the logger's header hides the curve
// whose variable the live job does not have.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "chart/gui/Graph.h"
#include "chart/gui/Series.h"
#include "shell/MainFrame.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;

const Graph::CSeries* Overlay(Graph::CGraph& chart, const std::string& name) {
    for (const auto& s : chart.Overlays())
        if (s->name == name) return s.get();
    return nullptr;
}

}  // namespace

TEST(OverlayOnX11, TheConfiguredFileIsShownAndHideOverlayHidesWhatTheLiveJobLacks) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    LoggerSimProcess sim({"--period", "200"});
    ASSERT_TRUE(sim.Started());
    test_support::AppHome home;
    std::string bytes = "Time,Pressure (psi),Nothing\r\n";
    for (int i = 0; i < 600; ++i) bytes += std::to_string(i) + "," + std::to_string(i % 90) + ",7\r\n";
    const std::string file = home.File("overlay.csv");
    WriteFileBytes(file, bytes);
    home.WriteConfig(
        "<tracks total=\"4\"/><plotVariables><variable id=\"Pressure\" "
        "trackNumber=\"1\"/></plotVariables>\r\n<overlay fileName=\"" +
        file +
        "\" format=\"1\" timeInSeconds=\"1\" enabled=\"1\" hideOverlay=\"1\" timeLag=\"0\"/>\r\n"
        "<stravikDevice ip=\"127.0.0.1\" port=\"" +
        std::to_string(sim.Port()) + "\" autoConnect=\"1\" lastDataSource=\"0\"/>\r\n");
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    CTidemarkView* view = app.View();
    Graph::CGraph& chart = *view->Chart();

    // The dialog ran and closed with OK: both curves are in the chart and the overlay is drawn.
    ASSERT_TRUE(WaitFor([&] { return view->OverlayLoaded(); }, 60));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(chart.OverlayShown());
    ASSERT_NE(Overlay(chart, "Pressure"), nullptr);
    ASSERT_NE(Overlay(chart, "Nothing"), nullptr);

    // The logger's job has Pressure but no Nothing: its header hides that one curve.
    ASSERT_TRUE(WaitFor([&] { return !Overlay(chart, "Nothing")->visible; }, 60));
    EXPECT_TRUE(Overlay(chart, "Pressure")->visible) << [&] {
        std::string names;
        for (int i = 0; i < chart.SeriesCount(); ++i) names += "[" + chart.SeriesAt(i)->name + "]";
        return names;
    }();
    EXPECT_TRUE(chart.OverlayShown());
    app.ExitInstance();
}
