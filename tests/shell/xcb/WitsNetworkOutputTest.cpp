// "Output WITS0 on Network" on the whole main window through a real X server: the dialog opens
// from the WITS0 menu with the output mapping, a row is added and named with the keyboard, Start
// Server brings up the server (pane "WITS0: N"), a TCP client receives the live job's frames with
// the new row in them, and the command again stops the server.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "document/TidemarkDoc.h"
#include "platform/Messages.h"
#include "shell/IndicatorStatusBar.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "support/XcbInput.h"
#include "view/gui/TidemarkView.h"
#include "wits/gui/WitsServerDlg.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using xcb_input::Receive;

// Runs `act` on the dialog once it is open (the dialog runs its own event loop).
void WhenDialogOpens(std::function<void(CWitsServerDlg*)> act, bool* done) {
    auto* timer = new QTimer();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act, done] {
        auto* dlg = qobject_cast<CWitsServerDlg*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(dlg);
        *done = true;
    });
    timer->start();
}

}  // namespace

TEST(WitsNetworkOutputOnX11, StartedFromTheMenuItServesTheLiveJobAndStopsAgain) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    LoggerSimProcess sim({"--config", "--period", "200"});
    ASSERT_TRUE(sim.Started());
    test_support::AppHome home("<tracks total=\"4\"/><plotVariables/>\r\n" +
                               test_support::AppHome::AutoConnectLogger(sim.Port(), sim.ConfigPort()) +
                               "<tcpServer ip=\"127.0.0.1\" port=\"0\"/>\r\n");
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    ASSERT_TRUE(WaitFor([&] { return app.View()->Connected() && app.Document()->Header().varCount > 0; }));
    EXPECT_EQ(frame->StatusBar()->PaneText(CIndicatorStatusBar::kWitsOutput), "");
    QAction* command = frame->Action(cmd::kOutputWitsNetwork);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->text(), "Output WITS0 on Network");

    // The dialog: the installed mapping (Date and Time first), a new row named Pressure on item
    // 0121 by keyboard, port 0 (the system chooses), Start Server.
    bool done = false;
    QStringList firstNames;
    WhenDialogOpens(
        [&](CWitsServerDlg* dlg) {
            EXPECT_EQ(dlg->windowTitle(), "WITS0 Network Output");
            EXPECT_EQ(dlg->OkButton()->text(), "Start Server");
            firstNames << dlg->Grid()->item(0, 1)->text() << dlg->Grid()->item(1, 1)->text();
            QTest::mouseClick(dlg->findChild<QPushButton*>("addRow"), Qt::LeftButton);
            const int row = dlg->Grid()->rowCount() - 1;
            CStravikToWitsGridCtrl* grid = dlg->Grid();
            // A double click opens the name's drop-down; the name is typed into it.
            grid->scrollToItem(grid->item(row, CStravikToWitsGridCtrl::kFieldName));
            const QRect cell = grid->visualItemRect(grid->item(row, CStravikToWitsGridCtrl::kFieldName));
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
            QComboBox* editor = nullptr;
            WaitFor(
                [&] { return (editor = grid->viewport()->findChild<QComboBox*>("gridChoice")) != nullptr; },
                5);
            ASSERT_NE(editor, nullptr);
            ASSERT_NE(editor->lineEdit(), nullptr);
            editor->lineEdit()->selectAll();
            QTest::keyClicks(editor->lineEdit(), "Pressure");
            QTest::keyClick(editor->lineEdit(), Qt::Key_Return);
            grid->item(row, CStravikToWitsGridCtrl::kRecord)->setText(CStravikToWitsGridCtrl::RecordText(1));
            grid->item(row, CStravikToWitsGridCtrl::kItem)->setText(CStravikToWitsGridCtrl::ItemText(1, 21));
            dlg->PortEdit()->selectAll();
            QTest::keyClicks(dlg->PortEdit(), "0");
            QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
        },
        &done);
    command->trigger();
    ASSERT_TRUE(WaitFor([&] { return done; }, 20));
    EXPECT_EQ(firstNames, (QStringList{"Date", "Time"}));
    QString pane;
    ASSERT_TRUE(WaitFor(
        [&] {
            pane = frame->StatusBar()->PaneText(CIndicatorStatusBar::kWitsOutput);
            return pane.startsWith("WITS0: ");
        },
        20));
    EXPECT_TRUE(command->isChecked());
    const int port = pane.mid(7).toInt();
    ASSERT_GT(port, 0);

    const int client = ConnectLoopback(port);
    ASSERT_GE(client, 0);
    const std::string frames = Receive(client, "!!\r\n&&\r\n", 20000);
    const auto start = frames.find("&&\r\n");
    ASSERT_NE(start, std::string::npos) << frames;
    EXPECT_NE(frames.find("\r\n0121", start), std::string::npos) << frames;
    EXPECT_NE(frames.find("&&\r\n0105"), std::string::npos) << frames;
    // The client is counted with the data server's viewers.
    EXPECT_TRUE(WaitFor(
        [&] { return frame->StatusBar()->PaneText(CIndicatorStatusBar::kClients) == "Client: 1"; }, 10));
    // The mapping is kept in DefaultWITS0.csv.
    EXPECT_NE(ReadFileBytes(home.File("DefaultWITS0.csv")).find(",121,2,W,Pressure\n"), std::string::npos);

    // Again: "Stop Server" stops it.
    done = false;
    WhenDialogOpens(
        [&](CWitsServerDlg* dlg) {
            EXPECT_EQ(dlg->OkButton()->text(), "Stop Server");
            QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
        },
        &done);
    QStringList shown;
    QObject::connect(&app.Ui(), &QtUiHost::messageShown, [&](const QString& text, int) { shown << text; });
    command->trigger();
    ASSERT_TRUE(WaitFor([&] { return done && !shown.isEmpty(); }, 20));
    EXPECT_EQ(shown.front(), "WITS output on network has been stopped");
    gui_test::CloseMessageBoxes();
    EXPECT_EQ(frame->StatusBar()->PaneText(CIndicatorStatusBar::kWitsOutput), "");
    EXPECT_FALSE(command->isChecked());
    EXPECT_EQ(Receive(client, "never", 3000).find("&&"), std::string::npos) << "the server has closed";
    ::close(client);
    app.ExitInstance();
}
