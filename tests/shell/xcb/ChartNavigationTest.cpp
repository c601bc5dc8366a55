// Looking back through a live job with the mouse and keys on the whole main window, through a
// real X server (Xvfb, the xcb platform) with xdotool: the wheel zooms the time axis about the
// pointer (with Ctrl a track's value axis), a drag pans and stops following, the End key returns
// to the newest record and a double click on the scales shows the whole job. Recording goes on
// all the while: the data file grows while the user looks back, and the view does not move.
#include <gtest/gtest.h>

#include <QChartView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <filesystem>

#include "advgraph/gui/AdvancedGraphWnd.h"
#include "chart/gui/Graph.h"
#include "document/TidemarkDoc.h"
#include "platform/Messages.h"
#include "shell/AdvancedGraphCommands.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "support/XcbInput.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using xcb_input::Xdo;

// The size of the job's data file: the largest CSV file under the home folder.
std::uintmax_t DataFileSize(const std::string& home) {
    std::uintmax_t largest = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home))
        if (e.is_regular_file() && e.path().extension() == ".csv") largest = std::max(largest, e.file_size());
    return largest;
}

QStringList At(QWidget* w, QPoint local) {
    const QPoint at = w->mapToGlobal(local);
    return {"mousemove", QString::number(at.x()), QString::number(at.y())};
}

double Span(const Graph::CAxis& axis) {
    return axis.max - axis.min;
}

// The value an axis shows at pixel row y.
double ValueAtRow(const Graph::CAxis& axis, int y) {
    return axis.min + (axis.max - axis.min) * (y - axis.rect.top) / axis.rect.Height();
}

}  // namespace

// The simulator recording every 100 ms into the whole main window at a fixed size.
class ChartNavigationOnX11 : public ::testing::Test {
protected:
    // Starts the program and waits until the chart holds at least `records` records.
    void StartRecording(std::size_t records) {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(sim.Started());
        ASSERT_TRUE(app.InitInstance({}));
        frame = app.Frame();
        frame->setGeometry(0, 0, 1280, 960);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        view = app.View();
        chart = view->Chart();
        ASSERT_TRUE(WaitFor([&] { return view->Connected() && chart->BunchA()->Count() >= records; }));
    }

    bool guiReady_ = (App(), true);
    LoggerSimProcess sim{{"--config", "--period", "100"}};
    test_support::AppHome home{"<tracks total=\"4\"/><plotVariables/>\r\n" +
                               test_support::AppHome::AutoConnectLogger(sim.Port(), sim.ConfigPort())};
    CTidemarkApp app{home.roots};
    CMainFrame* frame = nullptr;
    CTidemarkView* view = nullptr;
    Graph::CGraph* chart = nullptr;
};

