// WITS0 network input: sources on loopback merged into one logger stream read by the link driver.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "InputRecorder.h"
#include "link/TidemarkDriver.h"
#include "support/LinkPeers.h"
#include "support/Poll.h"
#include "wits/MultiWitsDevice.h"

using namespace wits;

namespace {

// Splits a four-digit id into record and item: 108 gives record 1, item 8, and 1199 gives record
// 11, item 99. A varNo of -1 is how the tests below mark a field that gets no column.
WitsField Field(const char* name, int id, int varNo) {
    WitsField f;
    f.name = name;
    f.record = id / 100;
    f.item = id % 100;
    f.varNo = static_cast<std::int16_t>(varNo);
    return f;
}

// Every source points at a loopback listener made by the test, so sources differ only in port and
// field mapping.
WitsLinkSettings Source(int port, WitsFields fields) {
    WitsLinkSettings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.downloadType = 2;
    s.fields = std::move(fields);
    return s;
}

// Wraps item lines in the start and end markers; callers end each item line themselves.
std::string Frame(const std::string& items) {
    return "&&\r\n" + items + "!!\r\n";
}

// n loopback sources feeding one device read by the logger-text driver.
struct Network {
    std::vector<std::unique_ptr<LoopbackListener>> listeners;
    std::vector<int> peers;
    InputRecorder rec;
    std::unique_ptr<CTidemarkDriver> driver;
    // Taken before the unique_ptr is moved into the driver, so tests can still query the device
    // the driver owns.
    CMultiWitsDevice* device = nullptr;

    explicit Network(const std::vector<WitsFields>& mappings, int tickMs = 200, int dataTimeoutMs = 100000) {
        std::vector<WitsLinkSettings> sources;
        for (const WitsFields& m : mappings) {
            listeners.push_back(std::make_unique<LoopbackListener>());
            sources.push_back(Source(listeners.back()->Port(), m));
        }
        auto dev = std::make_unique<CMultiWitsDevice>(sources);
        // The tests use tickMs as the interval between merged lines and dataTimeoutMs as how long
        // every source may stay silent. The large default keeps the silence check out of tests
        // that do not ask for it.
        dev->SetTimings(tickMs, dataTimeoutMs, 100000);
        platform::ErrorRecord err;
        EXPECT_TRUE(dev->Open(err)) << err.message;
        // Open connects to each listener first, so accepting has to come after it. The peers keep
        // the order of the mappings, and Send, Disconnect and FeedUntil index them that way.
        for (auto& l : listeners) peers.push_back(l->Accept());
        device = dev.get();
        driver = std::make_unique<CTidemarkDriver>(&rec, std::move(dev), CTidemarkDriver::kLoggerMode);
        EXPECT_TRUE(driver->Start());
    }
    // The driver is stopped before any peer is closed; peers already closed by Disconnect hold -1
    // and are skipped.
    ~Network() {
        driver->Stop();
        for (int p : peers)
            if (p >= 0) close(p);
    }
    void Send(std::size_t source, const std::string& text) { ASSERT_TRUE(SendAllBytes(peers[source], text)); }
    // Closing the test's end is what the device sees as that source going away. The -1 keeps
    // FeedUntil and the destructor off the closed descriptor.
    void Disconnect(std::size_t source) {
        close(peers[source]);
        peers[source] = -1;
    }
    // Keeps only the data events, in arrival order, dropping the header and any comments.
    std::vector<Data> Records() {
        std::vector<Data> out;
        for (const auto& e : rec.Events())
            if (e.kind == 'd') out.push_back(e.data);
        return out;
    }
    // Sends a frame from each source repeatedly until n more records arrived.
    void FeedUntil(std::size_t records, const std::vector<std::string>& frames) {
        test_support::WaitUntil(
            [&] {
                // Counts all events, not only data. With one header and no comments this means
                // records data events, but each comment notice also counts toward the target.
                if (rec.Events().size() >= records + 1) return true;
                for (std::size_t i = 0; i < frames.size(); ++i)
                    if (!frames[i].empty() && peers[i] >= 0) SendAllBytes(peers[i], frames[i]);
                return false;
            },
            std::chrono::seconds(30),
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });  // a source's pace
    }
};

// Reads the first varCount names of the header as strings.
std::vector<std::string> Names(const JobHeader& h) {
    std::vector<std::string> out;
    for (int i = 0; i < h.varCount; ++i) out.push_back(h.names[static_cast<std::size_t>(i)].str());
    return out;
}

}  // namespace

