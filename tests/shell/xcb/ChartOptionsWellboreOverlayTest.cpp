// Chart Options on the whole main window through a real X server: on the Axis page a click on
// "Track 3" and on "Display Wellbore", on the Overlay File page a click on "Display overlay", then
// OK: the wellbore plot stands in track 3, shown, and the overlay file is read once, behind its
// progress dialog, and drawn; the choices are stored. Opening the sheet again and pressing OK
// reads nothing again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "chart/gui/Graph.h"
#include "chart/gui/Series.h"
#include "document/WellboreFile.h"
#include "shell/MainFrame.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/XcbInput.h"
#include "view/gui/AxisPage.h"
#include "view/gui/ChartSheet.h"
#include "view/gui/OverlayPage.h"
#include "view/gui/OverlayProcess.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using namespace xcb_input;

// Counts the overlay's progress dialogs shown.
class ProgressWatch : public QObject {
public:
    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<COverlayProcess*>(watched)) ++shown;
        return false;
    }
};

// Clicks a check box on its indicator (a wide box takes clicks only on its indicator and text).
void Tick(QCheckBox* box) {
    QStyleOptionButton option;
    option.initFrom(box);
    ClickAt(box, box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center());
}

const Graph::CSeries* Overlay(Graph::CGraph& chart, const std::string& name) {
    for (const auto& s : chart.Overlays())
        if (s->name == name) return s.get();
    return nullptr;
}

// Opens the sheet with Ctrl+I, lets `fill` work on it with real input, and waits until it closed.
void WithSheet(CMainFrame* frame, const std::function<void(CChartSheet&)>& fill) {
    bool done = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* sheet = qobject_cast<CChartSheet*>(QApplication::activeModalWidget());
        if (!sheet || done) return;
        done = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        Settle();
        fill(*sheet);
        Click(sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
    });
    watch.start();
    frame->activateWindow();
    Settle();
    Xdo({"key", "ctrl+i"});
    ASSERT_TRUE(WaitFor([&] { return done && QApplication::activeModalWidget() == nullptr; }, 120));
    watch.stop();
}

}  // namespace

TEST(ChartOptionsOnX11, DisplayWellboreAndDisplayOverlayShowThemAfterOk) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    test_support::AppHome home;
    std::string wellbore = "#\tTidemark\r\n";
    for (std::size_t i = 0; i < kWellboreNames.size(); ++i)
        wellbore += "[" + std::string(kWellboreNames[i]) + "]\r\n" + std::to_string(100 + 10 * i) + "\r\n";
    WriteFileBytes(home.File("Wellbore.txt"), wellbore);
    std::string overlay = "Time,Pressure (psi),Rate (bpm)\r\n";
    for (int i = 0; i < 300; ++i)
        overlay += std::to_string(i) + "," + std::to_string(i % 50) + "," + std::to_string(i % 7) + "\r\n";
    WriteFileBytes(home.File("overlay.csv"), overlay);
    home.WriteConfig(
        "<tracks total=\"4\"/><plotVariables/>\r\n<wellborePlot fileName=\"" + home.File("Wellbore.txt") +
        "\" trackNumber=\"2\" visible=\"0\"/>\r\n<overlay fileName=\"" + home.File("overlay.csv") +
        "\" format=\"1\" timeInSeconds=\"1\" enabled=\"0\" hideOverlay=\"0\" timeLag=\"0\"/>\r\n"
        "<stravikDevice ip=\"127.0.0.1\" port=\"5000\" autoConnect=\"0\"/>\r\n");
    ProgressWatch progress;
    qApp->installEventFilter(&progress);
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    CTidemarkView* view = app.View();
    Graph::CGraph& chart = *view->Chart();
    ASSERT_EQ(chart.NonConnected().size(), kWellboreNames.size());
    ASSERT_EQ(chart.WellboreTrack(), 1);
    for (const auto& s : chart.NonConnected()) ASSERT_FALSE(s->visible);
    ASSERT_FALSE(view->OverlayLoaded());
    ASSERT_EQ(progress.shown, 0);

    WithSheet(frame, [](CChartSheet& sheet) {
        CAxisPage* axis = sheet.AxisPage();
        ClickAt(axis->Tabs(), axis->Tabs()->tabRect(2).center());
        EXPECT_EQ(axis->Tabs()->currentIndex(), 2);
        Tick(axis->DisplayWellbore());
        EXPECT_TRUE(axis->DisplayWellbore()->isChecked());
        QTabBar* pages = sheet.Tabs()->tabBar();
        ClickAt(pages, pages->tabRect(sheet.Tabs()->indexOf(sheet.OverlayPage())).center());
        EXPECT_EQ(sheet.Tabs()->currentWidget(), sheet.OverlayPage());
        Tick(sheet.OverlayPage()->Display());
        EXPECT_TRUE(sheet.OverlayPage()->Display()->isChecked());
    });

    // The wellbore plot: every component series shown, in track 3.
    EXPECT_EQ(chart.WellboreTrack(), 2);
    for (std::size_t i = 0; i < chart.NonConnected().size(); ++i) {
        const auto& s = chart.NonConnected()[i];
        EXPECT_TRUE(s->visible) << i;
        EXPECT_EQ(s->track, chart.Track(2)) << i;
    }
    // The overlay: read through behind its progress dialog, its curves in the chart, shown.
    ASSERT_TRUE(WaitFor([&] { return view->OverlayLoaded(); }, 60));
    EXPECT_EQ(progress.shown, 1);
    EXPECT_TRUE(chart.OverlayShown());
    ASSERT_NE(Overlay(chart, "Pressure"), nullptr);
    ASSERT_NE(Overlay(chart, "Rate"), nullptr);
    const std::size_t curves = chart.Overlays().size();
    const std::string config = ReadFileBytes(home.File("Helmscope.config"));
    EXPECT_NE(config.find("trackNumber=\"3\" visible=\"1\""), std::string::npos) << config;
    EXPECT_NE(config.find("enabled=\"1\""), std::string::npos) << config;

    // OK again with nothing changed: the overlay is not read a second time.
    WithSheet(frame, [](CChartSheet& sheet) { EXPECT_TRUE(sheet.OverlayPage()->Display()->isChecked()); });
    Settle(500);
    EXPECT_EQ(progress.shown, 1);
    EXPECT_EQ(chart.Overlays().size(), curves);
    EXPECT_TRUE(chart.OverlayShown());
    for (const auto& s : chart.NonConnected()) EXPECT_TRUE(s->visible);
    qApp->removeEventFilter(&progress);
    app.ExitInstance();
}
