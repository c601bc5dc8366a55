// "Output WITS0 On Serial..." on the whole main window through a real X server: the WITS0 menu is
// opened with the mouse, the pseudo-terminal's name is typed into the port box, Start Output sends
// the live job's frames down the line (read at the terminal's other end), and "Stop WITS0 Output",
// answered Yes with the mouse, stops them.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "document/TidemarkDoc.h"
#include "platform/Messages.h"
#include "shell/TidemarkApp.h"
#include "shell/WitsOutputCommands.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "support/XcbInput.h"
#include "view/gui/TidemarkView.h"
#include "wits/WitsOutputs.h"
#include "wits/gui/WitsOutputDlg.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using namespace xcb_input;

}  // namespace

TEST(WitsSerialOutputOnX11, ChosenFromTheMenuOnAPseudoTerminalItSendsFramesUntilStopped) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    LoggerSimProcess sim({"--config", "--period", "200"});
    ASSERT_TRUE(sim.Started());
    PtyPair pty;
    test_support::AppHome home("<tracks total=\"4\"/><plotVariables/>\r\n" +
                               test_support::AppHome::AutoConnectLogger(sim.Port(), sim.ConfigPort()) +
                               "<tcpServer ip=\"127.0.0.1\" port=\"0\"/>\r\n");
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    ASSERT_TRUE(WaitFor([&] { return app.View()->Connected() && app.Document()->Header().varCount > 0; }));
    QAction* output = frame->Action(cmd::kOutputWitsSerial);
    QAction* stop = frame->Action(cmd::kStopWitsOutput);
    ASSERT_NE(output, nullptr);
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(stop->isEnabled());

    // The dialog runs its own event loop: a timer types the terminal's name into the port box
    // and presses Start Output, with the keyboard and the mouse.
    bool filled = false;
    QString title, okText;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<CWitsOutputDlg*>(QApplication::activeModalWidget());
        if (!dlg || filled || !dlg->isVisible()) return;
        filled = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg));
        Settle();
        title = dlg->windowTitle();
        okText = dlg->OkButton()->text();
        QLineEdit* port = dlg->PortList()->lineEdit();
        ASSERT_NE(port, nullptr);
        Click(port);
        Xdo({"key", "ctrl+a"});
        Xdo({"type", "--delay", "20", QString::fromStdString(pty.SlavePath())});
        EXPECT_EQ(dlg->Port(), pty.SlavePath());
        Click(dlg->OkButton());
    });
    watch.start();
    ChooseFromMenu(frame->menuBar(), output);
    ASSERT_TRUE(WaitFor([&] { return filled && QApplication::activeModalWidget() == nullptr; }, 60));
    watch.stop();
    EXPECT_EQ(title, "Output to WITS0");
    EXPECT_EQ(okText, "Start Output");
    ASSERT_TRUE(WaitFor([&] { return app.WitsOutputs()->Outputs().IsSerialOutputActive(); }, 20));
    EXPECT_TRUE(stop->isEnabled());

    // The live job's frames arrive at the other end of the line: the installed mapping sends the
    // date and the time first.
    const std::string frames = Receive(pty.Master(), "!!\r\n&&\r\n", 20000);
    const auto start = frames.find("&&\r\n0105");
    ASSERT_NE(start, std::string::npos) << frames;
    EXPECT_NE(frames.find("\r\n0106", start), std::string::npos) << frames;
    EXPECT_NE(frames.find("!!\r\n", start), std::string::npos) << frames;

    // "Stop WITS0 Output" asks first; Yes is clicked with the mouse.
    bool answered = false;
    QString question;
    QTimer yes;
    yes.setInterval(50);
    QObject::connect(&yes, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || answered || !box->isVisible()) return;
        answered = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
        Settle();
        question = box->text();
        Click(box->button(QMessageBox::Yes));
    });
    yes.start();
    ChooseFromMenu(frame->menuBar(), stop);
    ASSERT_TRUE(WaitFor([&] { return answered && QApplication::activeModalWidget() == nullptr; }, 60));
    yes.stop();
    EXPECT_EQ(question, "Are you sure you want to stop WITS0 output on serial port?");
    ASSERT_TRUE(WaitFor([&] { return !app.WitsOutputs()->Outputs().IsSerialOutputActive(); }, 20));
    EXPECT_FALSE(stop->isEnabled());
    // Whatever was on its way is drained; then the line stays quiet while the job goes on.
    Receive(pty.Master(), "", 500);
    const std::int64_t before = app.Document()->RecordCount();
    const std::string after = Receive(pty.Master(), "", 2000);
    EXPECT_GT(app.Document()->RecordCount(), before) << "the job goes on";
    EXPECT_EQ(after.find("&&"), std::string::npos) << after;
    app.ExitInstance();
}
