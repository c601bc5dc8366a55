// An overlay load into a sink that takes batches (read in place, stored on a second thread)
// gives what a sink that takes one record at a time is given, and the storing thread's queue
// holds the reading back instead of growing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "document/OverlayLoader.h"
#include "document/OverlayReader.h"
#include "document/OverlayStoreRelay.h"
#include "link/LineReader.h"
#include "platform/Event.h"
#include "support/TempDir.h"

namespace {

// What a sink was given, in order: a header as its names, a record whole.
struct Event {
    std::string header;
    Data record;
    friend bool operator==(const Event&, const Event&) = default;
};

struct OneAtATime : IOverlaySink {
    std::vector<Event> events;
    void OnOverlayHeader(const JobHeader& h) override {
        std::string names = std::to_string(h.varCount);
        for (int i = 0; i < h.varCount; ++i) names += " " + h.names[static_cast<std::size_t>(i)].str();
        events.push_back({names, {}});
    }
    void OnOverlayRecord(const Data& r) override { events.push_back({{}, r}); }
};

struct Batching : OneAtATime {
    explicit Batching(std::size_t batch) : batch_(batch) {}
    std::size_t OverlayBatch() const override { return batch_; }
    void OnOverlayRecords(const Data* records, std::size_t count) override {
        EXPECT_LE(count, batch_);
        for (std::size_t i = 0; i < count; ++i) events.push_back({{}, records[i]});
    }
    std::size_t batch_;
};

// Sections of data lines with each kind of line end, with values counts that go up and down,
// between comment, garbage and header lines; long enough that lines straddle the line reader's
// ring and its reads many times over.
std::string MixedFile(const std::string& tail) {
    std::string s = "# Stravik Job Data\r\n# UnitList psi bpm bbl\r\n# Pressure Rate Volume\r\n";
    const char* ends[] = {"\n", "\r\n", "\r"};
    int t = 0;
    for (int section = 0; section < 12; ++section) {
        const std::string end = ends[section % 3];
        for (int i = 0; i < 2500; ++i, ++t) {
            std::string line = std::to_string(t);
            const int values = (i * 7 + section) % 34 == 33 ? 32 : (i + section) % 5;
            for (int k = 0; k < values; ++k)
                line += (k % 2 ? "," : " ") + std::to_string((t * 31 + k) % 9973) + ".25";
            s += line + end;
            if (i == 1200) s += "## a note" + end + "garbage" + end;
        }
        if (section == 5) s += "# Stravik Job Data\n# UnitList a b\n# A B\n";
        if (section == 8) s += std::to_string(t++) + " " + std::string(1500, '7') + "\n";  // too long
    }
    return s + tail;
}

class OverlayBatchedLoad : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        date_.mday = 14;
        date_.mon = 2;
        date_.year = 124;
    }
    COverlayLoader::Result Run(const std::string& path, IOverlaySink& sink, bool onWorker) {
        COverlayLoader loader;
        platform::ErrorRecord error;
        EXPECT_TRUE(loader.Open(path, error)) << error.message;
        if (!onWorker) return loader.Run(sink, OverlayFormat::Native(), date_);
        COverlayLoader::Result result;
        EXPECT_TRUE(loader.Start(sink, OverlayFormat::Native(), date_, {},
                                 [&](const COverlayLoader::Result& r) { result = r; }));
        EXPECT_TRUE(loader.Wait(60000));
        return result;
    }
    TempDir dir_;
    BrokenDownTime date_;
};

TEST_F(OverlayBatchedLoad, GivesWhatOneAtATimeGives) {
    const struct {
        const char* name;
        std::string tail;
    } files[] = {
        {"whole", "99999 1 2 3"},                     // the last line has no line end
        {"broken", "99999 1 2\n99999 1e999\n5 5\n"},  // a line that cannot be read ends the load
        {"cr", "99999 4\r"},
    };
    for (const auto& f : files) {
        const std::string path = dir_.File(std::string(f.name) + ".txt");
        WriteFileBytes(path, MixedFile(f.tail));
        OneAtATime alone;
        const auto expected = Run(path, alone, false);
        ASSERT_GT(alone.events.size(), 30000u) << f.name;
        ASSERT_NE(expected.problems.find("longer than"), std::string::npos) << expected.problems;
        for (const std::size_t batch : {std::size_t{7}, std::size_t{256}}) {
            for (const bool onWorker : {false, true}) {
                Batching batched(batch);
                const auto got = Run(path, batched, onWorker);
                EXPECT_EQ(got.records, expected.records) << f.name << " " << batch;
                EXPECT_EQ(got.endedEarly, expected.endedEarly) << f.name;
                EXPECT_EQ(got.problems, expected.problems) << f.name << " " << batch;
                ASSERT_EQ(batched.events.size(), alone.events.size()) << f.name << " " << batch;
                for (std::size_t i = 0; i < alone.events.size(); ++i)
                    ASSERT_TRUE(batched.events[i] == alone.events[i])
                        << f.name << " batch " << batch << " event " << i << " header '"
                        << alone.events[i].header << "' time " << alone.events[i].record.time;
            }
        }
    }
}

// A sink that stops taking records holds the reading back after a bounded number of batches:
// the queue between the reading and the storing thread does not take the whole file.
TEST_F(OverlayBatchedLoad, AStoreThatFallsBehindHoldsTheReadingBack) {
    constexpr int kLines = 200000;
    std::string bytes = "# Stravik Job Data\n# P\n";
    for (int i = 0; i < kLines; ++i) bytes += std::to_string(i) + " " + std::to_string(i % 97) + "\n";
    const std::string path = dir_.File("long.txt");
    WriteFileBytes(path, bytes);

    struct Held : Batching {
        Held() : Batching(256) {}
        platform::Event first{platform::Event::ResetMode::Manual};
        platform::Event go{platform::Event::ResetMode::Manual};
        void OnOverlayRecords(const Data* records, std::size_t count) override {
            first.Set();
            go.Wait(30000);
            Batching::OnOverlayRecords(records, count);
        }
    } sink;
    COverlayLoader loader;
    platform::ErrorRecord error;
    ASSERT_TRUE(loader.Open(path, error));
    std::atomic<std::uint64_t> consumed{0};
    ASSERT_TRUE(loader.Start(sink, OverlayFormat::Native(), date_,
                             [&](std::uint64_t c, std::uint64_t) { consumed = c; }));
    ASSERT_TRUE(sink.first.Wait(30000));
    // A while for the reader to run as far ahead as it can; the check is that it stops at the bound.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The queue's batches, the batch in the storing thread's hands and the one being read, and
    // the line reader's ring: lines are at most 12 bytes.
    const std::uint64_t bound = (COverlayStoreRelay::kQueued + 3) * COverlayStoreRelay::kMinBatch * 12 +
                                static_cast<std::uint64_t>(LineReader::kSize);
    EXPECT_LT(consumed.load(), bound);
    EXPECT_LT(bound, bytes.size() / 2);  // the test can tell
    sink.go.Set();
    ASSERT_TRUE(loader.Wait(60000));
    ASSERT_EQ(sink.events.size(), static_cast<std::size_t>(kLines) + 1);
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(sink.events[static_cast<std::size_t>(i) + 1].record.values[0], i % 97) << i;
}

}  // namespace
