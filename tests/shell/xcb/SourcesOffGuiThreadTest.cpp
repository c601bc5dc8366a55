// Every kind of source the desktop program opens, pointed at a peer that never answers (a loopback
// listener whose queue is full, a pseudo-terminal nobody reads): the window keeps running while
// the attempt waits, and Stop Recording returns at once and ends the attempt. A timer on the
// user-interface thread keeps turning all along; were a source opened (or closed) on that thread,
// it would stand still for the device's time-out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>

#include "calibration/SensorCalibration.h"
#include "link/SerialDevice.h"
#include "modbus/ModbusDevice.h"
#include "network/MqttDevice.h"
#include "platform/Messages.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// Two peers that never answer: a listener whose queue is already taken by the loopback connection
// held in `queued`, so a further connect to its port gets no reply, and a pseudo-terminal whose
// other side nobody reads. Members are built in declaration order, so `full` exists before
// `queued` asks for its port.
struct SilentPeers {
    LoopbackListener full{0};
    // A negative value means the connect failed; the test asserts against it, and the destructor
    // closes only a valid descriptor.
    int queued = ConnectLoopback(full.Port());
    PtyPair pty;
    ~SilentPeers() {
        if (queued >= 0) ::close(queued);
    }
};

// One parameter of the suite: `name` labels the instance and its printout, and `open` starts that
// kind of source against the silent peers.
struct SourceCase {
    const char* name;
    std::function<void(CTidemarkApp&, SilentPeers&)> open;
};

// The longest pause of a 50 ms timer on this thread while `ms` pass.
Millis LongestPause(int ms) {
    // `last` starts at the call, so the first tick's delay also counts; each tick keeps the
    // largest gap since the previous one. If the thread blocks, say ticks at 50 and 100 ms and
    // then a 1200 ms stall, the next tick records 1200 ms.
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    QTimer beat;
    beat.setInterval(50);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
    });
    // `WaitFor` keeps handling events until `ms` have passed, so the timer can only tick while
    // this thread is free; the local timer stops with the function, before its captured references
    // go away.
    beat.start();
    const Clock::time_point end = Clock::now() + Millis(ms);
    WaitFor([&] { return Clock::now() >= end; }, 60);
    return std::chrono::duration_cast<Millis>(longest);
}

// Lets the test framework print a parameter by its name rather than as raw bytes.
void PrintTo(const SourceCase& c, std::ostream* os) {
    *os << c.name;
}

class SourcesOffGuiThread : public ::testing::TestWithParam<SourceCase> {};

TEST_P(SourcesOffGuiThread, TheWindowRunsWhileItWaitsAndStopEndsTheAttemptAtOnce) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    SilentPeers peers;
    ASSERT_GE(peers.queued, 0);
    // autoConnect="0" keeps the logger from being opened at start-up; the device port is the full
    // listener's, so a logger connection also goes to the silent peer.
    test_support::AppHome home("<stravikDevice ip=\"127.0.0.1\" port=\"" + std::to_string(peers.full.Port()) +
                               "\" autoConnect=\"0\" lastDataSource=\"1\"/>\r\n");
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Frame();
    frame->setGeometry(0, 0, 1280, 960);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    // Whatever the attempt shows (a failure's message box) is closed as it comes.
    QTimer boxes;
    boxes.setInterval(100);
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->done(QDialog::Rejected);
    });
    boxes.start();

    GetParam().open(app, peers);
    // 2500 ms of watching against a 1000 ms limit: a pause that long would mean the opening ran on
    // this thread.
    EXPECT_LT(LongestPause(2500).count(), 1000) << "the window stood still while the source was opened";

    const Clock::time_point before = Clock::now();
    // `trigger` runs the command's handler on this thread before it returns, so the time measured
    // is how long Stop Recording blocked.
    frame->Action(cmd::kStopRecording)->trigger();
    EXPECT_LT(std::chrono::duration_cast<Millis>(Clock::now() - before).count(), 1000)
        << "Stop Recording waited for the source";
    // Stopping is asked at once, but the session's attempt may end later; this waits for it to go
    // idle.
    EXPECT_TRUE(WaitFor([&] { return app.Session()->Idle(); }, 60));
    EXPECT_FALSE(app.Document()->IsConnected());
    boxes.stop();
    app.ExitInstance();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SourcesOffGuiThread,
    ::testing::Values(SourceCase{"LoggerTcp",
                                 [](CTidemarkApp& app, SilentPeers&) {
                                     // The logger command, which uses the device address
                                     // configured above and so reaches the full listener.
                                     app.Frame()->Action(cmd::kFromStravik)->trigger();
                                 }},
                      SourceCase{"SerialLogger",
                                 [](CTidemarkApp& app, SilentPeers& p) {
                                     // Opens the pseudo-terminal's slave at 19200 baud.
                                     app.View()->ConnectSerial(SerialOptions(p.pty.SlavePath(), 19200));
                                 }},
                      SourceCase{"RemoteViewer",
                                 [](CTidemarkApp& app, SilentPeers& p) {
                                     app.View()->ConnectRemoteViewer(TcpOptions("127.0.0.1", p.full.Port()));
                                 }},
                      SourceCase{"CloudRelay",
                                 [](CTidemarkApp& app, SilentPeers& p) {
                                     TcpOptions o("127.0.0.1", p.full.Port());
                                     o.relay = true;
                                     // The relay options are stored in the document before
                                     // `Connect` is called.
                                     app.Document()->SetCloudRelayOptions(o);
                                     app.Cloud()->Connect();
                                 }},
                      SourceCase{"Mqtt",
                                 [](CTidemarkApp& app, SilentPeers& p) {
                                     network::MqttViewerSettings s;
                                     s.url = "mqtt://127.0.0.1:" + std::to_string(p.full.Port()) +
                                             "/helmscope/SN-1";
                                     // The settings are written to the configuration before
                                     // `ConnectMqttViewer` is called.
                                     network::WriteMqttViewerSettings(app.Core().Configuration(), s);
                                     app.View()->ConnectMqttViewer();
                                 }},
                      SourceCase{"ModbusWithLogger",
                                 [](CTidemarkApp& app, SilentPeers& p) {
                                     modbus::ModbusSettings s;
                                     s.comport = p.pty.SlavePath();
                                     s.stravik = true;
                                     s.ip = "127.0.0.1";
                                     s.port = p.full.Port();
                                     // The Modbus device is given both the pseudo-terminal and the
                                     // logger's address, both of them silent.
                                     app.Modbus()->Connect(std::make_unique<modbus::CModbusDevice>(s));
                                 }},
                      SourceCase{"PressureSwitchCalibration",
                                 [](CTidemarkApp& app, SilentPeers& p) {
                                     calibration::SensorCalibOptions o;
                                     o.pressureSwitchMode = true;
                                     o.useLoggerPressure = true;
                                     o.connectToLogger = true;
                                     o.loggerAddress = "127.0.0.1";
                                     o.loggerPort = p.full.Port();
                                     // The calibration is set to connect to the logger at the full
                                     // listener's port, started under the pressure-switch
                                     // calibration command.
                                     app.Calibration()->Start(o, cmd::kPressureSwitchCalibration);
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
