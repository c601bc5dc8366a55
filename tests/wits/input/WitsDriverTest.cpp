// The serial WITS0 input on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "InputRecorder.h"
#include "link/SerialDevice.h"
#include "support/LinkPeers.h"
#include "support/Poll.h"
#include "wits/WitsDriver.h"

using namespace wits;

namespace {

// Uses the same split of a four-digit id into record and item as the network tests, plus a unit
// that ends up in the header.
WitsField Field(const char* name, int id, int varNo, const char* unit = "") {
    WitsField f;
    f.name = name;
    f.unit = unit;
    f.record = id / 100;
    f.item = id % 100;
    f.varNo = static_cast<std::int16_t>(varNo);
    return f;
}

WitsLinkSettings Mapping() {
    WitsLinkSettings s;
    // Date and Time feed the TIME column rather than a column of their own. As asserted below, the
    // columns are TIME, Pressure and Rate.
    s.fields = {Field("Date", 105, 0), Field("Time", 106, 0), Field("Pressure", 121, 1, "psi"),
                Field("Rate", 108, 2, "bpm")};
    return s;
}

// The slave end of a pseudo-terminal is the driver's device, and the test writes frames to the
// master end.
struct SerialInput {
    PtyPair pty;
    InputRecorder rec;
    std::unique_ptr<CWitsDriver> driver;
    CDevice* device = nullptr;

    explicit SerialInput(const WitsLinkSettings& s,
                         std::int64_t headerIntervalMs = CWitsDriver::kHeaderIntervalMs) {
        auto dev = std::make_unique<CSerialDevice>(SerialOptions(pty.SlavePath(), 9600));
        platform::ErrorRecord err;
        EXPECT_TRUE(dev->Open(err)) << err.message;
        device = dev.get();
        driver = std::make_unique<CWitsDriver>(&rec, std::move(dev), s);
        // Tests of header repetition pass a short interval; the others keep the driver's default.
        driver->SetHeaderInterval(headerIntervalMs);
        EXPECT_TRUE(driver->Start());
    }
    // driver is declared after pty, so it is destroyed first anyway. Stop here ends the reading
    // thread before either is destroyed.
    ~SerialInput() { driver->Stop(); }
    void Send(const std::string& text) { ASSERT_TRUE(SendAllBytes(pty.Master(), text)); }
    // Waits until the driver has read everything sent so far.
    void WaitRead(std::uint64_t total) {
        // BytesRead counts raw bytes, partial frames included, so this shows the driver has taken
        // data that produced no record yet.
        test_support::WaitUntil([&] { return device->BytesRead() >= total; });
        ASSERT_GE(device->BytesRead(), total);
    }
};

std::vector<std::string> Names(const JobHeader& h) {
    std::vector<std::string> out;
    for (int i = 0; i < h.varCount; ++i) out.push_back(h.names[static_cast<std::size_t>(i)].str());
    return out;
}

}  // namespace

TEST(WitsDriver, FramesBecomeRecordsWithTheMappedSlotsAndTheTimeAsRead) {
    SerialInput in(Mapping());
    // The text before the first start marker, the stray end marker, the unmapped item 0199 and the
    // empty item 0110 must all produce nothing.
    in.Send(
        "garbage before the frame\r\n!!\r\n&&\r\n0105250314\r\n0106080509\r\n01211234.5\r\n"
        "01082.25\r\n0199 7\r\n0110\r\n!!\r\n");
    ASSERT_TRUE(in.rec.WaitCount('d', 1));
    const auto ev = in.rec.Events();
    // Exactly one header and one record, so the garbage produced no event.
    ASSERT_EQ(in.rec.Kinds(), "hd");
    EXPECT_EQ(Names(ev[0].header), (std::vector<std::string>{"TIME", "Pressure", "Rate"}));
    // Column 0 is TIME in secs, and each mapped field's unit follows in its column.
    EXPECT_EQ(ev[0].header.units[0].str(), "secs");
    EXPECT_EQ(ev[0].header.units[1].str(), "psi");
    EXPECT_EQ(ev[0].header.dialIndex, 1);
    EXPECT_EQ(ev[0].header.dialMin, -2000.0);
    EXPECT_EQ(ev[0].header.dialMax, 20000.0);
    const Data& d = ev[1].data;
    EXPECT_EQ(d.count, 3);
    // TIME is the time item read as a number: 080509 becomes 80509.
    EXPECT_EQ(d.values[0], 80509.0);
    EXPECT_EQ(d.values[1], 1234.5);
    EXPECT_EQ(d.values[2], 2.25);
    EXPECT_EQ(d.tm.year, 125);
    EXPECT_EQ(d.tm.mon, 2);
    EXPECT_EQ(d.tm.mday, 14);
    EXPECT_EQ(d.tm.hour, 8);
    EXPECT_EQ(d.tm.min, 5);
    EXPECT_EQ(d.tm.sec, 9);
}

