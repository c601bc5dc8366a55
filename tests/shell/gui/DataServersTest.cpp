// The desktop program's data servers: a viewer joining and leaving shows in the status bar and as
// comments, a second Helmscope views the job, and the desktop program views another Helmscope's
// job with From Network.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "chart/gui/Graph.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/ConfigPeers.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "support/TempDir.h"
#include "view/gui/NetworkDlg.h"
#include "view/gui/TidemarkView.h"

using gui_test::App;
using gui_test::CloseMessageBoxes;
using gui_test::WaitFor;

namespace {

// Looks through the comments of every track once and reports whether any comment's text contains
// the given piece. It returns false when there are no tracks or no match. Callers wrap it in
// WaitFor because comments arrive later.
bool ChartHasComment(CTidemarkView& view, const std::string& text) {
    for (int t = 0; t < view.Chart()->TrackCount(); ++t)
        for (const auto& c : view.Chart()->CommentsOf(t))
            if (c.text.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

// The simulator sends every 100 and the home points the logger device at it with autoConnect set.
// No command is given: the test just waits for a connection and a series before it touches the
// data server.
TEST(DataServers, AViewerJoiningAndLeavingShowsInTheStatusBarAndAsComments) {
    App();
    LoggerSimProcess sim({"--period", "100"});
    ASSERT_TRUE(sim.Started());
    test_support::AppHome home(
        "<tracks total=\"4\"/><plotVariables/>\r\n<stravikDevice ip=\"127.0.0.1\" port=\"" +
        std::to_string(sim.Port()) + "\" utilityPort=\"1\" autoConnect=\"1\"/>\r\n");
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CTidemarkView& view = *app.View();
    ASSERT_TRUE(WaitFor([&] { return view.Connected() && view.Chart()->SeriesCount() > 0; }));
    const int port = app.Servers()->Primary().Port();
    ASSERT_GT(port, 0);
    CIndicatorStatusBar* bar = app.Frame()->StatusBar();
    EXPECT_EQ(bar->PaneText(CIndicatorStatusBar::kIpPort), QStringLiteral("IP: 127.0.0.1:%1").arg(port));

    // ConnectLoopback gives a socket descriptor, negative on failure. This raw socket plays a
    // viewer and sends no password line.
    const int viewer = ConnectLoopback(port);
    ASSERT_GE(viewer, 0);
    // The viewer gets the job as a logger would send it.
    EXPECT_NE(ReceiveUntil(viewer, "\r\n", 10000).find("#  Tidemark Job Data"), std::string::npos);
    // The client count pane and the chart comment must both follow the connection, each within
    // WaitFor's bound of 10.
    EXPECT_TRUE(WaitFor([&] { return bar->PaneText(CIndicatorStatusBar::kClients) == "Client: 1"; }, 10));
    EXPECT_TRUE(WaitFor(
        [&] { return ChartHasComment(view, "Client connected on port: " + std::to_string(port)); }, 10));
    ::close(viewer);
    // Closing the socket must undo both: the count falls back to 0 and a disconnect comment names
    // the same port.
    EXPECT_TRUE(WaitFor([&] { return bar->PaneText(CIndicatorStatusBar::kClients) == "Client: 0"; }, 10));
    EXPECT_TRUE(WaitFor(
        [&] { return ChartHasComment(view, "Client disconnected from port: " + std::to_string(port)); }, 10));
    CloseMessageBoxes();
    app.ExitInstance();
}

// A command-line recorder reads the simulator and serves its job with the password pw. The desktop
// program, with its own separate home, views that job as a remote viewer.
TEST(DataServers, FromNetworkViewsAnotherHelmscopesJob) {
    App();
    test_support::AppHome serverHome;
    LoggerSimProcess sim({"--period", "100"});
    ASSERT_TRUE(sim.Started());
    ChildProcess recorder(
        HELMSCOPE_CLI,
        {"record", "--source", "tcp://127.0.0.1:" + std::to_string(sim.Port()), "--home", serverHome.Home(),
         "--seconds", "60", "--serve", "127.0.0.1:0", "--serve-password", "pw", "--utility-port", "1"});
    const std::string serving = recorder.WaitForLine("{\"kind\":\"serving\"");
    ASSERT_FALSE(serving.empty());
    // The prefix searched for is put back in front of the rest of the line before parsing. A line
    // {"kind":"serving","port":40123} yields 40123.
    const int port = nlohmann::json::parse("{\"kind\":\"serving\"" + serving).at("port").get<int>();

    test_support::AppHome home;
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CTidemarkView& view = *app.View();
    TcpOptions options("127.0.0.1", port);
    options.password = "pw";
    // The options are set on the document, and the connection uses what the document hands back.
    app.Document()->SetRemoteViewerOptions(options);
    ASSERT_TRUE(view.ConnectRemoteViewer(app.Document()->RemoteViewerOptions()));
    EXPECT_TRUE(
        WaitFor([&] { return view.Chart()->SeriesCount() > 0 && view.Chart()->BunchA()->Count() >= 3; }, 30));
    const JobHeader h = app.Document()->Header();
    bool pressure = false;
    // Finding Pressure among the header's names is taken as proof that the served header was
    // adopted.
    for (int i = 0; i < h.varCount; ++i)
        pressure = pressure || h.names[static_cast<std::size_t>(i)].str() == "Pressure";
    EXPECT_TRUE(pressure) << "the viewer did not take the served header";
    EXPECT_EQ(view.SourceCommand(), cmd::kFromNetwork);
    // The settings were stored for the next time.
    EXPECT_NE(ReadFileBytes(home.File("Helmscope.config")).find("port=\"" + std::to_string(port) + "\""),
              std::string::npos);
    CloseMessageBoxes();
    app.ExitInstance();
    // The recorder is ended only after the viewer has exited, instead of being left to run out its
    // 60 seconds.
    recorder.Terminate();
}

// A listener already holds the port that HELMSCOPE_DATA_SERVER points the data server at. Starting
// must then ask about another instance, and answering No makes InitInstance return false.
TEST(DataServers, AnotherInstanceOnThePortAsksAndNoEndsTheProgram) {
    App();
    LoopbackListener taken;  // the data server's port is in use, as by a running Helmscope
    // The earlier value is kept so it can be put back for the tests that follow.
    const QByteArray saved = qgetenv("HELMSCOPE_DATA_SERVER");
    qputenv("HELMSCOPE_DATA_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(taken.Port()));
    test_support::AppHome home;
    QString asked;
    // The question is modal: answer it as the user would, with No.
    QTimer timer;
    // Every 20 the timer looks for a visible message box. An empty asked limits it to the first
    // box only. It clicks No, or rejects the box if it has no No button.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && asked.isEmpty()) {
                asked = box->text();
                box->button(QMessageBox::No) ? box->button(QMessageBox::No)->click() : box->reject();
            }
    });
    timer.start(20);
    {
        // The timer keeps running while InitInstance is inside the question's modal loop, so the
        // question is answered from there.
        CTidemarkApp app(home.roots);
        EXPECT_FALSE(app.InitInstance({}));
    }
    timer.stop();
    qputenv("HELMSCOPE_DATA_SERVER", saved);
    EXPECT_EQ(
        asked,
        "Helmscope is already running on this Machine, Are you sure you want to start another instance?");
}

// The logger device points at the hub's port, and OnFromCrossmere starts the connection through
// the network dialog.
TEST(DataServers, FromCrossmereReadsTheHubOnThisComputerAsALogger) {
    App();
    LoggerSimProcess hub({"--period", "100"});  // the hub serves the logger's own stream
    ASSERT_TRUE(hub.Started());
    test_support::AppHome home(
        "<tracks total=\"4\"/><plotVariables/>\r\n<stravikDevice ip=\"127.0.0.1\" port=\"" +
        std::to_string(hub.Port()) + "\" utilityPort=\"1\"/>\r\n");
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CTidemarkView& view = *app.View();
    // "Network Download Options" opens preset with the second address and the logger's port.
    QString presetHost;
    int presetPort = 0;
    // This fires while OnFromCrossmere's dialog is on screen, because its values are checked right
    // after that call returns. Accepting the dialog lets the command go on and connect.
    QTimer::singleShot(50, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<CNetworkDlg*>(w); dlg && dlg->isVisible()) {
                presetHost = dlg->HostEdit()->text();
                presetPort = dlg->PortBox()->value();
                dlg->accept();
            }
    });
    view.OnFromCrossmere();
    EXPECT_EQ(presetHost, "127.0.0.1");
    EXPECT_EQ(presetPort, hub.Port());
    EXPECT_TRUE(WaitFor([&] { return view.Connected() && view.Chart()->BunchA()->Count() >= 2; }, 30));
    EXPECT_EQ(view.SourceCommand(), cmd::kFromCrossmere);
    CloseMessageBoxes();
    app.ExitInstance();
}

