// View > Alarm Options... on the whole main window through a real X server, under a decimal-comma
// locale: limits typed with xdotool in the locale's form and in the point form are taken as typed
// (a point is never a thousands separator), stored with a decimal point whatever the locale, and
// read back the same.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <optional>

#include "app/Config.h"
#include "platform/Messages.h"
#include "platform/ScriptedUiHost.h"
#include "shell/MainFrame.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/CommaDecimalLocale.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "support/XcbInput.h"
#include "view/AlarmRules.h"
#include "view/gui/AlarmDialogs.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using namespace xcb_input;

}  // namespace

TEST(AlarmOptionsOnX11, LimitsTypedUnderACommaLocaleAreStoredWithAPoint) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    std::optional<test_support::CommaDecimalLocale> comma;
    comma.emplace();
    if (!comma->CLibrary()) GTEST_SKIP() << "de_DE.UTF-8 is not generated (scripts/install-deps.sh does it)";
    LoggerSimProcess sim({"--config", "--period", "200"});
    ASSERT_TRUE(sim.Started());
    test_support::AppHome home("<tracks total=\"4\"/><plotVariables/>\r\n" +
                               test_support::AppHome::AutoConnectLogger(sim.Port(), sim.ConfigPort()));
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    ASSERT_TRUE(
        WaitFor([&] { return app.View()->Connected() && app.Document()->Header().varCount > 0; }, 30));

    // The dialog runs its own event loop: a timer types into the Pressure row and presses OK.
    bool typed = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<CAlarmDlg*>(QApplication::activeModalWidget());
        if (!dlg || typed) return;
        typed = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg));
        Settle();
        const CAlarmDlg::Row* row = nullptr;
        for (const CAlarmDlg::Row& r : dlg->Rows())
            if (r.name == "Pressure") row = &r;
        ASSERT_NE(row, nullptr);
        Click(row->minOn);
        TypeInto(row->min, QStringLiteral("0,5"));
        Click(row->maxOn);
        TypeInto(row->max, QStringLiteral("2.500"));
        EXPECT_EQ(row->min->text(), QStringLiteral("0,5"));
        EXPECT_EQ(row->max->text(), QStringLiteral("2.500"));
        Click(dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
    });
    watch.start();
    frame->activateWindow();
    Settle();
    ChooseFromMenu(frame->menuBar(), frame->Action(cmd::kAlarmOptions));
    ASSERT_TRUE(WaitFor([&] { return typed && QApplication::activeModalWidget() == nullptr; }, 60));
    watch.stop();

    const std::string config = ReadFileBytes(home.File("Helmscope.config"));
    EXPECT_NE(config.find("<minValue alarmEnabled=\"1\">0.500000</minValue>"), std::string::npos) << config;
    EXPECT_NE(config.find("<maxValue alarmEnabled=\"1\">2.500000</maxValue>"), std::string::npos) << config;
    app.ExitInstance();

    // Read back under the C locale, as another machine would.
    comma.reset();
    platform::ScriptedUiHost ui;
    Config stored(ui);
    ASSERT_TRUE(stored.LoadConfig(home.File("Helmscope.config")));
    const view::AlarmLimits limits = view::ReadAlarmSettings(stored).limits.at("Pressure");
    EXPECT_EQ(limits.minValue, 0.5);
    EXPECT_EQ(limits.maxValue, 2.5);
}
