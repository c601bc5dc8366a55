// The MQTT relay in the desktop program, offscreen: the Data Options dialog's "MQTT Relay" group,
// the whole program publishing a logger's job to a real mosquitto broker on 127.0.0.1, and
// "From MQTT Broker..." viewing a job another Helmscope publishes there.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/AppTestSupport.h"
#include "document/MqttSettings.h"
#include "document/gui/DefOptions.h"
#include "document/gui/MqttRelayGroup.h"
#include "network/MqttDevice.h"
#include "platform/Messages.h"
#include "platform/ScriptedUiHost.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "support/MqttPeers.h"
#include "view/gui/MqttSourceDlg.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using namespace mqtt_test;

// Writes a config holding the loopback logger entry plus any extra XML; the program test passes an
// mqtt element to turn the relay on.
struct Home : test_support::AppHome {
    explicit Home(const std::string& extra = "") { WriteConfig(std::string(kLoopbackLogger) + extra); }
};

// Counts newline characters. Each message mosquitto_sub prints ends a line, so this is taken as
// the number of data messages seen.
int Lines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

}  // namespace

TEST(MqttRelayOptions, TheGroupShowsTheSettingsAndStoresThemOnlyWhenUsable) {
    App();
    Home home;
    platform::ScriptedUiHost ui;
    AppCore core(ui, home.roots);
    core.Start();
    CTidemarkDoc doc(core);
    doc.OnNewDocument();

    CDefOptions dlg(core, doc, ui);
    CMqttRelayGroup* g = dlg.MqttRelay();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->title(), "MQTT Relay");
    // With no mqtt entry in the config, the group shows the relay off, prefix "helmscope" and QoS
    // 1 for both data and comments.
    EXPECT_FALSE(g->Enabled()->isChecked());
    EXPECT_EQ(g->Prefix()->text(), "helmscope");
    EXPECT_EQ(g->QosData()->currentData().toInt(), 1);
    EXPECT_EQ(g->QosComments()->currentData().toInt(), 1);
    EXPECT_EQ(g->Password()->echoMode(), QLineEdit::Password);

    // Turned on without a usable broker address: refused, the dialog stays open.
    dlg.show();
    g->Enabled()->setChecked(true);
    QTest::keyClicks(g->Url(), "tcp://127.0.0.1:1883");
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show).back().find("MQTT broker address"),
              std::string::npos);
    EXPECT_FALSE(ReadMqttSettings(core.Configuration()).enabled);

    g->Url()->clear();
    QTest::keyClicks(g->Url(), "mqtts://broker.example:8883");
    g->Prefix()->clear();
    QTest::keyClicks(g->Prefix(), "acme/jobs");
    QTest::keyClicks(g->User(), "rig7");
    QTest::keyClicks(g->Password(), "pa55");
    // The QoS combo indices map directly to QoS levels here: index 0 is stored as qosData 0 and
    // index 2 as qosComments 2.
    g->QosData()->setCurrentIndex(0);
    g->QosComments()->setCurrentIndex(2);
    QTest::keyClicks(g->CaFile(), "/etc/acme/ca.pem");
    dlg.accept();
    EXPECT_FALSE(dlg.isVisible());
    const MqttSettings s = ReadMqttSettings(core.Configuration());
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.url, "mqtts://broker.example:8883");
    EXPECT_EQ(s.prefix, "acme/jobs");
    EXPECT_EQ(s.user, "rig7");
    EXPECT_EQ(s.password, "pa55");
    EXPECT_EQ(s.qosData, 0);
    EXPECT_EQ(s.qosComments, 2);
    EXPECT_EQ(s.caFile, "/etc/acme/ca.pem");

    // A fresh dialog fills the group from the configuration, so it shows what the previous accept
    // stored.
    CDefOptions again(core, doc, ui);
    EXPECT_TRUE(again.MqttRelay()->Enabled()->isChecked());
    EXPECT_EQ(again.MqttRelay()->Url()->text(), "mqtts://broker.example:8883");
    EXPECT_EQ(again.MqttRelay()->QosComments()->currentData().toInt(), 2);
}

