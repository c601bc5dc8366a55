// The document's WITS0 input: the configuration saved and read back by the next document, the
// serial input started on a pseudo-terminal and reconfigured while it runs, its items served.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/AppCore.h"
#include "app/Config.h"
#include "document/StoreView.h"
#include "document/TidemarkDoc.h"
#include "modbus/WitsModbusServer.h"
#include "platform/ScriptedUiHost.h"
#include "support/AppHome.h"
#include "support/LinkPeers.h"
#include "support/Poll.h"
#include "wits/WitsInput.h"

using namespace wits;

namespace {

// Builds a field from a four-digit record-and-item id: 108 gives record 1, item 8, and 121 gives
// record 1, item 21. The varNo is narrowed to 16 bits.
wits::WitsField F(const char* name, int id, int varNo) {
    wits::WitsField f;
    f.name = name;
    f.record = id / 100;
    f.item = id % 100;
    f.varNo = static_cast<std::int16_t>(varNo);
    return f;
}

using test_support::WaitUntil;

}  // namespace

// A configuration saved by one input must come back unchanged when the document reads its sections
// again, and only the network source may be listed among the network sources.
TEST(WitsInput, SavedConfigurationIsReadByTheNextDocument) {
    test_support::AppHome home;
    platform::ScriptedUiHost ui;
    AppCore app(ui, home.roots);
    app.Start();
    CTidemarkDoc doc(app);
    modbus::WitsModbusServer server(kMaxWitsNetworkSources);
    WitsInput input(app, doc, server);
    ASSERT_EQ(input.Configuration().sources.size(), 1u);  // none configured: one empty source
    EXPECT_FALSE(input.Configuration().modbusEnabled);
    EXPECT_EQ(input.Configuration().modbusPort, 502);

    wits::WitsInputConfig c;
    c.modbusEnabled = true;
    c.modbusPort = 1502;
    wits::WitsLinkSettings serial;
    serial.comport = "/dev/ttyS3";
    serial.baudRate = 19200;
    serial.fields = {F("Depth", 108, 1)};
    wits::WitsLinkSettings tcp;
    tcp.host = "127.0.0.1";
    tcp.port = 5002;
    // The network download type is what sets this source apart from the serial one. After
    // reloading, NetworkSources lists it alone, so its size is 1 of the 2 sources.
    tcp.downloadType = wits::kNetworkDownloadType;
    tcp.fields = {F("Spp", 121, 0)};
    c.sources = {serial, tcp};
    input.SetConfiguration(c);
    std::string error;
    // Save reports its reason through error, which is printed if it fails. Without a successful
    // save, the reload below would not find this configuration.
    ASSERT_TRUE(input.Save(error)) << error;

    ASSERT_TRUE(doc.OnNewDocument());  // reads the sections again
    // The same input object is asked again, so these checks see what the document read back, not
    // the local copy c.
    const wits::WitsInputConfig& r = input.Configuration();
    EXPECT_TRUE(r.modbusEnabled);
    EXPECT_EQ(r.modbusPort, 1502);
    ASSERT_EQ(r.sources.size(), 2u);
    EXPECT_EQ(r.sources[0].comport, "/dev/ttyS3");
    EXPECT_EQ(r.sources[0].baudRate, 19200);
    EXPECT_EQ(r.sources[0].fields, serial.fields);
    EXPECT_EQ(r.sources[1].host, "127.0.0.1");
    EXPECT_EQ(r.sources[1].fields, tcp.fields);
    ASSERT_EQ(input.NetworkSources().size(), 1u);
    EXPECT_EQ(input.NetworkSources()[0].port, 5002);
}

TEST(WitsInput, SerialInputStartsThenIsReconfiguredAndServesItsItems) {
    PtyPair pty;
    test_support::AppHome home;
    platform::ScriptedUiHost ui;
    AppCore app(ui, home.roots);
    app.Start();
    CTidemarkDoc doc(app);
    // Atomic because the listener increments it while the polling loop of WaitUntil reads it.
    std::atomic<int> records{0};
    CStoreView::Listener listener;
    listener.record = [&](const Data&, std::size_t) { ++records; };
    CStoreView view(listener);
    doc.SetView(&view);
    modbus::WitsModbusServer server(kMaxWitsNetworkSources);
    WitsInput input(app, doc, server);
    ASSERT_TRUE(doc.OnNewDocument());
    // Starting from the reloaded configuration keeps its one default source, whose fields are
    // replaced here.
    wits::WitsInputConfig c = input.Configuration();
    c.sources[0].fields = {F("Time", 106, 0), F("Depth", 108, 1)};
    c.modbusEnabled = true;
    c.modbusPort = 0;
    input.SetConfiguration(c);
    input.SetModbusBindAddress("127.0.0.1");
    // An empty string means the server started; otherwise the string holds the message.
    ASSERT_EQ(input.ApplyModbusServer(), "");
    EXPECT_GT(server.Port(), 0);

    // Both starts below pass this lambda, which connects the driver to the document as a
    // logger-mode device.
    const auto connect = [&](std::unique_ptr<CDevice> d, CTidemarkDoc::DriverFactory f) {
        return doc.ConnectDevice(std::move(d), CTidemarkDoc::kLoggerMode, std::move(f));
    };
    ASSERT_TRUE(input.StartWitsSerialInput(SerialOptions(pty.SlavePath(), 9600), connect));
    EXPECT_TRUE(input.SerialInputRunning());
    // The frame is sent again on every poll until a record is counted, so bytes written before the
    // driver opened the line do not stall the wait. Item 0106 carries 101112 and item 0108 carries
    // 12.5.
    ASSERT_TRUE(WaitUntil([&] {
        SendAllBytes(pty.Master(), "&&\r\n0106101112\r\n0108 12.5\r\n!!\r\n");
        return records >= 1;
    }));
    // Header names follow the order of the fields, so column 0 is Time and column 1 is Depth, the
    // names given in the configuration.
    EXPECT_EQ(doc.Header().names[1].str(), "Depth");
    EXPECT_EQ(doc.CurrentRecord().values[0], 101112.0);
    EXPECT_EQ(doc.CurrentRecord().values[1], 12.5);
    EXPECT_EQ(server.Register(0, 17), 0x4148);  // 12.5f, high word

    // While it runs, "Restart Acquisition" reconfigures the same driver.
    c.sources[0].fields = {F("Spp", 121, 1)};
    input.SetConfiguration(c);
    // With the input already running, this second start must still return true and switch the same
    // line over to the new field list.
    ASSERT_TRUE(input.StartWitsSerialInput(SerialOptions(pty.SlavePath(), 9600), connect));
    ASSERT_TRUE(WaitUntil([&] {
        SendAllBytes(pty.Master(), "&&\r\n0121 300\r\n!!\r\n");
        // Waiting on both the renamed column and its value 300 shows that the new field list
        // applies to the records that follow.
        return doc.Header().names[1].str() == "Spp" && doc.CurrentRecord().values[1] == 300.0;
    }));
    // Disconnecting the document also ends the serial input, as the next check requires.
    doc.Disconnect(false);
    EXPECT_FALSE(input.SerialInputRunning());
}
