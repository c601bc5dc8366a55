// "From WITS0 Serial..." and "From WITS0 Network..." on the whole main window through a real X
// server, as the running source allows them: disabled while a logger job runs (as every other
// source command), enabled after Stop Recording, and while the network input runs its sources
// dialog stays open to changes that it says are kept for the next start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "document/TidemarkDoc.h"
#include "platform/Messages.h"
#include "shell/TidemarkApp.h"
#include "shell/WitsInputCommands.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "support/XcbInput.h"
#include "view/gui/TidemarkView.h"
#include "wits/gui/WitsModbusDlg.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using namespace xcb_input;

// Clicks OK of the sources dialog when it shows, and OK of the message box that may follow,
// noting its text.
struct DialogClicker {
    bool dialogDone = false;
    QString message;
    QTimer timer;
    DialogClicker() {
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dlg = qobject_cast<wits::CWitsModbusDlg*>(modal);
                dlg && !dialogDone && dlg->isVisible()) {
                dialogDone = true;
                EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg));
                Settle();
                Click(dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
            } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
                Settle();
                message = box->text();
                Click(box->button(QMessageBox::Ok));
            }
        });
        timer.start();
    }
};

}  // namespace

TEST(WitsInputCommandsOnX11, TheCommandsFollowTheRunningSource) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    LoggerSimProcess sim({"--period", "200"});
    ASSERT_TRUE(sim.Started());
    LoopbackListener source;
    test_support::AppHome home("<tracks total=\"4\"/><plotVariables/>\r\n" +
                               test_support::AppHome::AutoConnectLogger(sim.Port(), 0) +
                               "<tcpServer ip=\"127.0.0.1\" port=\"0\"/>\r\n"
                               "<witsConfiguration><witsConfig host=\"127.0.0.1\" port=\"" +
                               std::to_string(source.Port()) +
                               "\" downloadType=\"2\"/></witsConfiguration>\r\n");
    WriteFileBytes(home.File("DefaultWITS0.csv"), "0,108,2,R,Depth\n");
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    CTidemarkView* view = app.View();
    // The logger is not tried again by itself while the test chooses the next source.
    view->SetReconnectInterval(3600 * 1000);
    ASSERT_TRUE(WaitFor([&] { return view->Connected(); }));
    QAction* serial = frame->Action(cmd::kFromWitsSerial);
    QAction* network = frame->Action(cmd::kFromWitsNetwork);
    ASSERT_NE(serial, nullptr);
    ASSERT_NE(network, nullptr);
    EXPECT_FALSE(serial->isEnabled());
    EXPECT_FALSE(network->isEnabled());

    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(frame->menuBar(), frame->Action(cmd::kStopRecording)));
    ASSERT_TRUE(WaitFor([&] { return !app.Document()->IsConnected(); }));
    EXPECT_TRUE(serial->isEnabled());
    EXPECT_TRUE(network->isEnabled());

    // The network input starts from its dialog.
    {
        DialogClicker clicker;
        ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(frame->menuBar(), network));
        ASSERT_TRUE(
            WaitFor([&] { return clicker.dialogDone && QApplication::activeModalWidget() == nullptr; }));
        EXPECT_EQ(clicker.message, "");
    }
    const int peer = source.Accept(20000);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(WaitFor([&] { return view->Connected() && view->SourceCommand() == cmd::kFromWitsNetwork; }));
    EXPECT_FALSE(serial->isEnabled());
    EXPECT_TRUE(network->isEnabled());

    // While it runs, OK in its dialog keeps the changes for the next start and says so.
    {
        DialogClicker clicker;
        ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(frame->menuBar(), network));
        ASSERT_TRUE(WaitFor(
            [&] { return !clicker.message.isEmpty() && QApplication::activeModalWidget() == nullptr; }));
        EXPECT_EQ(clicker.message.toStdString(), CWitsInputCommands::kSavedForNextStart);
    }
    EXPECT_TRUE(view->Connected());
    EXPECT_EQ(view->SourceCommand(), cmd::kFromWitsNetwork);
    close(peer);
    app.ExitInstance();
}