TEST(MqttSourceDlg, RefusesAnAddressWithoutPrefixAndSerial) {
    App();
    CMqttSourceDlg dlg(network::MqttViewerSettings{});
    dlg.show();
    // A host and port alone are refused. Adding "/jobs/SN-1" supplies the prefix and serial, and
    // the dialog then accepts.
    QTest::keyClicks(dlg.AddressEdit(), "mqtt://127.0.0.1:1883");
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.Problem()->isVisible());
    EXPECT_TRUE(dlg.Problem()->text().contains("mqtt://HOST:PORT/PREFIX/SERIAL"));
    QTest::keyClicks(dlg.AddressEdit(), "/jobs/SN-1");
    QTest::keyClicks(dlg.PasswordEdit(), "pw");
    dlg.accept();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.Settings().url, "mqtt://127.0.0.1:1883/jobs/SN-1");
    EXPECT_EQ(dlg.PasswordEdit()->echoMode(), QLineEdit::Password);
}

TEST(MqttRelayProgram, PublishesTheLoggersJobAndViewsAnotherHelmscopeFromTheBroker) {
    REQUIRE_MOSQUITTO();
    App();
    TempDir dir;
    Broker broker(dir);
    Home home("<mqtt enabled=\"1\" url=\"" + broker.Url() + "\" prefix=\"desk\"/>\r\n");
    // The subscriber must be confirmed on "desk/+/data" before the program connects. Otherwise the
    // first records published could go out before anyone listens.
    Spawned sub(Which("mosquitto_sub"),
                {"-h", "127.0.0.1", "-p", std::to_string(broker.Port()), "-i", "desk-watch", "-q", "1", "-t",
                 "desk/+/data"},
                dir.File("sub.txt"));
    ASSERT_TRUE(broker.WaitSubscribed("desk-watch", {"desk/+/data"})) << sub.Errors();

    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CTidemarkDoc* doc = app.Document();
    LoggerSimProcess sim({"--period", "50"});
    ASSERT_TRUE(sim.Started());
    ASSERT_TRUE(doc->ConnectLogger(TcpOptions("127.0.0.1", sim.Port())));
    // Five or more data lines show the relay publishing records as the simulator sends them every
    // 50 ms.
    EXPECT_TRUE(WaitFor([&] { return Lines(sub.Output()) >= 5; })) << sub.Output();
    // This connection is closed first, so the MQTT viewer becomes the only source.
    doc->Disconnect(false);

    // Another Helmscope publishes its job under "field"; this one views it from the broker.
    LoggerSimProcess other({"--period", "50", "--serial-number", "SN-9"});
    Spawned recorder(HELMSCOPE_CLI,
                     {"record", "--source", "tcp://127.0.0.1:" + std::to_string(other.Port()), "--home",
                      dir.File("other-home"), "--mqtt", broker.Url(), "--mqtt-prefix", "field",
                      "--utility-port", "1", "--seconds", "60"},
                     dir.File("recorder.txt"));
    // Waits for the recorder's JSON "connected" event, so the "field" job is being published
    // before this program subscribes.
    ASSERT_TRUE(
        recorder.WaitFor([](const nlohmann::json& j) { return j.value("event", "") == "connected"; }));
    network::MqttViewerSettings viewer;
    viewer.url = "mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "/field/SN-9";
    ASSERT_TRUE(network::WriteMqttViewerSettings(app.Core().Configuration(), viewer));
    // Counting from the earlier total, the check needs at least five records that came from the
    // broker for serial SN-9.
    const long long before = doc->RecordCount();
    ASSERT_TRUE(app.View()->ConnectMqttViewer());
    EXPECT_TRUE(WaitFor(
        [&] { return doc->Header().serialNumber.str() == "SN-9" && doc->RecordCount() >= before + 5; }));
    EXPECT_EQ(app.View()->SourceCommand(), cmd::kFromMqtt);
    // While any source is connected, the From MQTT command stays disabled.
    EXPECT_FALSE(app.Frame()->Action(cmd::kFromMqtt)->isEnabled()) << "a source is connected";
    doc->Disconnect(false);
    recorder.Terminate();
    app.Frame()->close();
    app.ExitInstance();
}