TEST(MultiWitsDevice, SyntheticHeaderListsTheDisplayedFieldsOfEverySourceInOrder) {
    WitsField hidden = Field("Hidden", 110, -1);
    WitsField off = Field("Off", 111, 3);
    off.enabled = false;
    // Hidden has varNo -1 and Off is disabled, so neither is listed. The header line shows Depth
    // Bit without its blank.
    Network net({{Field("Depth Bit", 108, 0), hidden, off}, {Field("Flow", 108, 1), Field("Spm", 123, 2)}});
    EXPECT_EQ(net.device->HeaderText(),
              "# Stravik Job Data\n#\n# SerialNumber 0000000\n# JobType WITS\n"
              "# DialVariable Pressure Min 0 Max 15000\n# UnitList \n#DepthBit Flow Spm \n");
}

// The header as the reader takes it: one column per displayed item, named as a header line
// carries names (no blank, tab or comma), and none at all when nothing is displayed.
TEST(MultiWitsDevice, TheReaderSeesOneColumnPerDisplayedItemAndNoneWithoutOne) {
    struct Case {
        WitsFields fields;
        std::vector<std::string> names;
    } const cases[] = {
        {{Field("Rotary Speed (surf,avg)", 120, 0), Field("Pump\tRate", 116, 1)},
         {"RotarySpeed(surfavg)", "PumpRate"}},
        {{}, {}},
        {{Field("Hidden", 110, -1)}, {}},
    };
    // Each case builds its own network. The frame carries items 0120 and 0116, which a case
    // without matching fields ignores, yet the first event must still be a header even when it
    // names no column.
    for (const Case& c : cases) {
        Network net({c.fields});
        net.FeedUntil(1, {Frame("0120 60\r\n0116 4\r\n")});
        const auto ev = net.rec.Events();
        ASSERT_GE(ev.size(), 2u);
        ASSERT_EQ(ev[0].kind, 'h');
        EXPECT_EQ(Names(ev[0].header), c.names);
        // The record's count equals the number of names, which is zero for the empty mapping and
        // for the hidden-only one.
        EXPECT_EQ(net.Records().at(0).count, static_cast<int>(c.names.size()));
    }
}

TEST(MultiWitsDevice, TwoSourcesMergeIntoOneLinePerTickWithTheTimeOfTheFirst) {
    // Both send item 0108, mapped to different columns; only the first source's date and time
    // are taken.
    Network net({{Field("Depth", 108, 0)}, {Field("Flow", 108, 1), Field("Spm", 123, 2)}});
    // Items 0105 and 0106 carry date and time as six digits. As asserted below, 250314 and 080509
    // come out as tm year 125, month index 2, day 14 and 08:05:09, while source 1's 990101 and
    // 230000 are not used.
    net.Send(0, Frame("0105250314\r\n0106080509\r\n01081234.5\r\n"));
    net.Send(1, Frame("0105990101\r\n0106230000\r\n01080.001\r\n01231234567\r\n"));
    ASSERT_TRUE(net.rec.WaitCount('d', 1));
    const auto ev = net.rec.Events();
    ASSERT_EQ(ev[0].kind, 'h');
    EXPECT_EQ(Names(ev[0].header), (std::vector<std::string>{"Depth", "Flow", "Spm"}));
    const Data d = net.Records().at(0);
    EXPECT_EQ(d.count, 3);
    EXPECT_EQ(d.values[0], 1234.5);
    EXPECT_EQ(d.values[1], 0.001);
    EXPECT_EQ(d.values[2], 1.23457e+06);  // six significant digits
    EXPECT_EQ(d.tm.year, 125);
    EXPECT_EQ(d.tm.mon, 2);
    EXPECT_EQ(d.tm.mday, 14);
    EXPECT_EQ(d.tm.hour, 8);
    EXPECT_EQ(d.tm.min, 5);
    EXPECT_EQ(d.tm.sec, 9);
}