TEST_F(ChartNavigationOnX11, WheelDragKeysAndDoubleClickLookBackWhileRecordingGoesOn) {
    ASSERT_NO_FATAL_FAILURE(StartRecording(40));
    const Graph::CAxis& time = *chart->VerticalAxis();
    auto* marker = chart->findChild<QLabel*>(QStringLiteral("liveMarker"));
    ASSERT_NE(marker, nullptr);
    ASSERT_TRUE(chart->Following());
    EXPECT_FALSE(marker->isVisible());
    const int middle = (time.rect.top + time.rect.bottom) / 2;
    const QPoint onPlot(chart->Track(0)->axis->rect.left + 40, middle);

    // Three notches forward about the middle: the span shrinks to 0.8^3 and the time under the
    // pointer stays where it was. The range started with the job, so its newest record (near the
    // top) has left the view: following stops, and the marker says so.
    const double span0 = Span(time);
    const double under = ValueAtRow(time, middle);
    Xdo(At(chart, onPlot) << "click"
                          << "--repeat"
                          << "3"
                          << "--delay"
                          << "60"
                          << "4");
    ASSERT_TRUE(WaitFor([&] { return std::abs(Span(time) - span0 * 0.512) < span0 * 0.001; }, 10))
        << Span(time) << " of " << span0;
    EXPECT_NEAR(ValueAtRow(time, middle), under, Span(time) / time.rect.Height() + 1e-9);
    EXPECT_FALSE(chart->Following());
    EXPECT_TRUE(marker->isVisible());

    // End: the newest record is shown again, and followed.
    frame->activateWindow();
    xcb_input::Settle();
    Xdo({"key", "End"});
    ASSERT_TRUE(WaitFor([&] { return chart->Following(); }, 10));
    EXPECT_FALSE(marker->isVisible());
    auto newestTime = [&] {
        return static_cast<double>(chart->RecordAt(chart->BunchA()->Count() - 1)->time);
    };
    EXPECT_LE(time.min, newestTime());
    EXPECT_GE(time.max, newestTime());

    // Forty notches about the newest record's row (aimed again half-way, where a row is a
    // shorter time): closer than one record period across the chart it does not go (ten records a
    // second, times in whole seconds: one second), and it keeps following.
    for (int round = 0; round < 2; ++round) {
        const QPoint onNewest(onPlot.x(), time.ValueToPixel(newestTime()));
        Xdo(At(chart, onNewest) << "click"
                                << "--repeat"
                                << "20"
                                << "--delay"
                                << "20"
                                << "4");
    }
    ASSERT_TRUE(WaitFor([&] { return Span(time) == 1.0; }, 10)) << Span(time);
    EXPECT_TRUE(chart->Following());

    // A drag down shows earlier records: a short one stops following, then one of 200 pixels
    // moves the range back by as much time as 200 rows show.
    auto drag = [&](int dy) {
        const QPoint to = chart->mapToGlobal(onPlot + QPoint(0, dy));
        Xdo(At(chart, onPlot) << "mousedown"
                              << "1"
                              << "mousemove" << QString::number(to.x()) << QString::number(to.y() - dy / 2)
                              << "mousemove" << QString::number(to.x()) << QString::number(to.y())
                              << "mouseup"
                              << "1");
    };
    drag(40);
    EXPECT_FALSE(chart->Following());
    EXPECT_TRUE(marker->isVisible());
    const Graph::Range beforeDrag = time.GetRange();
    const double perRow = Span(time) / time.rect.Height();
    drag(200);
    EXPECT_NEAR(time.min, beforeDrag.min - 200 * perRow, 2 * perRow);
    EXPECT_DOUBLE_EQ(Span(time), beforeDrag.max - beforeDrag.min);

    // Looking back: records keep coming, the data file grows, and the view stays where it is.
    const Graph::Range lookingAt = time.GetRange();
    const std::size_t records = chart->BunchA()->Count();
    const std::uintmax_t bytes = DataFileSize(home.Home());
    ASSERT_TRUE(WaitFor([&] { return chart->BunchA()->Count() >= records + 20; }, 30));
    ASSERT_TRUE(WaitFor([&] { return DataFileSize(home.Home()) > bytes; }, 30));
    EXPECT_EQ(time.GetRange(), lookingAt);
    EXPECT_FALSE(chart->Following());

    // End again: back to the newest record, following it.
    frame->activateWindow();
    xcb_input::Settle();
    Xdo({"key", "End"});
    ASSERT_TRUE(WaitFor([&] { return chart->Following(); }, 10));
    EXPECT_FALSE(marker->isVisible());
    const double newest = newestTime();
    EXPECT_LE(time.min, newest);
    EXPECT_GE(time.max, newest);
    // And it keeps following: a few seconds on, the newest record is still shown.
    QTest::qWait(2500);
    const Data later = *chart->RecordAt(chart->BunchA()->Count() - 1);
    EXPECT_LE(time.min, static_cast<double>(later.time));
    EXPECT_GE(time.max, static_cast<double>(later.time));

    // A double click on the scales under the curves: the whole job, first record at the top.
    const QPoint onScale(chart->Track(0)->axis->rect.left + 40, time.rect.bottom + 6);
    ASSERT_LT(onScale.y(), chart->Layout().column[0].bottom);
    Xdo(At(chart, onScale) << "click"
                           << "--repeat"
                           << "2"
                           << "--delay"
                           << "80"
                           << "1");
    ASSERT_TRUE(WaitFor([&] { return !chart->Following(); }, 10));
    const Data first = *chart->RecordAt(0);
    EXPECT_DOUBLE_EQ(time.min, static_cast<double>(first.time));
    EXPECT_GE(time.max, static_cast<double>(later.time));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no comment dialog from the scales";

    // A click on the curves moves nothing: only a drag pans.
    const Graph::Range fitted = time.GetRange();
    Xdo(At(chart, onPlot) << "click"
                          << "1");
    EXPECT_EQ(time.GetRange(), fitted);

    // Farther than the whole job the wheel does not go.
    const double whole = Span(time);
    Xdo(At(chart, onPlot) << "click"
                          << "--repeat"
                          << "3"
                          << "--delay"
                          << "60"
                          << "5");
    const Data now = *chart->RecordAt(chart->BunchA()->Count() - 1);
    EXPECT_LE(Span(time), std::max(whole, static_cast<double>(now.time - first.time)) + 1e-6);

    // Ctrl+wheel over a track zooms its value axis about the pointer; its widening is kept as
    // configured, and Fit (Ctrl+0) brings the track's own range back.
    const Graph::CAxis& values = *chart->Track(0)->axis;
    const bool widens = chart->TrackAutoRange(0);
    const Graph::Range home0{values.homeMin, values.homeMax};
    Xdo(At(chart, onPlot) << "keydown"
                          << "ctrl"
                          << "click"
                          << "4"
                          << "keyup"
                          << "ctrl");
    ASSERT_TRUE(WaitFor([&] { return std::abs(Span(values) - 0.8 * (home0.max - home0.min)) < 1e-6; }, 10))
        << Span(values);
    EXPECT_EQ(chart->TrackAutoRange(0), widens);
    frame->activateWindow();
    xcb_input::Settle();
    Xdo({"key", "ctrl+0"});
    EXPECT_EQ(values.GetRange(), home0);
    EXPECT_EQ(values.autoRange, widens);
}

