// "From Stravik Cloud..." on the whole main window through a real X server: the menu opens
// "Download From Cloud" on the simulated cloud's directory, a box is chosen and its password typed
// with xdotool, and OK records the logger's stream that the simulated relay passes on.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/Config.h"
#include "document/DocumentSettings.h"
#include "document/TidemarkDoc.h"
#include "network/gui/ServerOptionsDlg.h"
#include "platform/Messages.h"
#include "platform/ScriptedUiHost.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/CloudPeers.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "support/XcbInput.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using namespace xcb_input;

}  // namespace

TEST(CloudRelayOnX11, MenuDialogChosenBoxTypedPasswordAndRecordingThroughTheRelay) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    // The logger simulator starts first because the cloud simulator is given its port as the
    // stream to relay.
    LoggerSimProcess logger({"--period", "100"});
    ASSERT_TRUE(logger.Started());
    // The relay accepts only the password rig-7, which the dialog later types.
    CloudSimProcess cloud({"--logger", "127.0.0.1:" + std::to_string(logger.Port()), "--password", "rig-7"});
    ASSERT_TRUE(cloud.Started());
    // The relay's port is the simulator's; the stored box is another one of the company's.
    test_support::AppHome home(
        std::string(test_support::AppHome::kLoopbackLogger) + "<primaryServer host=\"\" port=\"" +
        std::to_string(cloud.RelayPort()) +
        "\" serialNo=\"TS1002\" password=\"\" company=\"\" companyId=\"7\" directory=\"" +
        cloud.DirectoryUrl() + "\"/>\r\n");
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    // The command must exist and be enabled; otherwise choosing it from the menu could not open
    // the dialog.
    QAction* command = frame->Action(cmd::kFromCloud);
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->isEnabled());

    bool filled = false;
    QStringList boxes;
    QTimer watch;
    watch.setInterval(50);
    // The dialog opens modally from the menu choice, so this timer fills it while it is open;
    // `filled` keeps the body to a single run.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<network::CServerOptionsDlg*>(QApplication::activeModalWidget());
        if (!dlg || filled) return;
        filled = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg));
        // The body waits until the directory has loaded and lists three boxes; reading earlier
        // could capture a partial list.
        EXPECT_TRUE(WaitFor([&] { return !dlg->Loading() && dlg->SerialBox()->count() == 3; }, 30));
        Settle();
        for (int i = 0; i < dlg->SerialBox()->count(); ++i) boxes << dlg->SerialBox()->itemText(i);
        // The stored serial number TS1002 is preselected even though it is second in the list, so
        // choosing with Home changes the box to TS1001.
        EXPECT_EQ(dlg->SerialBox()->currentText(), "TS1002");
        // The first box: open the list, go up to it and take it.
        Click(dlg->SerialBox());
        Xdo({"key", "Home", "Return"});
        Click(dlg->PasswordEdit());
        // Ctrl+A and BackSpace clear whatever the field holds, so the typed text becomes the whole
        // password.
        Xdo({"key", "ctrl+a", "BackSpace"});
        Xdo({"type", "--delay", "30", "rig-7"});
        Click(dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
    });
    watch.start();

    // The menu is used instead of `trigger`, so the real menu bar path is exercised.
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(frame->menuBar(), command));

    ASSERT_TRUE(WaitFor([&] { return filled && QApplication::activeModalWidget() == nullptr; }, 60));
    watch.stop();
    // The list keeps the directory's order; boxes with a description show it in parentheses, and
    // TS1002 has none.
    EXPECT_EQ(boxes, (QStringList{"TS1001 (Unit 12)", "TS1002", "SAMPLE1 (Demo job)"}));

    CTidemarkView* view = app.View();
    // At least three records show that data flows through the relay, not only that the connection
    // opened.
    ASSERT_TRUE(WaitFor([&] { return app.Document()->RecordCount() >= 3; }, 30))
        << "no records through the relay";
    EXPECT_TRUE(view->Connected());
    EXPECT_EQ(view->SourceCommand(), cmd::kFromCloud);
    auto* label = view->findChild<QLabel*>(QStringLiteral("sourceLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Server: connected");
    EXPECT_GT(app.Document()->Header().varCount, 0);

    // The choice is stored under primaryServer, the directory's address kept beside it.
    platform::ScriptedUiHost ui;
    Config stored(ui);
    ASSERT_TRUE(stored.LoadConfig(home.File("Helmscope.config")));
    const TcpOptions relay = ReadCloudRelayOptions(stored);
    // The starting config had an empty host; after OK it holds the relay's loopback address, and
    // the box, password and company id come from the choices made.
    EXPECT_EQ(relay.host, "127.0.0.1");
    EXPECT_EQ(relay.port, cloud.RelayPort());
    EXPECT_EQ(relay.boxName, "TS1001");
    EXPECT_EQ(relay.password, "rig-7");
    EXPECT_EQ(relay.companyId, 7);
    EXPECT_EQ(relay.companyName, "Northgate Well Services");
    // `value()` relies on the directory attribute being present beside the chosen box.
    EXPECT_EQ(std::string(stored.FindAttribute("primaryServer", "directory").value()), cloud.DirectoryUrl());
    app.ExitInstance();
}

// This test triggers the action and accepts the dialog in code, with no typed input, so it only
// checks the relay's rejection.
TEST(CloudRelayOnX11, AWrongPasswordGivesTheRelaysMessage) {
    App();
    LoggerSimProcess logger({"--period", "100"});
    ASSERT_TRUE(logger.Started());
    CloudSimProcess cloud({"--logger", "127.0.0.1:" + std::to_string(logger.Port()), "--password", "rig-7"});
    ASSERT_TRUE(cloud.Started());
    // The stored password "wrong" is not the rig-7 that the cloud expects.
    test_support::AppHome home(
        std::string(test_support::AppHome::kLoopbackLogger) + "<primaryServer host=\"127.0.0.1\" port=\"" +
        std::to_string(cloud.RelayPort()) +
        "\" serialNo=\"TS1001\" password=\"wrong\" company=\"\" companyId=\"7\" directory=\"" +
        cloud.DirectoryUrl() + "\"/>\r\n");
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.Frame()));
    std::vector<std::string> shown;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dlg = qobject_cast<network::CServerOptionsDlg*>(modal)) {
            // The dialog is accepted unchanged once its list has loaded, keeping TS1001 and the
            // wrong password.
            if (!dlg->Loading() && dlg->SerialBox()->count() > 0) dlg->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            shown.push_back(box->text().toStdString());
            // Each message box is recorded and then closed, so its modal loop ends and the wait
            // can finish.
            box->close();
        }
    });
    watch.start();
    app.Frame()->Action(cmd::kFromCloud)->trigger();
    ASSERT_TRUE(WaitFor([&] { return !shown.empty(); }, 60));
    watch.stop();
    EXPECT_EQ(shown[0], "Could not connect to the cloud. Error details: Password is incorrect");
    // After the rejection the view is not connected.
    EXPECT_FALSE(app.View()->Connected());
    app.ExitInstance();
}
