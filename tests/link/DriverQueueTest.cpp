// The bound of the driver's queue with a consumer that stalls: a file's and a TCP peer's reader
// waits for room and loses nothing; a serial line's never waits, drops its oldest records and says
// how many.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "link/FileDevice.h"
#include "link/SerialDevice.h"
#include "link/TcpDevice.h"
#include "link/TidemarkDriver.h"
#include "platform/ScriptedUiHost.h"
#include "support/LinkPeers.h"
#include "support/Poll.h"
#include "support/TempDir.h"

namespace {

constexpr const char* kHeader =
    "#  Stravik Job Data\n# SerialNumber SN-9\n# Firmware Version: 9.6a\n# FPGA Version: 3.1\n"
    "# JobType Cementing\n# DialVariable Pressure Min 0.00 Max 15000.00\n# PalisorData 0 0 0\n"
    "# VariableList 0 1 2\n# UnitList psi bpm bbl\n# Pressure Rate Volume\n";

std::string Lines(int from, int count) {
    std::string out;
    for (int i = from; i < from + count; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "1/2/2024 %02d:%02d:%02d %d 2 3\r\n", i / 3600 % 24, i / 60 % 60,
                      i % 60, i);
        out += line;
    }
    return out;
}

// A consumer whose first record blocks until Release.
class StallingConsumer : public IDataHandler {
public:
    void OnData(const Data* d) override {
        std::unique_lock l(m_);
        values_.push_back(static_cast<int>(d->values[0]));
        stalled_ = true;
        cv_.notify_all();
        cv_.wait(l, [&] { return released_; });
    }
    void OnHeader(JobHeader*) override { ++headers_; }
    void OnComment(const std::string&) override {}
    void OnStopped(bool) override {
        std::lock_guard l(m_);
        stopped_ = true;
        cv_.notify_all();
    }
    void OnError(const std::string&) override {}
    void OnRecordsDropped(std::uint64_t total) override { dropped_ = total; }

    bool WaitStalled() {
        std::unique_lock l(m_);
        return cv_.wait_for(l, std::chrono::seconds(10), [&] { return stalled_; });
    }
    bool WaitStopped() {
        std::unique_lock l(m_);
        return cv_.wait_for(l, std::chrono::seconds(30), [&] { return stopped_; });
    }
    void Release() {
        std::lock_guard l(m_);
        released_ = true;
        cv_.notify_all();
    }
    std::vector<int> Values() {
        std::lock_guard l(m_);
        return values_;
    }
    std::atomic<int> headers_{0};
    std::atomic<std::uint64_t> dropped_{0};

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<int> values_;
    bool stalled_ = false;
    bool released_ = false;
    bool stopped_ = false;
};

// Waits until the count stops growing for a while; returns it. The quiet spells are the point:
// what is measured is that reading stops, which only a stretch of time without growth can show.
std::uint64_t SettledBytes(const CDevice& device) {
    std::uint64_t last = device.BytesRead();
    for (int quiet = 0; quiet < 4;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::uint64_t now = device.BytesRead();
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
    return last;
}

}  // namespace