TEST(MultiWitsDevice, FourSourcesAtTenFramesASecondGiveOneLinePerTickAndKeepValues) {
    std::vector<WitsFields> mappings;
    for (int i = 0; i < 4; ++i) mappings.push_back({Field(("V" + std::to_string(i)).c_str(), 108, i)});
    // A 1000 ms tick, so lines come about once a second however fast the frames arrive.
    Network net(mappings, 1000);
    const auto start = std::chrono::steady_clock::now();
    // Source 3 sends only once: its value is kept on the following lines.
    net.Send(3, Frame("0108 -3.5\r\n"));
    // Sources 0 to 2 are sent their frames in every round; source 3's empty entry means it never
    // sends again.
    net.FeedUntil(3, {Frame("0108 1\r\n"), Frame("0108 2\r\n"), Frame("0108 nan\r\n"), ""});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto records = net.Records();
    ASSERT_GE(records.size(), 3u);
    // Lines come from the 1-second timer, not from the frames (dozens were sent).
    EXPECT_LE(static_cast<double>(records.size()), std::chrono::duration<double>(elapsed).count() + 1.0);
    for (const Data& d : records) {
        EXPECT_EQ(d.count, 4);
        EXPECT_EQ(d.values[0], 1.0);
        EXPECT_EQ(d.values[1], 2.0);
        EXPECT_TRUE(std::isnan(d.values[2]));  // carried, not fatal
        EXPECT_EQ(d.values[3], -3.5);
    }
}

TEST(MultiWitsDevice, ADisconnectedSourceIsReportedOnceAndTheOthersGoOn) {
    Network net({{Field("A", 108, 0)}, {Field("B", 108, 1)}});
    // Both sources deliver before the disconnect, so source 1 has a value to keep afterwards.
    net.FeedUntil(1, {Frame("0108 1\r\n"), Frame("0108 2\r\n")});
    net.Disconnect(1);
    // The disconnect arrives as a comment event, not as an error.
    ASSERT_TRUE(net.rec.WaitCount('c', 1));
    const std::size_t before = net.Records().size();
    // Only source 0 still sends. The target counts every event, so the header and the one comment
    // are part of before + 3.
    net.FeedUntil(before + 3, {Frame("0108 5\r\n"), ""});
    const auto ev = net.rec.Events();
    ASSERT_EQ(InputRecorder::Count(ev, 'c'), 1u);
    for (const auto& e : ev) {
        if (e.kind == 'c') {
            EXPECT_EQ(e.text, "127.0.0.1 disconnected");
        }
    }
    const Data last = net.Records().back();
    EXPECT_EQ(last.values[0], 5.0);
    EXPECT_EQ(last.values[1], 2.0);  // the gone source's last value stays

    net.Disconnect(0);
    // Closing the last source stops the driver; the only error expected is kNoActiveSource.
    ASSERT_TRUE(net.rec.WaitStopped());
    // The last notice travels with the text stream, the stop does not: it may land just after.
    EXPECT_TRUE(net.rec.WaitCount('c', 2));
    EXPECT_EQ(InputRecorder::Count(net.rec.Events(), 'c'), 2u);
    EXPECT_EQ(net.rec.Errors(), (std::vector<std::string>{CMultiWitsDevice::kNoActiveSource}));
}

TEST(MultiWitsDevice, SilenceFromEverySourceFailsWithNoData) {
    // A 200 ms tick and a 500 ms data timeout. Nothing is sent, so the driver has to stop on its
    // own, with kNoData as its single error, within the default 20-second wait.
    Network net({{Field("A", 108, 0)}, {Field("B", 108, 1)}}, 200, 500);
    ASSERT_TRUE(net.rec.WaitStopped());
    EXPECT_EQ(net.rec.Errors(), (std::vector<std::string>{CMultiWitsDevice::kNoData}));
}

TEST(MultiWitsDevice, OpenFailsListingEverySourceThatRefused) {
    LoopbackListener up;
    RefusingPort down1, down2;
    // The source that accepts sits between the two refusing ones. Each refusal is listed in source
    // order as host:port followed by its message and CRLF, and the count is 2.
    CMultiWitsDevice dev({Source(down1.Port(), {}), Source(up.Port(), {}), Source(down2.Port(), {})});
    platform::ErrorRecord err;
    ASSERT_FALSE(dev.Open(err));
    EXPECT_EQ(dev.FailureCount(), 2);
    EXPECT_EQ(err.message, "127.0.0.1:" + std::to_string(down1.Port()) +
                               " - connection failed\r\n127.0.0.1:" + std::to_string(down2.Port()) +
                               " - connection failed\r\n");
}

TEST(MultiWitsDevice, StopEndsAReadThatWaitsForData) {
    Network net({{Field("A", 108, 0)}});
    // The header has been read; the next read waits for data.
    test_support::WaitUntil([&] { return net.device->BytesRead() >= net.device->HeaderText().size(); });
    // The count must be exactly the header size: any data byte read would mean the read is not
    // waiting.
    ASSERT_EQ(net.device->BytesRead(), net.device->HeaderText().size());
    const auto start = std::chrono::steady_clock::now();
    net.driver->Stop();
    // The five-second bound fails the test if Stop has to wait for data that never comes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}