TEST(WitsDriver, ValuesAreKeptBetweenFramesAndGarbageNeverStopsTheStream) {
    SerialInput in(Mapping());
    in.Send("&&\n0121100\n0108 5\n!!\n");
    in.Send("&&\n0121abc\n!!\n");          // not a number: 0
    in.Send("&&\n0121nan\n0108 6\n!!\n");  // NaN is carried, not fatal
    in.Send("&&\n0121 42\n!!\n");
    // Each complete frame yields one record, so four frames give four, the bad ones included.
    ASSERT_TRUE(in.rec.WaitCount('d', 4));
    std::vector<Data> data;
    for (const auto& e : in.rec.Events())
        if (e.kind == 'd') data.push_back(e.data);
    EXPECT_EQ(data[0].values[1], 100.0);
    EXPECT_EQ(data[0].values[2], 5.0);
    EXPECT_EQ(data[1].values[1], 0.0);
    EXPECT_EQ(data[1].values[2], 5.0);  // kept
    EXPECT_TRUE(std::isnan(data[2].values[1]));
    EXPECT_EQ(data[2].values[2], 6.0);
    EXPECT_EQ(data[3].values[1], 42.0);
}

TEST(WitsDriver, HeaderIsSentAgainAfterTheInterval) {
    // A 300 ms header interval, short enough to pass during the 400 ms sleep below.
    SerialInput in(Mapping(), 300);
    in.Send("&&\n0121 1\n!!\n&&\n0121 2\n!!\n");
    ASSERT_TRUE(in.rec.WaitCount('d', 2));
    // The interval passes without frames: the time itself is what brings the header again.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    in.Send("&&\n0121 3\n!!\n");
    ASSERT_TRUE(in.rec.WaitCount('d', 3));
    const std::string kinds = in.rec.Kinds();
    // The last record is preceded by a fresh header because more than the interval passed. The run
    // also began with a header.
    EXPECT_EQ(kinds.substr(kinds.size() - 2), "hd");
    EXPECT_EQ(kinds.front(), 'h');
}

TEST(WitsDriver, ReconfigurationDropsOnlyTheFrameInProgressAndSendsTheNewHeader) {
    SerialInput in(Mapping());
    in.Send("&&\n0121 1\n!!\n");
    ASSERT_TRUE(in.rec.WaitCount('d', 1));
    const std::string half = "&&\n0121 2\n";
    in.Send(half);
    // Waiting for these bytes ensures the half frame is already parsed when ApplySettings runs, so
    // it is truly in progress.
    in.WaitRead(std::string("&&\n0121 1\n!!\n").size() + half.size());

    WitsLinkSettings next;
    next.fields = {Field("Depth", 108, 1, "m"), Field("Time", 106, 0)};
    in.driver->ApplySettings(next);
    // The rest of the dropped frame, 0108 9, makes no record. The next full frame gives TIME
    // 101010 and Depth 7 under the new mapping.
    in.Send("0108 9\n!!\n&&\n0106101010\n0108 7\n!!\n");
    ASSERT_TRUE(in.rec.WaitCount('d', 2));
    const auto ev = in.rec.Events();
    // The new header arrives before the first record made under the new mapping.
    ASSERT_EQ(in.rec.Kinds(), "hdhd");
    EXPECT_EQ(Names(ev[2].header), (std::vector<std::string>{"TIME", "Depth"}));
    EXPECT_EQ(ev[3].data.count, 2);
    EXPECT_EQ(ev[3].data.values[0], 101010.0);
    EXPECT_EQ(ev[3].data.values[1], 7.0);
}

