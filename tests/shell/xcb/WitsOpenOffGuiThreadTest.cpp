// "From WITS0 Network..." while a source's connect hangs: the window keeps running. The source is a
// loopback listener whose queue (backlog 0: one connection) is already full, so loopback drops the
// program's connection request and its connect waits for the device's time-out. A timer on the
// user-interface thread keeps turning all along; were the sources opened on that thread, it would
// stand still for the whole time-out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>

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
using Clock = std::chrono::steady_clock;

}  // namespace

TEST(WitsNetworkInputOnX11, TheWindowKeepsRunningWhileASourceConnects) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    LoopbackListener full(0);
    const int queued = ConnectLoopback(full.Port());
    ASSERT_GE(queued, 0);
    test_support::AppHome home(std::string(test_support::AppHome::kLoopbackLogger) +
                               "<witsConfiguration><witsConfig host=\"127.0.0.1\" port=\"" +
                               std::to_string(full.Port()) +
                               "\" downloadType=\"2\"/></witsConfiguration>\r\n");
    WriteFileBytes(home.File("DefaultWITS0.csv"), "0,108,2,R,Depth\n");
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    bool finished = false;
    QObject::connect(app.WitsInputs(), &CWitsInputCommands::NetworkConnectFinished, [&] { finished = true; });

    // The sources dialog confirmed as it stands.
    bool confirmed = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<wits::CWitsModbusDlg*>(QApplication::activeModalWidget());
        if (!dlg || confirmed) return;
        confirmed = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg));
        Settle();
        Click(dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
    });
    watch.start();
    ChooseFromMenu(frame->menuBar(), frame->Action(cmd::kFromWitsNetwork));
    ASSERT_TRUE(WaitFor([&] { return confirmed && QApplication::activeModalWidget() == nullptr; }, 60));
    watch.stop();

    // Four seconds of the connect's ten: the timer's longest pause stays far below them.
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    QTimer beat;
    beat.setInterval(50);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
    });
    beat.start();
    const Clock::time_point end = Clock::now() + std::chrono::seconds(4);
    WaitFor([&] { return Clock::now() >= end; }, 30);
    beat.stop();
    EXPECT_FALSE(finished) << "the connect ended early, so nothing was shown";
    EXPECT_FALSE(app.View()->Connected());
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), 3000);

    // The time-out ends the attempt, unconnected; whatever it shows is closed.
    QTimer boxes;
    boxes.setInterval(100);
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->done(QDialog::Rejected);
    });
    boxes.start();
    EXPECT_TRUE(WaitFor([&] { return finished; }, 60));
    EXPECT_FALSE(app.View()->Connected());
    boxes.stop();
    ::close(queued);
    app.ExitInstance();
}