TEST(DriverQueue, AFileWaitsForASlowConsumerAndLosesNothing) {
    setenv("TZ", "UTC", 1);
    tzset();
    TempDir dir;
    const int n = static_cast<int>(CTidemarkBaseDriver::kMaxQueued) * 4;
    const std::string bytes = std::string(kHeader) + Lines(0, n);
    WriteFileBytes(dir.File("job.txt"), bytes);
    auto device = std::make_unique<CFileDevice>(FileOptions(dir.File("job.txt"), 1000000));
    platform::ErrorRecord error;
    ASSERT_TRUE(device->Open(error)) << error.message;
    const CDevice* dev = device.get();
    StallingConsumer consumer;
    CTidemarkDriver driver(&consumer, std::move(device), CTidemarkDriver::kLoggerMode);
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(consumer.WaitStalled());
    // While the consumer holds its first record, the reader stops once the queue is full.
    EXPECT_LT(SettledBytes(*dev), bytes.size());
    consumer.Release();
    ASSERT_TRUE(consumer.WaitStopped());
    ASSERT_TRUE(driver.WaitDelivered(10000));
    const std::vector<int> values = consumer.Values();
    ASSERT_EQ(values.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) ASSERT_EQ(values[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(driver.DroppedRecords(), 0u);
    driver.Stop();
}

// A TCP peer is held back by flow control while the reader waits for room: nothing is lost. A
// serial line cannot be held back: its reader never waits, drops the oldest records and counts
// exactly the ones the consumer never got.
TEST(DriverQueue, ATcpPeerIsHeldBackAndASerialLineCountsWhatItDrops) {
    setenv("TZ", "UTC", 1);
    tzset();
    for (const bool serial : {false, true}) {
        SCOPED_TRACE(serial ? "serial line" : "TCP");
        LoopbackListener listener;
        PtyPair pty;
        std::unique_ptr<CDevice> device;
        if (serial)
            device = std::make_unique<CSerialDevice>(SerialOptions(pty.SlavePath(), 115200));
        else
            device = std::make_unique<CTcpDevice>(TcpOptions("127.0.0.1", listener.Port()));
        platform::ErrorRecord error;
        ASSERT_TRUE(device->Open(error)) << error.message;
        const int peer = serial ? pty.Master() : listener.Accept();
        ASSERT_GE(peer, 0);
        StallingConsumer consumer;
        CTidemarkDriver driver(&consumer, std::move(device), CTidemarkDriver::kLoggerMode);
        ASSERT_TRUE(driver.Start());

        const int n = static_cast<int>(CTidemarkBaseDriver::kMaxQueued) * 2;
        const std::string bytes = std::string(kHeader) + Lines(0, n);
        std::thread sender([&] { SendAllBytes(peer, bytes); });
        ASSERT_TRUE(consumer.WaitStalled());
        if (serial) {
            // The reader takes everything the line brings although the consumer is stuck.
            sender.join();
            EXPECT_GT(consumer.dropped_.load(), 0u);
        }
        consumer.Release();
        if (!serial) sender.join();
        if (!serial) ::close(peer);
        // The last record has arrived once the consumer has it.
        test_support::WaitUntil([&] {
            const std::vector<int> values = consumer.Values();
            return !values.empty() && values.back() == n - 1;
        });

        EXPECT_EQ(consumer.headers_.load(), 1);
        const std::vector<int> values = consumer.Values();
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values.size() + driver.DroppedRecords(), static_cast<std::size_t>(n));
        if (!serial) {
            EXPECT_EQ(driver.DroppedRecords(), 0u) << "a TCP peer is held back instead";
        }
        for (std::size_t i = 1; i < values.size(); ++i) ASSERT_LT(values[i - 1], values[i]);
        EXPECT_EQ(values.back(), n - 1);
        driver.Stop();
    }
}

namespace {

// Records what arrives, in order, and the size of each run of records.
class RunConsumer : public IDataHandler {
public:
    void OnData(const Data* d) override { OnDataRun(&d, 1); }
    void OnDataRun(const Data* const* records, std::size_t count) override {
        std::lock_guard l(m_);
        runs_.push_back(count);
        for (std::size_t i = 0; i < count; ++i)
            events_.push_back(std::to_string(static_cast<int>(records[i]->values[0])));
    }
    void OnHeader(JobHeader*) override {
        std::unique_lock l(m_);
        events_.push_back("H");
        // The first header holds the dispatch thread until the reader has filled the queue.
        cv_.wait(l, [&] { return released_; });
    }
    void OnComment(const std::string& text) override {
        std::lock_guard l(m_);
        events_.push_back("C" + text);
    }
    void OnStopped(bool) override {}
    void OnError(const std::string&) override {}
    void Release() {
        std::lock_guard l(m_);
        released_ = true;
        cv_.notify_all();
    }
    std::vector<std::string> Events() {
        std::lock_guard l(m_);
        return events_;
    }
    std::vector<std::size_t> Runs() {
        std::lock_guard l(m_);
        return runs_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
    std::vector<std::size_t> runs_;
    bool released_ = false;
};

}  // namespace

TEST(DriverQueue, RecordsThatQueuedTogetherArriveInBoundedRunsInStreamOrder) {
    setenv("TZ", "UTC", 1);
    tzset();
    TempDir dir;
    const std::string bytes =
        std::string(kHeader) + Lines(0, 3000) + "##note\r\n" + Lines(3000, 700) + kHeader + Lines(3700, 10);
    WriteFileBytes(dir.File("job.txt"), bytes);
    auto device = std::make_unique<CFileDevice>(FileOptions(dir.File("job.txt"), 1000000));
    platform::ErrorRecord error;
    ASSERT_TRUE(device->Open(error)) << error.message;
    const CDevice* dev = device.get();
    RunConsumer consumer;
    CTidemarkDriver driver(&consumer, std::move(device), CTidemarkDriver::kLoggerMode);
    ASSERT_TRUE(driver.Start());
    SettledBytes(*dev);
    consumer.Release();
    ASSERT_TRUE(driver.WaitDelivered(10000));
    test_support::WaitUntil([&] { return consumer.Events().size() >= 3713; });
    driver.Stop();

    std::vector<std::string> expected{"H"};
    for (int i = 0; i < 3000; ++i) expected.push_back(std::to_string(i));
    expected.push_back("Cnote");
    for (int i = 3000; i < 3700; ++i) expected.push_back(std::to_string(i));
    expected.push_back("H");
    for (int i = 3700; i < 3710; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(consumer.Events(), expected);
    const std::vector<std::size_t> runs = consumer.Runs();
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(*std::max_element(runs.begin(), runs.end()), IDataHandler::kMaxRun)
        << "a full queue's records go in runs as long as allowed, and no longer";
}