TEST(WitsDriver, ReconfiguringWhileFramesPourInNeverBlocksStop) {
    auto in = std::make_unique<SerialInput>(Mapping());
    std::atomic<bool> done{false};
    // A writer that never blocks, so that it cannot outlive the test when the reader stops.
    const int master = in->pty.Master();
    // With the master non-blocking, a full buffer makes write fail instead of waiting. The writer
    // then sleeps 1 ms and retries, so it can always see done.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    std::thread writer([&] {
        const std::string frame = "&&\n0105250314\n0106080509\n01211234.5\n01082.25\n!!\n";
        while (!done) {
            if (write(master, frame.data(), frame.size()) < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Alternates 200 times between the mapping and an empty one while frames stream in. The test
    // passes only if a record still arrives and Stop returns.
    for (int i = 0; i < 200; ++i) in->driver->ApplySettings(i % 2 ? Mapping() : WitsLinkSettings{});
    ASSERT_TRUE(in->rec.WaitCount('d', 1));
    in->driver->Stop();
    // done is set only after Stop, so the writer keeps writing while the reader stops.
    done = true;
    writer.join();
}

TEST(WitsDriver, ItemsBeyondThirtyTwoAndSlotsAboveThirtyOneAreIgnored) {
    // Forty fields: ids 1107 to 1146 are record 11, items 7 to 46, on slots 1 to 40.
    WitsLinkSettings s;
    for (int i = 0; i < 40; ++i)
        s.fields.push_back(Field(("V" + std::to_string(i)).c_str(), 1107 + i, i + 1));
    // Item 99 also sits on slot 40.
    s.fields.push_back(Field("Far", 1199, 40));
    SerialInput in(s);
    // 1107 and 1137 land in columns 1 and 31. 1138 is on slot 32 and 1199 is item 99, so neither
    // appears.
    in.Send("&&\n1107 1\n1137 31\n1138 32\n1199 9\n!!\n");
    ASSERT_TRUE(in.rec.WaitCount('d', 1));
    const auto ev = in.rec.Events();
    // 32 columns: TIME plus slots 1 to 31.
    EXPECT_EQ(ev[0].header.varCount, 32);
    EXPECT_EQ(ev[1].data.values[1], 1.0);
    EXPECT_EQ(ev[1].data.values[31], 31.0);
}

// Column 0 is TIME; the items follow in mapping order and each fills the column its name heads,
// whatever the var numbers say: numbered from 0 as the WITS input sources dialog saves them (the
// var number + 1), from 1 as older files have them, or not at all.
TEST(WitsDriver, EachItemFillsTheColumnItsNameHeads) {
    // Each case maps the same items with different var numbers, and the asserted columns must not
    // change.
    struct Case {
        const char* what;
        int a, b, c;  // var numbers of the three items
    } const cases[] = {{"from 0, as the dialog numbers", 0, 1, 2}, {"from 1", 1, 2, 3}, {"anyhow", 7, -1, 0}};
    for (const Case& k : cases) {
        WitsLinkSettings s;
        // Date and Time with -1 feed only TIME. The three valued items take columns 1 to 3 in
        // mapping order, whatever their var numbers.
        s.fields = {Field("Date", 105, -1), Field("Time", 106, -1), Field("Depth Hole (meas)", 108, k.a, "m"),
                    Field("Pump Pressure", 121, k.b), Field("Rotary Speed (surf,avg)", 120, k.c)};
        SerialInput in(s);
        in.Send("&&\r\n0105250314\r\n0106080509\r\n0108 2450\r\n01211234.5\r\n0120 88\r\n!!\r\n");
        ASSERT_TRUE(in.rec.WaitCount('d', 1)) << k.what;
        const auto ev = in.rec.Events();
        // Names as a header line carries them: its separators (blank, tab, comma) left out.
        EXPECT_EQ(Names(ev[0].header), (std::vector<std::string>{"TIME", "DepthHole(meas)", "PumpPressure",
                                                                 "RotarySpeed(surfavg)"}))
            << k.what;
        EXPECT_EQ(ev[0].header.units[1].str(), "m") << k.what;
        const Data& d = ev[1].data;
        ASSERT_EQ(d.count, 4) << k.what;
        EXPECT_EQ(d.values[0], 80509.0) << k.what;
        EXPECT_EQ(d.values[1], 2450.0) << k.what;
        EXPECT_EQ(d.values[2], 1234.5) << k.what;
        EXPECT_EQ(d.values[3], 88.0) << k.what;
    }
}

// An item mapped twice is one column, under its later name; a name of separators alone is none.
TEST(WitsDriver, AnItemMappedTwiceIsOneColumn) {
    WitsLinkSettings s;
    // Depth and Bit Depth both map item 0108 and make one column under the later name. The name "
    // , " is only separators, so 0121 gets no column and its 5 appears nowhere.
    s.fields = {Field("Depth", 108, 0), Field(" , ", 121, 1), Field("Rate", 116, 2),
                Field("Bit Depth", 108, 3)};
    SerialInput in(s);
    in.Send("&&\n0108 12\n0121 5\n0116 3\n!!\n");
    ASSERT_TRUE(in.rec.WaitCount('d', 1));
    const auto ev = in.rec.Events();
    EXPECT_EQ(Names(ev[0].header), (std::vector<std::string>{"TIME", "BitDepth", "Rate"}));
    EXPECT_EQ(ev[1].data.values[1], 12.0);
    EXPECT_EQ(ev[1].data.values[2], 3.0);
}
