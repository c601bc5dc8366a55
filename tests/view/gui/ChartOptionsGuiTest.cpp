// "Chart Options" in the desktop program: its Advanced Graph and Running Average pages apply every
// setting on OK and nothing on Cancel; the number of points is read the same under a locale with
// a decimal comma.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <functional>

#include "app/Config.h"
#include "platform/Messages.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/CommaDecimalLocale.h"
#include "support/GuiTest.h"
#include "view/gui/ChartSheet.h"
#include "view/gui/TidemarkView.h"

using gui_test::App;

namespace {

// Unlike the Axis page test's helper, this one does not reject a sheet left open, so each fill
// below must close the sheet itself.
void OnNextSheet(std::function<void(CChartSheet&)> fill) {
    QTimer::singleShot(0, [fill] {
        auto* d = qobject_cast<CChartSheet*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        fill(*d);
    });
}

struct Program {
    bool started = (App(), true);  // the application object comes first
    // The running average starts enabled over 4 points and not displayed, which the first Cancel
    // checks against.
    test_support::AppHome home{
        "<tracks total=\"4\"/><plotVariables/>\r\n<stravikDevice ip=\"127.0.0.1\" port=\"1\" "
        "autoConnect=\"0\"/>\r\n"
        "<average enabled=\"1\" points=\"4\" displayAveraged=\"0\" unitsShown=\"0\"/>\r\n"};
    CTidemarkApp app{home.roots};
    Program() { EXPECT_TRUE(app.InitInstance({})); }
    ~Program() {
        gui_test::CloseMessageBoxes();
        app.ExitInstance();
    }
};

}  // namespace

TEST(ChartOptionsSheet, OkAppliesEverySettingAndCancelNothing) {
    Program p;
    CTidemarkView& view = *p.app.View();
    const AverageSettings before = p.app.Document()->Average();
    const advgraph::AdvGraphSettings advBefore = view.AdvancedGraphSettings();

    OnNextSheet([](CChartSheet& s) {
        s.AveragePage()->Points()->setText(QStringLiteral("9"));
        s.AveragePage()->Enable()->setChecked(false);
        s.AdvGraphPage()->SubTitle()->setText(QStringLiteral("Changed"));
        s.reject();
    });
    p.app.Frame()->Action(cmd::kChartOptions)->trigger();
    EXPECT_EQ(p.app.Document()->Average().points, before.points);
    EXPECT_EQ(view.AdvancedGraphSettings(), advBefore);
    // After Cancel, the chart's window is still the configured 4 points.
    EXPECT_EQ(view.Chart()->BunchA()->AverageWindow(), 4);

    // From here on the locale uses a decimal comma. "9" reads the same, while "7,5" below is a
    // number that is not whole.
    test_support::CommaDecimalLocale comma;
    OnNextSheet([](CChartSheet& s) {
        CAveragePage* a = s.AveragePage();
        EXPECT_TRUE(a->Enable()->isChecked());
        a->DisplayAveraged()->setChecked(true);
        a->Points()->setText(QStringLiteral("9"));
        CAdvGraphPage* g = s.AdvGraphPage();
        g->SubTitle()->setText(QStringLiteral("Well 7"));
        // 08:15 to 09:45 is 90 minutes, which gives an xEnd - xStart of 5400 seconds.
        g->Start()->setTime(QTime(8, 15));
        g->End()->setTime(QTime(9, 45));
        g->Zoom()->setValue(30);
        g->AutoScale()->setChecked(false);
        g->TrackTitle(3)->setText(QStringLiteral("Fluids"));
        s.accept();
    });
    p.app.Frame()->Action(cmd::kChartOptions)->trigger();
    const AverageSettings after = p.app.Document()->Average();
    EXPECT_TRUE(after.enabled);
    EXPECT_TRUE(after.displayAveraged);
    EXPECT_EQ(after.points, 9);
    // OK reaches the chart as well as the document: the average window becomes 9.
    EXPECT_EQ(view.Chart()->BunchA()->AverageWindow(), 9);
    const std::string config = ReadFileBytes(p.home.File("Helmscope.config"));
    EXPECT_NE(config.find("points=\"9\""), std::string::npos) << config;
    const advgraph::AdvGraphSettings adv = view.AdvancedGraphSettings();
    EXPECT_EQ(adv.subTitle, "Well 7");
    EXPECT_EQ(adv.xEnd - adv.xStart, 90 * 60);
    EXPECT_EQ(adv.zoomMinutes, 30);
    EXPECT_FALSE(adv.autoScale);
    EXPECT_EQ(adv.trackTitles[3], "Fluids");

    // A number that is not whole keeps the sheet open with the message and puts the old one back;
    // clearing the first box clears the second.
    OnNextSheet([](CChartSheet& s) {
        CAveragePage* a = s.AveragePage();
        // The refusal keeps the sheet visible and puts back the applied value, "9".
        a->Points()->setText(QStringLiteral("7,5"));
        s.accept();
        EXPECT_TRUE(s.isVisible());
        EXPECT_EQ(a->Points()->text(), "9");
        // Unchecking Enable also clears Display Averaged, so the accept stores both as off and the
        // chart stops plotting averages.
        a->Enable()->setChecked(false);
        EXPECT_FALSE(a->DisplayAveraged()->isChecked());
        s.accept();
    });
    p.app.Frame()->Action(cmd::kChartOptions)->trigger();
    EXPECT_FALSE(p.app.Document()->Average().enabled);
    EXPECT_FALSE(p.app.Document()->Average().displayAveraged);
    EXPECT_FALSE(view.Chart()->PlotAveraged());
}
