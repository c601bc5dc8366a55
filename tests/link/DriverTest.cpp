/*
 * Checks CTidemarkDriver end to end: it reads a job stream from a file or a loopback TCP peer,
 * turns hash lines into a JobHeader, dated lines into Data records and lines starting with two
 * hashes into comments, and passes them to an IDataHandler in stream order. Recorder keeps each
 * call under a mutex so the test thread can read what was delivered while the driver runs. FileRun
 * and TcpRun build a device, hand its ownership to the driver and, for a file, wait for OnStopped
 * before stopping it. Further tests cover firmware refusal, the time-jump filter, line limits,
 * pacing, stopping and the relay and viewer logins.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "link/FileDevice.h"
#include "link/TcpDevice.h"
#include "link/TidemarkDriver.h"
#include "platform/ScriptedUiHost.h"
#include "support/LinkPeers.h"
#include "support/Poll.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a consumer was told, in order.
class Recorder : public IDataHandler {
public:
    // One call the consumer received; only the member matching kind is filled, the others stay
    // default-constructed.
    struct Event {
        char kind;  // 'h' header, 'd' data, 'c' comment
        JobHeader header;
        Data data;
        std::string text;
    };
    // Copies the record into the event so the test reads it later without relying on the pointer
    // passed in.
    void OnData(const Data* d) override {
        std::lock_guard l(m_);
        events_.push_back({'d', {}, *d, {}});
    }
    void OnHeader(JobHeader* h) override {
        std::lock_guard l(m_);
        events_.push_back({'h', *h, {}, {}});
    }
    void OnComment(const std::string& t) override {
        std::lock_guard l(m_);
        events_.push_back({'c', {}, {}, t});
    }
    // stopped_ starts at -1; OnStopped sets 1 when the driver ended by itself, at the input's end
    // or on an error, and 0 when Stop ended it, as the tests below expect.
    void OnStopped(bool byItself) override {
        std::lock_guard l(m_);
        stopped_ = byItself ? 1 : 0;
        cv_.notify_all();
    }
    void OnError(const std::string& t) override {
        std::lock_guard l(m_);
        errors_.push_back(t);
    }
    // Waits for any OnStopped, whichever value it carried, and returns false if none came within
    // the given seconds.
    bool WaitStopped(int seconds = 10) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, std::chrono::seconds(seconds), [&] { return stopped_ >= 0; });
    }
    std::vector<Event> Events() {
        std::lock_guard l(m_);
        return events_;
    }
    // Joins the kinds into a string such as "hdd", so a test compares the whole order in one
    // check.
    std::string Kinds() {
        std::lock_guard l(m_);
        std::string k;
        for (const auto& e : events_) k += e.kind;
        return k;
    }
    std::vector<std::string> Errors() {
        std::lock_guard l(m_);
        return errors_;
    }
    int Stopped() {
        std::lock_guard l(m_);
        return stopped_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Event> events_;
    std::vector<std::string> errors_;
    int stopped_ = -1;
};

const char* kHeader =
    "#  Stravik Job Data\n# SerialNumber SN-9\n# Firmware Version: 9.6a\n# FPGA Version: 3.1\n"
    "# JobType Cementing\n# DialVariable Pressure Min 0.00 Max 15000.00\n# PalisorData 0 0 0\n"
    "# VariableList 0 1 2\n# UnitList psi bpm bbl\n# Pressure Rate Volume\n";

// Runs a driver over a real file until the file's end has been delivered.
struct FileRun {
    // TZ is set to UTC before parsing so the expected epoch seconds do not depend on the machine's
    // zone; at 1000000 records a minute a record takes 60000 / 1000000 = 0.06 ms, so pacing barely
    // slows the file.
    FileRun(const std::string& bytes, bool csv = false, const char* name = "in.txt") {
        setenv("TZ", "UTC", 1);
        tzset();
        WriteFileBytes(dir.File(name), bytes);
        auto device = std::make_unique<CFileDevice>(FileOptions(dir.File(name), 1000000));
        platform::ErrorRecord out;
        EXPECT_TRUE(device->Open(out));
        driver =
            std::make_unique<CTidemarkDriver>(&rec, std::move(device), CTidemarkDriver::kLoggerMode, &ui);
        driver->SetCsvMode(csv);
        EXPECT_TRUE(driver->Start());
        // The driver is stopped only after it reported its own stop, which a file gives at its
        // end; a failed wait after 10 s still stops it.
        EXPECT_TRUE(rec.WaitStopped());
        driver->Stop();
    }
    TempDir dir;
    Recorder rec;
    // The scripted UI host records the message boxes the driver shows, for the firmware test to
    // inspect.
    platform::ScriptedUiHost ui;
    std::unique_ptr<CTidemarkDriver> driver;
};

TEST(TidemarkDriver, HeaderDataAndComments) {
    FileRun run(std::string(kHeader) +
                "3/5/2024 12:00:00.25 1 2 3\r\n"
                "##Cement on location\r\n"
                "##\r\n"
                "garbage line\r\n"
                "\r\n"
                "3/5/2024 12:00:01 4 5 6");  // the file's last line needs no line end
    // Both double-hash lines become comments, the second one empty; the garbage and blank lines
    // give nothing, leaving header, data, comment, comment, data.
    ASSERT_EQ(run.rec.Kinds(), "hdccd");
    const auto ev = run.rec.Events();
    EXPECT_EQ(ev[0].header.varCount, 3);
    EXPECT_EQ(ev[0].header.names[2], "Volume");
    EXPECT_EQ(ev[0].header.serialNumber, "SN-9");
    EXPECT_EQ(ev[0].header.variableList[2], 2);
    // ".25" after the seconds is kept as fraction 25, apart from time, the whole epoch seconds
    // read in UTC.
    EXPECT_EQ(ev[1].data.fraction, 25);
    EXPECT_EQ(ev[1].data.count, 3);
    EXPECT_EQ(ev[1].data.time, 1709640000);
    EXPECT_EQ(ev[2].text, "Cement on location");
    EXPECT_EQ(ev[3].text, "");
    EXPECT_EQ(ev[4].data.values[2], 6);
    EXPECT_EQ(run.rec.Stopped(), 1);
    EXPECT_TRUE(run.rec.Errors().empty());  // a played-back file ends without an error
}

TEST(TidemarkDriver, WindowsCodePageTextArrivesAsUtf8) {
    // A file written by the Windows program: units and comments in its code page ("\xB0" is °).
    FileRun run(
        "#  Stravik Job Data\n# SerialNumber SN-9\n# JobType Cementing\n# VariableList 0 1\n"
        "# UnitList psi \xB0"
        "F\n# Pressure Temp\n"
        "3/5/2024 12:00:00 1 2\r\n"
        "##Temp 50\xB0"
        "F, \x93ok\x94\r\n");
    ASSERT_EQ(run.rec.Kinds(), "hdc");
    const auto ev = run.rec.Events();
    // Each code-page byte is replaced by its UTF-8 sequence, two bytes for the degree sign and
    // three for each quote byte.
    EXPECT_EQ(ev[0].header.units[1],
              "\xC2\xB0"
              "F");
    EXPECT_EQ(ev[2].text,
              "Temp 50\xC2\xB0"
              "F, \xE2\x80\x9Cok\xE2\x80\x9D");
}

// Without the tag line the hash lines give no header; the data line still gives a record.
TEST(TidemarkDriver, HeaderWithoutSourceTagIsRejected) {
    FileRun run("# SerialNumber SN-9\n# JobType Slickline\n# Depth Tension\n1/2/2024 00:00:00 1 2\n");
    EXPECT_EQ(run.rec.Kinds(), "d");
}

TEST(TidemarkDriver, HeaderOnlyStreamQueuesNothing) {
    // A header with no data line after it produces no event at all.
    FileRun run(kHeader);
    EXPECT_EQ(run.rec.Kinds(), "");
}

TEST(TidemarkDriver, BareHashLineBelongsToTheHeader) {
    // A line holding only a hash stays in the header instead of ending it, so the column line
    // after it still gives two names.
    FileRun run("#  Stravik Job Data\n#\n# A B\n1/2/2024 00:00:00 1 2\n");
    ASSERT_EQ(run.rec.Kinds(), "hd");
    EXPECT_EQ(run.rec.Events()[0].header.varCount, 2);
}

TEST(TidemarkDriver, CsvModeConsumesTheColumnLine) {
    // In CSV mode the column line is consumed, not given as data: its names after Date and Time
    // become the variables, and TotalRate is found at column 1.
    FileRun run(
        "#,JobType,Pumping\r\n#,UnitList,psi,bpm\r\n#,Firmware Version,8.1a\r\n"
        "Date,Time,Pressure,TotalRate\r\n"
        "03/05/2024,12:00:00,100.5,3.2\r\n",
        true, "job.csv");
    ASSERT_EQ(run.rec.Kinds(), "hd");
    const auto ev = run.rec.Events();
    EXPECT_EQ(ev[0].header.varCount, 2);
    EXPECT_EQ(ev[0].header.names[0], "Pressure");
    EXPECT_EQ(ev[0].header.jobType, kJobPumping);
    EXPECT_EQ(ev[0].header.knownIndex[kKnownTotalRate], 1);
    EXPECT_EQ(ev[1].data.values[0], 100.5);
}

TEST(TidemarkDriver, FirmwareCheck) {
    struct Case {
        const char* firmware;
        const char* fpga;
        bool refused;
    } cases[] = {{"8.5z", "3.1", true},
                 {"8.6v", "3.1", false},
                 {"9.0a", "3.1", false},
                 {"8.7", "3.1", false},
                 {"7.1a", nullptr, false}};
    for (const auto& c : cases) {
        std::string header = "#  Stravik Job Data\n# Firmware Version: " + std::string(c.firmware) + "\n";
        if (c.fpga) header += "# FPGA Version: " + std::string(c.fpga) + "\n";
        FileRun run(header + "# P\n1/2/2024 00:00:00 1\n");
        if (c.refused) {
            const std::string text =
                "Firmware version should be at least 8.6v, currently it is " + std::string(c.firmware);
            EXPECT_EQ(run.rec.Kinds(), "") << c.firmware;
            // A refusal gives exactly one error to the consumer, one error box through the UI
            // host, and a stop by itself, with nothing delivered.
            EXPECT_EQ(run.rec.Errors(), std::vector<std::string>{text});
            EXPECT_EQ(run.rec.Stopped(), 1);
            ASSERT_EQ(run.ui.Entries().size(), 1u);
            EXPECT_EQ(run.ui.Entries()[0].text, text);
            EXPECT_EQ(run.ui.Entries()[0].icon, platform::MsgIcon::Error);
        } else {
            EXPECT_EQ(run.rec.Kinds(), "hd") << c.firmware;
            EXPECT_TRUE(run.ui.Entries().empty());
        }
    }
}

TEST(TidemarkDriver, TimeJumpFilter) {
    // 2 s later: back in sequence, so the record between was the outlier and goes to the midpoint.
    FileRun outlier("1/2/2024 00:00:00.10 1\n1/4/2024 00:00:01.30 2\n1/2/2024 00:00:02.50 3\n");
    auto ev = outlier.rec.Events();
    ASSERT_EQ(outlier.rec.Kinds(), "ddd");
    EXPECT_EQ(ev[1].data.values[0], 2);
    // 1704153600 is the first record's second, as the third record's 1704153602 at 00:00:02
    // confirms.
    EXPECT_EQ(ev[1].data.time, 1704153600 + 1);
    EXPECT_EQ(ev[1].data.tm.mday, 2);
    EXPECT_EQ(ev[1].data.tm.sec, 1);
    EXPECT_EQ(ev[1].data.fraction, 30);
    EXPECT_EQ(ev[2].data.time, 1704153602);

    // The clock was really set forward: both later records keep their times.
    FileRun moved("1/2/2024 00:00:00 1\n1/4/2024 00:00:01 2\n1/4/2024 00:00:02 3\n");
    ev = moved.rec.Events();
    ASSERT_EQ(moved.rec.Kinds(), "ddd");
    // The third record follows the second, so the jump is taken as a real clock change and neither
    // is moved.
    EXPECT_EQ(ev[1].data.time, 1704326401);
    EXPECT_EQ(ev[2].data.time, 1704326402);

    // A jump in the last record of the input still reaches the consumer.
    FileRun last("1/2/2024 00:00:00 1\n1/9/2024 00:00:00 2\n");
    // The last record has no successor to judge it by, yet it is still delivered.
    EXPECT_EQ(last.rec.Kinds(), "dd");

    // Fractions at the ends of the 32-bit range meet in the middle without overflowing.
    FileRun extreme(
        "1/2/2024 00:00:00.2147483647 1\n1/4/2024 00:00:01.5 2\n1/2/2024 00:00:02.-2147483648 3\n");
    ev = extreme.rec.Events();
    ASSERT_EQ(extreme.rec.Kinds(), "ddd");
    EXPECT_EQ(ev[0].data.fraction, 2147483647);
    // Written as -2147483647 - 1 because 2147483648 does not fit an int before negation.
    EXPECT_EQ(ev[2].data.fraction, -2147483647 - 1);
    // The expected midpoint is 0: (2147483647 + -2147483648) / 2 is -1/2, which truncates toward
    // zero.
    EXPECT_EQ(ev[1].data.fraction, 0);
}

TEST(TidemarkDriver, ManyLinesArriveInOrder) {
    std::string input = kHeader;
    const int n = 20000;
    for (int i = 0; i < n; ++i) input += "1/2/2024 00:00:00 " + std::to_string(i) + " 1.5 2.5\r\n";
    FileRun run(input);
    const auto ev = run.rec.Events();
    // One header event and then values 0 to 19999 with none missing or out of order.
    ASSERT_EQ(ev.size(), static_cast<std::size_t>(n) + 1);
    for (int i = 0; i < n; ++i) ASSERT_EQ(ev[static_cast<std::size_t>(i) + 1].data.values[0], i);
}

// A TCP peer in the test thread and a driver on a connected CTcpDevice.
struct TcpRun {
    // Host and port are overwritten with the listener's, so callers set only login fields; tcp
    // keeps a raw pointer to the device after ownership moves to the driver and is used while the
    // driver lives.
    explicit TcpRun(int mode = CTidemarkDriver::kLoggerMode, TcpOptions options = {}) {
        setenv("TZ", "UTC", 1);
        tzset();
        options.host = "127.0.0.1";
        options.port = listener.Port();
        auto device = std::make_unique<CTcpDevice>(options);
        platform::ErrorRecord out;
        EXPECT_TRUE(device->Open(out)) << out.message;
        tcp = device.get();
        peer = listener.Accept();
        driver = std::make_unique<CTidemarkDriver>(&rec, std::move(device), mode, &ui);
    }
    // The driver is destroyed first, then the peer is closed unless a test already closed it and
    // set peer to -1.
    ~TcpRun() {
        driver.reset();
        if (peer >= 0) ::close(peer);
    }
    LoopbackListener listener;
    Recorder rec;
    platform::ScriptedUiHost ui;
    CTcpDevice* tcp = nullptr;
    int peer = -1;
    std::unique_ptr<CTidemarkDriver> driver;
};

TEST(TidemarkDriver, PeerClosingMidLineKeepsCompleteRecords) {
    TcpRun run;
    ASSERT_TRUE(run.driver->Start());
    ASSERT_TRUE(
        SendAllBytes(run.peer, std::string(kHeader) + "1/2/2024 00:00:00 1 2 3\r\n1/2/2024 00:00:01 4 5"));
    ::close(run.peer);
    run.peer = -1;
    ASSERT_TRUE(run.rec.WaitStopped());
    ASSERT_TRUE(run.driver->WaitDelivered(5000));
    EXPECT_EQ(run.rec.Kinds(), "hd");
    EXPECT_EQ(run.rec.Errors(), std::vector<std::string>{"The connection was closed by the remote end."});
    EXPECT_EQ(run.rec.Stopped(), 1);
}

TEST(TidemarkDriver, EarlierConnectFailureDoesNotEndTheLink) {
    // The first address refused, a later one accepted: the refusal stays in the device's error
    // record, yet a skipped line or a held record later on must not end the link with it.
    setenv("TZ", "UTC", 1);
    tzset();
    LoopbackListener listener;
    RefusingPort refusing;
    auto device = std::make_unique<CTcpDevice>(TcpOptions("127.0.0.1", listener.Port()));
    sockaddr_in refused{};
    refused.sin_family = AF_INET;
    refused.sin_port = htons(static_cast<std::uint16_t>(refusing.Port()));
    ASSERT_EQ(::inet_pton(AF_INET, "127.0.0.1", &refused.sin_addr), 1);
    ASSERT_TRUE(device->CreateSocket());
    // The refused connect leaves a failed error record in the device before Open connects to the
    // listener.
    ASSERT_FALSE(device->ConnectTo(refused));
    ASSERT_TRUE(device->GetError().failed);
    platform::ErrorRecord out;
    ASSERT_TRUE(device->Open(out)) << out.message;
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    Recorder rec;
    CTidemarkDriver driver(&rec, std::move(device), CTidemarkDriver::kLoggerMode);
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(SendAllBytes(peer, std::string(kHeader) + "1/2/2024 00:00:00 1 2 3\r\n"
                                                          "not a record\r\n"
                                                          "1/9/2024 00:00:01 4 5 6\r\n"  // a clock jump: held
                                                          "1/2/2024 00:00:02 7 8 9\r\n"
                                                          "1/2/2024 00:00:03 1 2 3\r\n"));
    ::close(peer);
    ASSERT_TRUE(rec.WaitStopped());
    ASSERT_TRUE(driver.WaitDelivered(5000));
    // The junk line gives nothing and the held jump record is still delivered, so four data events
    // follow the header; the only error is the peer's close.
    EXPECT_EQ(rec.Kinds(), "hdddd");
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{"The connection was closed by the remote end."});
}

TEST(TidemarkDriver, SilentPeerTimesOut) {
    TcpRun run;
    // No data within 300 ms ends the link with the receive time-out text as its single error.
    run.tcp->SetReceiveTimeout(300);
    ASSERT_TRUE(run.driver->Start());
    ASSERT_TRUE(run.rec.WaitStopped());
    EXPECT_EQ(run.rec.Errors(), std::vector<std::string>{"A timeout occurred waiting to receive data."});
}

TEST(TidemarkDriver, StopReturnsPromptlyWhileThePeerIsSilent) {
    TcpRun run;
    ASSERT_TRUE(run.driver->Start());
    ASSERT_TRUE(SendAllBytes(run.peer, std::string(kHeader) + "1/2/2024 00:00:00 1 2 3\r\n#  Stravik"));
    // The record is through: the driver now waits for the rest of the line.
    ASSERT_TRUE(test_support::WaitUntil([&] { return run.rec.Kinds() == "hd"; })) << run.rec.Kinds();
    const auto t0 = Clock::now();
    // The unfinished line keeps the driver inside Read; Stop must cancel it within 3 s, report 0
    // with no error, and leave the device closed.
    run.driver->Stop();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(run.rec.Stopped(), 0);
    EXPECT_TRUE(run.rec.Errors().empty());
    EXPECT_EQ(run.tcp->GetState(), CDevice::kClosed);
}

TEST(TidemarkDriver, PendingOutputIsWritten) {
    TcpRun run;
    // Output queued before Start is written to the peer once the driver starts.
    run.driver->AddPendingOutput("GC 3/5/2024 note\r\n");
    ASSERT_TRUE(run.driver->Start());
    EXPECT_EQ(ReceiveUntil(run.peer, "\n"), "GC 3/5/2024 note\r\n");
}

TEST(TidemarkDriver, RelayLogin) {
    struct Case {
        const char* answer;
        bool ok;
        const char* error;
    } cases[] = {
        {"ok\r\n", true, ""},
        {"err401 x\r\n", false, "Password is incorrect"},
        {"err403\n", false,
         "Stravik is not connected to the cloud. Please use Stravik Utilities to configure the cloud IP "
         "on the Stravik"},
        {"err500 Relay busy\r\n", false, "Relay busy"},
        {"", false, "The connection was closed by the remote end."}};
    // The driver sends box:companyId/boxName,password:password ending in one line feed; ok lets
    // the logger stream follow, err401 and err403 map to fixed texts, another error code passes on
    // the text after it, and a close gives the remote-close text, each failure with code 0.
    for (const auto& c : cases) {
        TcpOptions o;
        o.companyId = 12;
        o.boxName = "SN-2041";
        o.password = "secret";
        o.relay = true;
        TcpRun run(CTidemarkDriver::kRelayMode, o);
        std::thread relay([&] {
            EXPECT_EQ(ReceiveUntil(run.peer, "\n"), "box:12/SN-2041,password:secret\n");
            SendAllBytes(run.peer, std::string(c.answer) +
                                       (c.ok ? std::string(kHeader) + "1/2/2024 00:00:00 1\n" : ""));
            // An empty answer stands for a close: the thread closes the socket and sets peer to -1
            // so TcpRun does not close it again.
            if (!*c.answer) {
                ::close(run.peer);
                run.peer = -1;
            }
        });
        const bool started = run.driver->Start();
        relay.join();
        EXPECT_EQ(started, c.ok) << c.answer;
        if (c.ok) {
            // The stream that follows the answer is the logger's own.
            test_support::WaitUntil([&] { return run.rec.Kinds() == "hd"; });
            EXPECT_EQ(run.rec.Kinds(), "hd");
        } else {
            EXPECT_TRUE(run.driver->GetError().failed);
            EXPECT_EQ(run.driver->GetError().code, 0);
            EXPECT_EQ(run.driver->GetError().message, c.error) << c.answer;
        }
    }
}

// A relay or data server that drips its login answer a byte at a time, never ending the line,
// passes every per-read time-out; the login as a whole still ends at its deadline.
TEST(TidemarkDriver, DrippingLoginAnswerEndsAtTheLoginDeadline) {
    struct Case {
        int mode;
        const char* says;
    } cases[] = {
        {CTidemarkDriver::kRelayMode, "The relay did not finish the login within 1 s"},
        {CTidemarkDriver::kRemoteViewerMode, "The remote Helmscope did not finish the login within 1 s"}};
    for (const Case& c : cases) {
        TcpOptions o;
        o.companyId = 12;
        o.boxName = "SN-2041";
        o.password = "secret";
        o.relay = c.mode == CTidemarkDriver::kRelayMode;
        TcpRun run(c.mode, o);
        // Each dripped byte arrives within the 500 ms receive time-out, so only the 800 ms login
        // deadline can end the login; the message states it as 1 s.
        run.tcp->SetReceiveTimeout(500);
        run.driver->SetLoginDeadlineMs(800);
        std::atomic<bool> done{false};
        std::thread peer([&] {
            ReceiveUntil(run.peer, "\n");
            // Far longer than the deadline: without one, the login would wait for all of it.
            for (int i = 0; i < 600 && !done; ++i) {
                if (!SendAllBytes(run.peer, "x")) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        const bool started = run.driver->Start();
        // done stops the dripping at once instead of after the full 600 × 50 ms = 30 s.
        done = true;
        peer.join();
        EXPECT_FALSE(started);
        EXPECT_EQ(run.driver->GetError().message, c.says);
    }
}

// Lines that give nothing are counted; a data line longer than the buffer is dropped whole
// instead of giving a record whose last value is cut anywhere.
TEST(TidemarkDriver, LinesThatGiveNothingAreCounted) {
    // 1100 digits make this line longer than the read buffer, so it is dropped whole and counted
    // as overlong; two other lines are counted as skipped.
    const std::string longLine = "1/2/2024 00:00:01 " + std::string(1100, '7') + " 5\r\n";
    FileRun run(std::string(kHeader) + "1/2/2024 00:00:00 1 2 3\r\n" + "not a record\r\n" + "\r\n" +
                longLine + "1/2/2024 00:00:02 4 5 6\r\n");
    EXPECT_EQ(run.rec.Kinds(), "hdd");
    EXPECT_EQ(run.driver->SkippedLines(), 2u);
    EXPECT_EQ(run.driver->OverLongLines(), 1u);
    // A line of exactly the longest length still gives its record.
    const std::string longest = "1/2/2024 00:00:03 " + std::string(1023 - 20, '1') + " 2";
    ASSERT_EQ(longest.size(), 1023u);
    FileRun exact(std::string(kHeader) + longest + "\r\n");
    EXPECT_EQ(exact.rec.Kinds(), "hd");
    EXPECT_EQ(exact.driver->SkippedLines(), 0u);
}

TEST(TidemarkDriver, PacedFileKeepsOrderAndStopsAtOnce) {
    setenv("TZ", "UTC", 1);
    tzset();
    TempDir dir;
    std::string input = kHeader;
    for (int i = 0; i < 50; ++i) input += "1/2/2024 00:00:" + std::to_string(i % 60) + " 1\n";
    WriteFileBytes(dir.File("paced.txt"), input);
    Recorder rec;
    auto device = std::make_unique<CFileDevice>(FileOptions(dir.File("paced.txt"), 120));  // 500 ms a record
    platform::ErrorRecord out;
    ASSERT_TRUE(device->Open(out));
    CTidemarkDriver driver(&rec, std::move(device), CTidemarkDriver::kLoggerMode);
    ASSERT_TRUE(driver.Start());
    // The header is through: the driver is now pacing the records.
    ASSERT_TRUE(test_support::WaitUntil([&] { return !rec.Kinds().empty(); }));
    const auto t0 = Clock::now();
    driver.Stop();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
    const std::string kinds = rec.Kinds();
    // 50 records at 500 ms each would need 25 s, so fewer than 50 events show Stop cut the file
    // short, returned within 3 s and reported 0.
    EXPECT_LT(kinds.size(), 50u);  // paced: the file was far from done
    EXPECT_EQ(kinds.substr(0, 1), "h");
    EXPECT_EQ(rec.Stopped(), 0);
}

}  // namespace

// A remote viewer always says whether it has a password, so a data server that asks for one
// answers at once; each refusal becomes a message that says what to do.
TEST(TidemarkDriver, ViewerLoginTellsWhatTheDataServerAnswered) {
    struct Case {
        const char* password;
        const char* answer;  // nullptr: the server says nothing (no password, no job yet)
        bool ok;
        const char* says;
    } cases[] = {
        {"", "err401 password required\r\n", false,
         "The remote Helmscope asks for the password of its data server; none was given"},
        {"pw", "err401 wrong password\r\n", false,
         "The remote Helmscope refused the password: it is not the password of its data server"},
        {"pw", "err429 too many failed logins, try again later\r\n", false, "too many wrong passwords"},
        {"", "err503 too many viewers\r\n", false, "as many viewers as it allows"},
        {"pw", "ok\r\n", true, ""},
        {"", kHeader, true, ""},
        {"", nullptr, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.password) + " " + (c.answer ? c.answer : "(silence)"));
        TcpOptions o;
        o.password = c.password;
        TcpRun run(CTidemarkDriver::kRemoteViewerMode, o);
        std::thread server([&] {
            // The viewer sends its password, empty or not, after "password:" and ending in CR LF,
            // before reading any answer.
            EXPECT_EQ(ReceiveUntil(run.peer, "\n"), "password:" + std::string(c.password) + "\r\n");
            if (c.answer) SendAllBytes(run.peer, c.answer);
        });
        const bool started = run.driver->Start();
        server.join();
        EXPECT_EQ(started, c.ok);
        if (!c.ok) {
            // Only the fragment of each message that tells the user what to do is checked.
            EXPECT_NE(run.driver->GetError().message.find(c.says), std::string::npos)
                << run.driver->GetError().message;
            continue;
        }
        // Whatever the server sends from now on is the job.
        if (!c.answer || std::string(c.answer) == "ok\r\n") SendAllBytes(run.peer, kHeader);
        SendAllBytes(run.peer, "1/2/2024 00:00:00 1 2 3\r\n");
        test_support::WaitUntil([&] { return run.rec.Kinds() == "hd"; });
        EXPECT_EQ(run.rec.Kinds(), "hd");
    }
}
