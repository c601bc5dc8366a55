// Chart Options on the whole main window through a real X server: Ctrl+I opens the sheet on its
// Axis page, a track maximum typed with xdotool and a click on OK give the chart's track its new
// range and store it in the configuration file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "chart/gui/Graph.h"
#include "chart/gui/Track.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/XcbInput.h"
#include "view/gui/AxisPage.h"
#include "view/gui/ChartSheet.h"
#include "view/gui/EditEnter.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using namespace xcb_input;

}  // namespace

TEST(ChartOptionsOnX11, CtrlITypedTrackMaxAndOkSetTheTrackRange) {
    App();
    // Xdo, TypeInto and Click send real X events, so the test only runs on the xcb platform.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    test_support::AppHome home(
        "<tracks total=\"4\"><track number=\"1\"><xAxis min=\"-1000\" max=\"5000\" autoArrange=\"0\"/>"
        "</track></tracks>\r\n<plotVariables/>\r\n<stravikDevice ip=\"127.0.0.1\" port=\"5000\"/>\r\n");
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    Graph::CGraph& chart = *app.View()->Chart();
    ASSERT_EQ(chart.Track(0)->axis->max, 5000);

    // The sheet runs modally inside the event loop, so its checks happen in the timer and report
    // back through these flags, which are read after the wait.
    bool typed = false;
    bool onAxisPage = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* sheet = qobject_cast<CChartSheet*>(QApplication::activeModalWidget());
        // The sheet stays the active modal widget until OK closes it, so `typed` makes the body
        // run on one tick only; otherwise later ticks would type and click again.
        if (!sheet || typed) return;
        typed = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        Settle();
        onAxisPage = sheet->Tabs()->currentWidget() == sheet->AxisPage();
        TypeInto(sheet->AxisPage()->TrackMax(), QStringLiteral("6500"));
        Click(sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
    });
    watch.start();
    // The frame is activated and settled first so that the ctrl+i key goes to the main window.
    frame->activateWindow();
    Settle();
    Xdo({"key", "ctrl+i"});
    // Both flags must hold: the input was sent and no modal widget is left, which means OK closed
    // the sheet.
    ASSERT_TRUE(WaitFor([&] { return typed && QApplication::activeModalWidget() == nullptr; }, 120));
    watch.stop();

    EXPECT_TRUE(onAxisPage);
    EXPECT_EQ(chart.Track(0)->axis->max, 6500);
    // Min stays at -1000, which shows that only the typed maximum changed.
    EXPECT_EQ(chart.Track(0)->axis->min, -1000);
    // The stored element keeps min and autoArrange as loaded, with max 6500; on failure the whole
    // file is printed.
    const std::string config = ReadFileBytes(home.File("Helmscope.config"));
    EXPECT_NE(config.find("<xAxis min=\"-1000\" max=\"6500\" autoArrange=\"0\""), std::string::npos)
        << config;
    app.ExitInstance();
}
