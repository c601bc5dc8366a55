// The form's "Shutdown Pressure" button on the whole main window through a real X server: the
// value is typed under a decimal-comma locale with xdotool, and the set-up record written to the
// simulator's configuration service carries it; the window keeps turning while the logger is asked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstring>

#include "shell/HardwareCommands.h"
#include "shell/MainFrame.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/CommaDecimalLocale.h"
#include "support/ConfigPeers.h"
#include "support/GuiTest.h"
#include "support/TempDir.h"
#include "support/XcbInput.h"
#include "utility/UtilityProtocol.h"
#include "utility/gui/HardwareDialogs.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using namespace xcb_input;

}  // namespace

TEST(ShutdownPressureOnX11, TypedValueUnderACommaLocaleReachesTheLogger) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    test_support::CommaDecimalLocale comma;
    TempDir dir;
    ConfigSim sim(dir.File("sim"), {"--controller", "older"});
    ASSERT_GT(sim.Port(), 0);
    test_support::AppHome home(
        "<tracks total=\"4\"/><plotVariables/>\r\n<stravikDevice ip=\"127.0.0.1\" "
        "port=\"5000\" utilityPort=\"" +
        std::to_string(sim.Port()) + "\"/>\r\n");
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    QPushButton* button = nullptr;
    for (auto* b : app.View()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Shutdown Pressure")) button = b;
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    // The dialog runs its own event loop: a timer types into it and presses Return.
    bool typed = false;
    QString shown;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<utility::CShutdownPressureDlg*>(QApplication::activeModalWidget());
        if (!dlg || typed) return;
        typed = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg));
        Settle();
        shown = dlg->Edit()->text();
        Click(dlg->Edit());
        Xdo({"key", "ctrl+a", "BackSpace"});
        Xdo({"type", "--delay", "30", "1234,5"});
        Xdo({"key", "Return"});
    });
    watch.start();
    Click(button);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return typed && (box = OpenBox()) != nullptr; }, 60));
    watch.stop();
    // The dialog opened with the logger's value, read while the window stayed responsive.
    EXPECT_EQ(shown, QStringLiteral("5000"));
    EXPECT_EQ(box->text(), QStringLiteral("Shutdown Pressure has been set successfully"));
    box->close();
    float written = 0;
    for (const auto& c : sim.Commands())
        if (c.value("command", "") == "7") {
            std::string bytes;
            ASSERT_TRUE(utility::FromHex(c.value("hex", ""), bytes));
            std::memcpy(&written, bytes.data() + 2 + 24, 4);
        }
    EXPECT_EQ(written, 1234.5f);
    EXPECT_EQ(sim.Texts({"GC"}), std::vector<std::string>{"GC Shutdown Pressure set to 1234.50\r\n"});
    app.ExitInstance();
}