// The home adds a data server section with password pw and room for one viewer to the loopback
// logger configuration.
TEST(DataServers, AWrongPasswordShowsInTheStatusBarAndTheViewerCapIsTheConfigurations) {
    App();
    test_support::AppHome home(std::string(test_support::AppHome::kLoopbackLogger) +
                               "<tcpServer password=\"pw\" maxViewers=\"1\"/>\r\n");
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    const int port = app.Servers()->Primary().Port();
    ASSERT_GT(port, 0);
    CIndicatorStatusBar* bar = app.Frame()->StatusBar();

    const int guess = ConnectLoopback(port);
    ASSERT_GE(guess, 0);
    SendAllBytes(guess, "password:guess\r\n");
    EXPECT_EQ(ReceiveUntil(guess, "\n"), "err401 wrong password\r\n");
    ::close(guess);
    EXPECT_TRUE(WaitFor(
        [&] {
            return bar->PaneText(0) == QStringLiteral(
                                           "Failed login to the data server on port %1 from 127.0.0.1 "
                                           "(1 in a row)")
                                           .arg(port);
        },
        10));

    // One viewer is served; the next is turned away, as configured.
    const int first = ConnectLoopback(port), second = ConnectLoopback(port);
    // Both sockets open before either logs in, yet only the second is refused once the first holds
    // the one place. The cap therefore applies at login.
    SendAllBytes(first, "password:pw\r\n");
    EXPECT_EQ(ReceiveUntil(first, "\n", 10000), "ok\r\n");
    SendAllBytes(second, "password:pw\r\n");
    EXPECT_EQ(ReceiveUntil(second, "\n", 10000), "err503 too many viewers\r\n");
    ::close(first);
    ::close(second);
    CloseMessageBoxes();
    app.ExitInstance();
}
