// Right clicks on the whole main window through a real X server (Xvfb, the xcb platform), with the
// pointer moved and the button pressed by xdotool: X11 sends the context-menu event with the
// press, before the release, and it travels up to the main frame unless a widget takes it. The
// chart, a read-out and the dial must each open their own menu or dialog; only the frame's own
// areas (here the status bar) show its "Full Screen" menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "chart/gui/Graph.h"
#include "document/TidemarkDoc.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "view/gui/DigitalDisplay.h"
#include "view/gui/DigitalDisplayPanel.h"
#include "view/gui/SpeedoMeter.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;

// What a right click brought up: the items of a popup menu, or the title of a dialog.
struct Shown {
    QStringList menu;
    QString dialog;
};

enum class Click { Quick, Held };

// Right-clicks `target` at `local` with xdotool. Once xdotool has released the button, whatever
// popup menu or dialog is open is recorded and closed (a dialog runs its own event loop, so a
// timer does it).
Shown RightClick(QWidget* target, QPoint local, Click click) {
    const QPoint at = target->mapToGlobal(local);
    // The X server takes xdotool's motion and button events in order, so the click lands there.
    // (No --sync: it waits in vain when the pointer is already at the place.)
    QStringList args{"mousemove", QString::number(at.x()), QString::number(at.y())};
    if (click == Click::Quick)
        args << "click"
             << "3";
    else
        args << "mousedown"
             << "3"
             << "sleep"
             << "0.6"
             << "mouseup"
             << "3";
    Shown shown;
    bool released = false;
    bool recorded = false;
    QProcess xdotool;
    QObject::connect(&xdotool, &QProcess::finished, [&] { released = true; });
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!released || recorded) return;
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) shown.menu << a->text();
            menu->close();
            recorded = true;
        } else if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown.dialog = dialog->windowTitle();
            dialog->reject();
            recorded = true;
        }
    });
    watch.start();
    xdotool.start(QStringLiteral("xdotool"), args);
    EXPECT_TRUE(xdotool.waitForStarted(5000)) << "xdotool is installed by scripts/install-deps.sh";
    EXPECT_TRUE(WaitFor([&] { return recorded; }, 20)) << "nothing opened at " << at.x() << "," << at.y();
    EXPECT_EQ(xdotool.exitCode(), 0);
    // Nothing else follows (the frame's menu after the widget's own, say).
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < settle)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    return shown;
}

}  // namespace

TEST(RightClickOnX11, ChartReadoutAndDialOpenTheirOwnMenusAndTheFrameKeepsItsOwn) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    LoggerSimProcess sim({"--config", "--period", "200"});
    ASSERT_TRUE(sim.Started());
    test_support::AppHome home("<tracks total=\"4\"/><plotVariables/>\r\n" +
                               test_support::AppHome::AutoConnectLogger(sim.Port(), sim.ConfigPort()));
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    CTidemarkView* view = app.View();
    Graph::CGraph* chart = view->Chart();
    ASSERT_TRUE(WaitFor([&] {
        // The job's own header has replaced the document's default one.
        const JobHeader h = app.Document()->Header();
        return view->Connected() && h.varCount > 0 && chart->SeriesCount() == h.varCount &&
               chart->SeriesAt(0)->name == h.names[0].str() && view->Displays()->Display(0)->isVisible();
    }));
    QCoreApplication::processEvents();

    // The chart: its own menu with the curve settings, quick or held, and nothing is chosen by the
    // release.
    const Graph::Rect plot = chart->Track(0)->axis->rect;
    for (const Click click : {Click::Quick, Click::Held}) {
        const Shown shown = RightClick(chart, QPoint(plot.left + 30, plot.top + 40), click);
        EXPECT_EQ(shown.menu.join(", ").toStdString(),
                  "Clear Chart, Refresh, Chart Options..., Comments..., Curve Settings")
            << static_cast<int>(click);
        EXPECT_FALSE(frame->IsFullScreenMode());
    }
    QMenu* curves = nullptr;
    for (QAction* a : chart->ContextMenu()->actions())
        if (a->menu()) curves = a->menu();
    ASSERT_NE(curves, nullptr);
    QStringList curveNames, names;
    for (QAction* a : curves->actions()) curveNames << a->text();
    for (int i = 0; i < chart->SeriesCount(); ++i)
        names << QString::fromStdString(chart->SeriesAt(i)->LegendName());
    EXPECT_EQ(curveNames.join(", ").toStdString(), names.join(", ").toStdString());

    // A read-out and the dial: the curve settings of their variable.
    CDigitalDisplay* readout = view->Displays()->Display(0);
    for (const Click click : {Click::Quick, Click::Held})
        EXPECT_EQ(RightClick(readout, readout->rect().center(), click).dialog, "Variable")
            << static_cast<int>(click);
    CSpeedoMeter* dial = view->Displays()->Dial();
    ASSERT_TRUE(dial->isVisible());
    EXPECT_EQ(RightClick(dial, QPoint(dial->width() / 2, dial->height() / 3), Click::Quick).dialog,
              "Variable");

    // At its least size the window still shows the whole chart beside the read-outs: nothing
    // scrolls the time axis out of sight.
    EXPECT_LT(frame->minimumWidth(), frame->screen()->availableGeometry().width());
    frame->resize(frame->minimumSize());
    EXPECT_TRUE(WaitFor([&] { return frame->size() == frame->minimumSize(); }, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(chart->visibleRegion().boundingRect(), chart->rect());
    const Graph::ChartLayout& layout = chart->Layout();
    EXPECT_LT(layout.column[static_cast<std::size_t>(layout.tracks - 1)].right + 5, chart->width())
        << "the last track lies inside the chart";
    EXPECT_TRUE(dial->isVisible());

    // The frame's own area keeps the frame's menu.
    QWidget* status = frame->StatusBar();
    EXPECT_EQ(
        RightClick(status, QPoint(20, status->height() / 2), Click::Quick).menu.join(", ").toStdString(),
        "Full Screen");
    EXPECT_FALSE(frame->IsFullScreenMode());
    app.ExitInstance();
}
