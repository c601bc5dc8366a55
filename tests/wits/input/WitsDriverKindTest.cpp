// The document's driver kind: the serial WITS0 input sets it for the connection that follows, the
// document then makes the serial input's own driver, and the next source is read by the
// logger-text driver again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/AppCore.h"
#include "document/StoreView.h"
#include "document/TidemarkDoc.h"
#include "link/SerialDevice.h"
#include "modbus/WitsModbusServer.h"
#include "platform/ScriptedUiHost.h"
#include "support/AppHome.h"
#include "support/LinkPeers.h"
#include "support/Poll.h"
#include "wits/WitsInput.h"

using Kind = CTidemarkDoc::DriverKind;

namespace {

using test_support::WaitUntil;

struct Acquisition {
    test_support::AppHome home;
    platform::ScriptedUiHost ui;
    AppCore app{ui, home.roots};
    std::atomic<int> records{0};
    CStoreView::Listener listener;
    std::unique_ptr<CStoreView> view;
    std::unique_ptr<CTidemarkDoc> doc;

    Acquisition() {
        app.Start();
        doc = std::make_unique<CTidemarkDoc>(app);
        listener.record = [this](const Data&, std::size_t) { ++records; };
        view = std::make_unique<CStoreView>(listener);
        doc->SetView(view.get());
        EXPECT_TRUE(doc->OnNewDocument());
    }
    ~Acquisition() { doc->Disconnect(false); }
};

}  // namespace

TEST(DocumentDriverKind, SerialInputKindHoldsForOneConnectionThenTheLoggerTextDriverReadsAgain) {
    Acquisition a;
    modbus::WitsModbusServer server(wits::kMaxWitsNetworkSources);
    wits::WitsInput input(a.app, *a.doc, server);
    wits::WitsInputConfig c = input.Configuration();
    wits::WitsField depth;
    depth.name = "Depth";
    depth.record = 1;
    depth.item = 8;
    depth.varNo = 1;
    c.sources[0].fields = {depth};
    input.SetConfiguration(c);

    // The serial input: the kind is set with the device, the document makes the WITS0 driver.
    PtyPair wits;
    const auto connect = [&](std::unique_ptr<CDevice> d, CTidemarkDoc::DriverFactory f) {
        EXPECT_EQ(a.doc->GetDriverKind(), Kind::kWitsSerial);
        EXPECT_FALSE(f);  // no factory: the kind chooses
        return a.doc->ConnectDevice(std::move(d), CTidemarkDoc::kLoggerMode, std::move(f));
    };
    ASSERT_TRUE(input.StartWitsSerialInput(SerialOptions(wits.SlavePath(), 9600), connect));
    EXPECT_EQ(a.doc->RunningDriverKind(), Kind::kWitsSerial);
    EXPECT_EQ(a.doc->GetDriverKind(), Kind::kLoggerLink);  // used up by that connection
    EXPECT_TRUE(input.SerialInputRunning());
    ASSERT_TRUE(WaitUntil([&] {
        SendAllBytes(wits.Master(), "&&\r\n0108 12.5\r\n!!\r\n");
        return a.records >= 1;
    }));
    EXPECT_EQ(a.doc->Header().names[0].str(), "TIME");
    EXPECT_EQ(a.doc->Header().names[1].str(), "Depth");

    // The next source, connected without a kind, is logger text again, not WITS0 frames.
    PtyPair logger;
    ASSERT_TRUE(a.doc->ConnectDevice(std::make_unique<CSerialDevice>(SerialOptions(logger.SlavePath(), 9600)),
                                     CTidemarkDoc::kLoggerMode));
    EXPECT_EQ(a.doc->RunningDriverKind(), Kind::kLoggerLink);
    EXPECT_FALSE(input.SerialInputRunning());
    const int before = a.records;
    ASSERT_TRUE(SendAllBytes(logger.Master(),
                             "# Stravik Job Data\n#\n# SerialNumber 0000000\n# JobType WITS\n"
                             "# DialVariable Pressure Min 0 Max 15000\n# UnitList \n#Spp Rate \n"));
    ASSERT_TRUE(WaitUntil([&] {
        SendAllBytes(logger.Master(), "12/13/26 10:11:12 300 4.5 \n");
        return a.records > before;
    }));
    EXPECT_EQ(a.doc->Header().names[0].str(), "Spp");
    EXPECT_EQ(a.doc->CurrentRecord().values[0], 300.0);

    // A reconnection of the serial input (a click on the label, timer 1) sets the kind again.
    a.doc->Disconnect(false);
    ASSERT_TRUE(a.doc->ConnectDevice(input.MakeSerialDevice(SerialOptions(wits.SlavePath(), 9600)),
                                     CTidemarkDoc::kLoggerMode));
    EXPECT_EQ(a.doc->RunningDriverKind(), Kind::kWitsSerial);
    EXPECT_TRUE(input.SerialInputRunning());
    a.doc->Disconnect(false);
    EXPECT_EQ(a.doc->RunningDriverKind(), Kind::kLoggerLink);
    EXPECT_FALSE(input.SerialInputRunning());
}

TEST(DocumentDriverKind, AKindWithoutItsDriverMakerFailsToConnect) {
    Acquisition a;  // no WITS0 input: nobody makes the serial input's driver
    PtyPair pty;
    a.doc->SetDriverKind(Kind::kWitsSerial);
    EXPECT_FALSE(a.doc->ConnectDevice(std::make_unique<CSerialDevice>(SerialOptions(pty.SlavePath(), 9600)),
                                      CTidemarkDoc::kLoggerMode));
    EXPECT_FALSE(a.doc->IsConnected());
    EXPECT_EQ(a.ui.Texts(platform::ScriptedUiHost::Entry::Kind::Show),
              std::vector<std::string>{"Could not connect to remote device"});
    EXPECT_EQ(a.doc->GetDriverKind(), Kind::kLoggerLink);
}
