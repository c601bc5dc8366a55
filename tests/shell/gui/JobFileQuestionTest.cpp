// A job day whose files cannot be made asks whether to go on; the question waits for the user on
// the user-interface thread while recording goes on, so a stop that arrives meanwhile ends the
// driver at once, and the answer given afterwards still applies (No stops recording).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "document/TidemarkDoc.h"
#include "platform/Messages.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "view/gui/TidemarkView.h"

using gui_test::App;
using gui_test::WaitFor;

TEST(JobFileQuestion, AStopWhileTheQuestionIsOpenEndsTheSourceAndTheAnswerStillApplies) {
    App();
    LoggerSimProcess sim({"--period", "50"});
    ASSERT_TRUE(sim.Started());
    test_support::AppHome home("<stravikDevice ip=\"127.0.0.1\" port=\"" + std::to_string(sim.Port()) +
                               "\" autoConnect=\"0\" lastDataSource=\"0\"/>\r\n");
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    // No file can be made in the data folder: it is a plain file now (root included).
    const std::string data = app.Core().DataFolder();
    std::filesystem::remove_all(data);
    WriteFileBytes(data, "not a folder");

    int questions = 0;
    bool stoppedWhileAsked = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->text().contains(QStringLiteral("Unable to create"))) return;
        watch.stop();
        ++questions;
        if (questions == 1) {
            // The user stops recording while the first question is on screen.
            app.Frame()->Action(cmd::kStopRecording)->trigger();
            stoppedWhileAsked =
                WaitFor([&] { return app.Session()->Idle() && !app.Document()->IsConnected(); }, 30);
        }
        box->button(QMessageBox::No)->click();
        watch.start();
    });
    watch.start();
    app.Frame()->Action(cmd::kFromStravik)->trigger();
    ASSERT_TRUE(WaitFor([&] { return questions >= 1; }, 30));
    EXPECT_TRUE(stoppedWhileAsked) << "the driver waited for the user's answer";
    // The answer's Stop Recording arrives after the source has gone: nothing restarts, nothing breaks.
    WaitFor([&] { return QApplication::activeModalWidget() == nullptr && questions >= 2; }, 10);
    watch.stop();
    EXPECT_TRUE(WaitFor([&] { return app.Session()->Idle(); }, 10));
    EXPECT_FALSE(app.View()->Connected());
    EXPECT_EQ(app.View()->SourceStatus().state, acquisition::LinkState::kStopped);
    app.ExitInstance();
}
