// "Stravik System Hardware..." from the Tools menu: the card's FTP port is set in the dialog and
// kept in the configuration, and a card that does not answer is told in plain words.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>

#include "platform/Messages.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/ConfigPeers.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "support/TempDir.h"
#include "utility/gui/DirDlg.h"

namespace fs = std::filesystem;

namespace {

using gui_test::App;
using gui_test::CloseMessageBoxes;
using gui_test::WaitFor;

// Runs the menu command; while its modal dialog is open, act(dialog) runs, then OK is pressed.
void WithHardwareDialog(CTidemarkApp& app, const std::function<void(utility::CDirDlg&)>& act) {
    bool done = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (done) return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<utility::CDirDlg*>(w); dlg && dlg->isVisible()) {
                done = true;
                act(*dlg);
                dlg->accept();
            }
    });
    timer.start(20);
    app.Frame()->Action(cmd::kStravikHardware)->trigger();
    timer.stop();
    ASSERT_TRUE(done) << "the dialog did not open";
}

}  // namespace

TEST(StravikHardware, TheFtpPortIsSetInTheDialogKeptAndAWrongOneToldPlainly) {
    App();
    TempDir dir;
    const std::string card = dir.File("card");
    fs::create_directories(card);
    WriteFileBytes(card + "/JOB0001.TDG", std::string(2048, 'j'));
    FtpServer ftp(card);
    if (ftp.Port() <= 0) GTEST_SKIP() << ftp.SkipReason();
    ConfigSim sim(dir.File("sim"), {"--controller", "newer"});
    ASSERT_GT(sim.Port(), 0);
    RefusingPort nothing;
    test_support::AppHome home(
        "<tracks total=\"4\"/><plotVariables/>\r\n<stravikDevice ip=\"127.0.0.1\" "
        "port=\"5000\" utilityPort=\"" +
        std::to_string(sim.Port()) + "\" ftpPort=\"" + std::to_string(nothing.Port()) + "\"/>\r\n");
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    QSignalSpy shown(&app.Ui(), &QtUiHost::messageShown);

    // The stored port is where the dialog starts; nothing answers there, and the message says so
    // in the program's words.
    WithHardwareDialog(app, [&](utility::CDirDlg& dlg) {
        EXPECT_EQ(dlg.findChild<QSpinBox*>(QStringLiteral("ftpPort"))->value(), nothing.Port());
        ASSERT_TRUE(dlg.Request(utility::FileOperation::ListDirectory));
        ASSERT_TRUE(WaitFor([&] { return shown.count() == 1; }));
        EXPECT_EQ(shown.at(0).at(0).toString().toStdString(),
                  "Error occurred while connecting to the logger's SD card at 127.0.0.1, FTP port " +
                      std::to_string(nothing.Port()) +
                      ". Error details: nothing answers there; check the logger's address and its FTP port.");
        CloseMessageBoxes();
        // The card's real port, typed in: the list comes, and OK keeps the port.
        dlg.findChild<QSpinBox*>(QStringLiteral("ftpPort"))->setValue(ftp.Port());
        ASSERT_TRUE(dlg.Request(utility::FileOperation::ListDirectory));
        ASSERT_TRUE(WaitFor([&] { return !dlg.Busy() && !dlg.RemoteLines().isEmpty(); }));
        EXPECT_EQ(dlg.RemoteLines(), QStringList{QStringLiteral("JOB0001.TDG\t2 KB / 2048 bytes")});
    });
    EXPECT_NE(
        ReadFileBytes(home.File("Helmscope.config")).find("ftpPort=\"" + std::to_string(ftp.Port()) + "\""),
        std::string::npos);
    WithHardwareDialog(app, [&](utility::CDirDlg& dlg) {
        EXPECT_EQ(dlg.findChild<QSpinBox*>(QStringLiteral("ftpPort"))->value(), ftp.Port());
    });
    CloseMessageBoxes();
    app.ExitInstance();
}