TEST_F(ChartNavigationOnX11, AdvancedGraphZoomsPansFitsAndFollowsLiveAgain) {
    ASSERT_NO_FATAL_FAILURE(StartRecording(100));
    QPushButton* button = view->Button(cmd::kAdvancedGraph);
    ASSERT_NE(button, nullptr);
    xcb_input::Click(button);
    CAdvancedGraphWnd* w = nullptr;
    ASSERT_TRUE(
        WaitFor([&] { return (w = app.AdvancedGraph()->Window()) != nullptr && w->isVisible(); }, 20));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(
        WaitFor([&] { return w->StripCount() > 0 && !w->findChildren<QChartView*>().isEmpty(); }, 20));
    QChartView* strip = w->findChildren<QChartView*>().front();
    QChart* stripChart = strip->chart();
    xcb_input::Settle(600);
    const QRectF plot = stripChart->mapRectToScene(stripChart->plotArea());
    const QPoint onPlot = strip->viewport()->mapTo(strip, strip->mapFromScene(plot.center()));
    ASSERT_TRUE(w->FollowingLive());
    EXPECT_FALSE(w->LiveMarker()->isVisible());

    // Twenty notches forward while following: the span shrinks by 0.8^20 about the newest record,
    // which stays at the right edge.
    const double span0 = w->CurrentRange().to - w->CurrentRange().from;
    Xdo(At(strip, onPlot) << "click"
                          << "--repeat"
                          << "20"
                          << "--delay"
                          << "20"
                          << "4");
    const double span = span0 * std::pow(0.8, 20);
    ASSERT_TRUE(
        WaitFor([&] { return std::abs(w->CurrentRange().to - w->CurrentRange().from - span) < 1e-6; }, 10))
        << w->CurrentRange().to - w->CurrentRange().from;
    EXPECT_TRUE(w->FollowingLive());
    EXPECT_NEAR(w->CurrentRange().to, static_cast<double>(w->NewestTime()), 1.0);

    // A drag to the right shows earlier records and holds the view; recording goes on.
    const advgraph::TimeRange before = w->CurrentRange();
    const QPoint right = strip->mapToGlobal(onPlot + QPoint(100, 0));
    Xdo(At(strip, onPlot) << "mousedown"
                          << "1"
                          << "mousemove" << QString::number(right.x() - 50) << QString::number(right.y())
                          << "mousemove" << QString::number(right.x()) << QString::number(right.y())
                          << "mouseup"
                          << "1");
    EXPECT_FALSE(w->FollowingLive());
    EXPECT_TRUE(w->LiveMarker()->isVisible());
    const advgraph::TimeRange held = w->CurrentRange();
    EXPECT_NEAR(held.from, before.from - 100 * span / plot.width(), 3 * span / plot.width());
    const std::int64_t received = w->RecordsReceived();
    ASSERT_TRUE(WaitFor([&] { return w->RecordsReceived() >= received + 20; }, 30));
    EXPECT_EQ(w->CurrentRange().from, held.from);
    EXPECT_EQ(w->CurrentRange().to, held.to);

    // End: the newest record again, followed with the span looked at.
    w->activateWindow();
    xcb_input::Settle();
    Xdo({"key", "End"});
    ASSERT_TRUE(WaitFor([&] { return w->FollowingLive(); }, 10));
    EXPECT_FALSE(w->LiveMarker()->isVisible());
    EXPECT_NEAR(w->CurrentRange().to - w->CurrentRange().from, span, 1e-6);

    // A double click: the whole job from its first record.
    Xdo(At(strip, onPlot) << "click"
                          << "--repeat"
                          << "2"
                          << "--delay"
                          << "80"
                          << "1");
    ASSERT_TRUE(WaitFor([&] { return !w->FollowingLive(); }, 10));
    EXPECT_DOUBLE_EQ(w->CurrentRange().from, static_cast<double>(chart->RecordAt(0)->time));
    EXPECT_GE(w->CurrentRange().to, held.to);

    // Its size and place are remembered in the program's profile: closed and opened again, the
    // window comes back where it was left.
    w->setGeometry(QRect(QPoint(150, 120), QSize(820, 560)));
    ASSERT_TRUE(WaitFor([&] { return w->geometry().size() == QSize(820, 560); }, 10));
    const QRect left = w->geometry();
    w->close();
    ASSERT_TRUE(WaitFor([&] { return app.AdvancedGraph()->Window() == nullptr; }, 10));
    xcb_input::Click(button);
    ASSERT_TRUE(
        WaitFor([&] { return (w = app.AdvancedGraph()->Window()) != nullptr && w->isVisible(); }, 20));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_TRUE(WaitFor([&] { return w->geometry() == left; }, 10))
        << w->geometry().x() << "," << w->geometry().y() << " " << w->geometry().width() << "x"
        << w->geometry().height();
    w->close();
}
