// The menu's keys on the whole main window through a real X server: Ctrl+Alt+T and Ctrl+Alt+P
// zero at the logger as the form's buttons do, and the menus show every key beside its command.
#include <gtest/gtest.h>

#include <QAction>
#include <QMessageBox>
#include <QTest>

#include "platform/Messages.h"
#include "shell/MainFrame.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "support/TempDir.h"
#include "support/XcbInput.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using namespace xcb_input;

// Presses keys on the main window and answers the message box they bring; its text.
QString KeysAndAnswer(CMainFrame* frame, const QString& keys) {
    // Raises and focuses the main window first, since xdotool's key command without a window
    // argument goes to whichever window holds focus.
    frame->activateWindow();
    Settle();
    Xdo({"key", keys});
    QString text;
    // OpenBox is polled until a message box appears; its text is copied before accept closes it,
    // and a timeout fails the check with the keys named.
    EXPECT_TRUE(WaitFor(
        [&] {
            QMessageBox* box = OpenBox();
            if (!box) return false;
            text = box->text();
            box->accept();
            return true;
        },
        20))
        << keys.toStdString();
    // Lets the closed box's events finish so the next key press reaches the main window rather
    // than the closing box.
    Settle();
    return text;
}

}  // namespace

TEST(MenuKeysOnX11, ZeroKeysZeroAtTheLoggerAndTheMenusShowTheKeys) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TempDir dir;
    const std::string commands = dir.File("commands.jsonl");
    // The simulator writes each command it receives to commands.jsonl, which the final check
    // searches.
    LoggerSimProcess sim({"--config", "--period", "200", "--command-log", commands});
    ASSERT_TRUE(sim.Started());
    // Volume and TotalVolume are marked canBeZeroed and Pressure canBeZeroedWithPressure, so the
    // two shortcuts below zero different sets.
    test_support::AppHome home(
        "<tracks total=\"4\"/><plotVariables>"
        "<variable id=\"Pressure\" trackNumber=\"1\" canBeZeroedWithPressure=\"1\"/>"
        "<variable id=\"Volume\" trackNumber=\"2\" canBeZeroed=\"1\"/>"
        "<variable id=\"TotalVolume\" trackNumber=\"3\" canBeZeroed=\"1\"/></plotVariables>\r\n" +
        test_support::AppHome::AutoConnectLogger(sim.Port(), sim.ConfigPort()));
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    ASSERT_TRUE(WaitFor([&] { return app.View()->Connected() && app.View()->Chart()->SeriesCount() == 6; }));

    struct Key {
        int command;
        const char* shortcut;
    };
    // Each expected shortcut is spelled as QKeySequence::toString writes it, for example
    // "Ctrl+Alt+P".
    for (const Key& k : {Key{cmd::kFitWholeJob, "Ctrl+0"}, Key{cmd::kFollowLive, "End"},
                         Key{cmd::kStopRecording, "Ctrl+Shift+S"}, Key{cmd::kZeroPressure, "Ctrl+Alt+P"},
                         Key{cmd::kZeroTotals, "Ctrl+Alt+T"}, Key{cmd::kComments, "F2"},
                         Key{cmd::kFullScreen, "F11"}, Key{cmd::kFromStravik, "Ctrl+D"}}) {
        QAction* a = frame->Action(k.command);
        ASSERT_NE(a, nullptr) << k.shortcut;
        EXPECT_EQ(a->shortcut().toString().toStdString(), k.shortcut);
        // A non-empty associatedObjects list means the action was added to a widget, here its
        // menu, so the menu shows the key.
        EXPECT_FALSE(a->associatedObjects().isEmpty()) << k.shortcut << " is in a menu";
    }

    EXPECT_EQ(KeysAndAnswer(frame, "ctrl+alt+t").toStdString(),
              "Variables: TotalVolume,Volume have been zeroed");
    EXPECT_EQ(KeysAndAnswer(frame, "ctrl+alt+p").toStdString(), "Variables: Pressure have been zeroed");
    // Both zero commands must reach the logger; each is matched as JSON-escaped text including its
    // CRLF ending.
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string log = ReadFileBytes(commands);
            return log.find("\"text\":\"GY 4 3 \\r\\n\"") != std::string::npos &&
                   log.find("\"text\":\"GY 0 \\r\\n\"") != std::string::npos;
        },
        20))
        << ReadFileBytes(commands);
    // Shuts the app down while the simulator and temporary folder, destroyed after this test body,
    // still exist.
    app.ExitInstance();
}
