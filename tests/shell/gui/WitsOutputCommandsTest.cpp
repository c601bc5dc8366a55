// The WITS0 menu's serial output on the desktop program: frames of the live job on a
// pseudo-terminal, pane 1, the question Stop Recording asks about the output, and "Stop WITS0
// Output" with its own question.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "platform/Messages.h"
#include "shell/IndicatorStatusBar.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "view/gui/TidemarkView.h"

using gui_test::App;
using gui_test::WaitFor;

namespace {

// Answers the next question box with `button` and records its text.
void AnswerNextQuestion(QMessageBox::StandardButton button, QString* text) {
    auto* timer = new QTimer();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, button, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !box->button(button)) return;
        timer->stop();
        timer->deleteLater();
        *text = box->text();
        box->button(button)->click();
    });
    timer->start();
}

bool FrameArrives(int fd) {
    std::string got;
    return WaitFor(
        [&] {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                char buf[4096];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) got.append(buf, static_cast<std::size_t>(n));
            }
            const auto at = got.find("&&\r\n");
            return at != std::string::npos && got.find("!!\r\n", at) != std::string::npos;
        },
        20);
}

}  // namespace

TEST(WitsOutputCommands, SerialOutputSurvivesStopRecordingOnNoAndStopsOnItsOwnCommand) {
    App();
    LoggerSimProcess sim({"--period", "100"});
    ASSERT_TRUE(sim.Started());
    PtyPair pty;
    test_support::AppHome home(
        "<tracks total=\"4\"/><plotVariables/>\r\n<stravikDevice ip=\"127.0.0.1\" port=\"" +
        std::to_string(sim.Port()) + "\" utilityPort=\"1\" autoConnect=\"1\"/>\r\n");
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_TRUE(WaitFor([&] { return app.View()->Connected(); }));
    CIndicatorStatusBar* bar = app.Frame()->StatusBar();
    wits::CWitsOutputs& outputs = app.WitsOutputs()->Outputs();
    EXPECT_FALSE(app.Frame()->Action(cmd::kStopWitsOutput)->isEnabled());

    // The installed mapping sends Date and Time in every frame.
    ASSERT_TRUE(outputs.StartSerialOutput(SerialOptions(pty.SlavePath(), 9600)));
    app.WitsOutputs()->UpdateActions();
    EXPECT_TRUE(
        WaitFor([&] { return bar->PaneText(CIndicatorStatusBar::kWitsOutput) == "WITS0 Output"; }, 5));
    EXPECT_TRUE(FrameArrives(pty.Master()));

    // Stop Recording, No: the recording stops, the output runs on.
    QString asked;
    AnswerNextQuestion(QMessageBox::No, &asked);
    app.Frame()->Action(cmd::kStopRecording)->trigger();
    EXPECT_EQ(asked, "WITS0 output is enabled. Would you like to stop that as well?");
    EXPECT_FALSE(app.View()->Connected());
    EXPECT_TRUE(WaitFor([&] { return !app.Document()->IsConnected(); }));
    EXPECT_TRUE(outputs.IsSerialOutputActive());
    EXPECT_TRUE(app.Frame()->Action(cmd::kStopWitsOutput)->isEnabled());

    // Stop WITS0 Output asks first.
    asked.clear();
    AnswerNextQuestion(QMessageBox::Yes, &asked);
    app.Frame()->Action(cmd::kStopWitsOutput)->trigger();
    EXPECT_EQ(asked, "Are you sure you want to stop WITS0 output on serial port?");
    EXPECT_FALSE(outputs.IsSerialOutputActive());
    EXPECT_TRUE(WaitFor([&] { return bar->PaneText(CIndicatorStatusBar::kWitsOutput).isEmpty(); }, 5));
    app.ExitInstance();
}
