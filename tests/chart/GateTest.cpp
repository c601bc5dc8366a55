// The data set's readers-writer gate: exclusion, yielding, the deferred schedule, the stop event,
// and one writer appending while several readers draw.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "ChartTestUtil.h"
#include "chart/SeriesBunch.h"
#include "support/Poll.h"

using charttest::Record;
using Graph::CBunchGate;
using Graph::CReaderScope;
using Graph::CSeriesBunch;
using Graph::ScheduleItem;

namespace {

using platform::Event;

// Polls a state that another thread is about to reach (there is no event to wait on for "a
// thread is blocked"); generous, so a loaded machine does not fail it.
template <class F>
bool Eventually(F condition) {
    return test_support::WaitUntil(condition, std::chrono::seconds(60));
}

struct Sent {
    std::mutex m;
    std::vector<ScheduleItem> items;
    void Add(const ScheduleItem& i) {
        std::lock_guard lock(m);
        items.push_back(i);
    }
    std::size_t Size() {
        std::lock_guard lock(m);
        return items.size();
    }
};

}  // namespace

TEST(BunchGate, WriterWaitsUntilTheReaderYieldsAndTheReaderSeesItsRecordAfterwards) {
    Event stop(Event::ResetMode::Manual);
    CSeriesBunch bunch(stop);
    CReaderScope reader(bunch.Gate());
    ASSERT_TRUE(reader.Inside());

    std::thread writer([&] { EXPECT_EQ(bunch.AppendRecord(Record(1, {2})), 0); });
    ASSERT_TRUE(Eventually([&] { return !bunch.Idle(); }));  // the writer has claimed the gate
    EXPECT_EQ(bunch.Count(), 0u);                            // ... but waits for the reader
    EXPECT_TRUE(reader.Yield());                             // steps aside until it has left
    EXPECT_EQ(bunch.Count(), 1u);
    EXPECT_EQ(bunch.Readers(), 1);
    writer.join();
}

TEST(BunchGate, WaitingWriterHoldsNewReadersBack) {
    Event stop(Event::ResetMode::Manual);
    CSeriesBunch bunch(stop);
    auto first = std::make_unique<CReaderScope>(bunch.Gate());
    std::thread writer([&] { bunch.AppendRecord(Record(1, {})); });
    ASSERT_TRUE(Eventually([&] { return !bunch.Idle(); }));
    std::atomic<std::size_t> seen{99};
    std::thread late([&] {
        CReaderScope reader(bunch.Gate());
        seen = bunch.Count();
    });
    first.reset();  // the writer goes first, then the late reader
    writer.join();
    late.join();
    EXPECT_EQ(seen.load(), 1u);
}

TEST(BunchGate, ScheduleWaitsForTheLastReaderAndKeepsItsOrder) {
    platform::Event stop(platform::Event::ResetMode::Manual);
    CBunchGate gate(stop);
    Sent sent;
    gate.SetSender([&](const ScheduleItem& i) { sent.Add(i); });

    gate.ScheduleOrSend({nullptr, 1029, 0, 0});  // no reader: sent at once
    EXPECT_EQ(sent.Size(), 1u);

    ASSERT_TRUE(gate.ReaderEnter());
    ASSERT_TRUE(gate.ReaderEnter());
    gate.ScheduleOrSend({nullptr, 1029, 1, 0});
    gate.ScheduleOrSend({nullptr, 1030, 2, 0});
    EXPECT_EQ(gate.ScheduledCount(), 2u);
    gate.ReaderLeave();
    EXPECT_EQ(sent.Size(), 1u);  // one reader is still inside
    gate.ReaderLeave();
    ASSERT_EQ(sent.Size(), 3u);
    EXPECT_EQ(sent.items[1].wParam, 1u);
    EXPECT_EQ(sent.items[2].message, 1030u);
    EXPECT_EQ(gate.ScheduledCount(), 0u);
    EXPECT_TRUE(gate.Idle());
}

TEST(BunchGate, ItemsWaitForASender) {
    platform::Event stop(platform::Event::ResetMode::Manual);
    CBunchGate gate(stop);
    gate.ScheduleOrSend({nullptr, 1029, 0, 0});
    EXPECT_EQ(gate.ScheduledCount(), 1u);
    Sent sent;
    gate.SetSender([&](const ScheduleItem& i) { sent.Add(i); });
    EXPECT_EQ(sent.Size(), 1u);
}

TEST(BunchGate, DeferredClearRunsWhenTheDrawingEnds) {
    CSeriesBunch bunch;
    bunch.AppendRecord(Record(1, {}));
    // The deferred message clears the chart: it enters the data set as a writer from the
    // leaving reader's own call, which must not wait for that reader.
    bunch.Gate().SetSender([&](const ScheduleItem& i) {
        if (i.message == 1029) {
            EXPECT_TRUE(bunch.Clear());
        }
    });
    {
        CReaderScope reader(bunch.Gate());
        bunch.Gate().ScheduleOrSend({nullptr, 1029, 0, 0});
        EXPECT_EQ(bunch.Count(), 1u);  // not while drawing
    }
    EXPECT_EQ(bunch.Count(), 0u);
}

TEST(BunchGate, StopEventEndsTheWaits) {
    Event stop(Event::ResetMode::Manual);
    CSeriesBunch bunch(stop);
    {
        CReaderScope reader(bunch.Gate());
        std::thread writer([&] { EXPECT_EQ(bunch.AppendRecord(Record(1, {})), -1); });
        ASSERT_TRUE(Eventually([&] { return !bunch.Idle(); }));
        stop.Set();
        writer.join();
        EXPECT_EQ(bunch.Count(), 0u);
        EXPECT_TRUE(bunch.Idle());  // the claim was given back
        EXPECT_TRUE(reader.Yield());
    }
    // Without anyone inside, appending goes on after the stop.
    EXPECT_EQ(bunch.AppendRecord(Record(2, {})), 0);

    // A reader that waits for a writer gives up on stop: on entering and in a yield.
    Event stop2(Event::ResetMode::Manual);
    CBunchGate gate(stop2);
    std::atomic<bool> yielded{true};
    Event readerIn(Event::ResetMode::Manual);
    std::thread reader([&] {
        CReaderScope r(gate);
        readerIn.Set();
        ASSERT_TRUE(r.Inside());
        ASSERT_TRUE(Eventually([&] { return !gate.Idle(); }));  // a writer is waiting
        yielded = r.Yield();
    });
    readerIn.Wait();
    Event release(Event::ResetMode::Manual);
    std::atomic<bool> writing{false};
    std::thread writer([&] {
        ASSERT_TRUE(gate.WriterEnter());
        writing = true;
        release.Wait();
        gate.WriterLeave();
    });
    ASSERT_TRUE(Eventually([&] { return writing.load(); }));
    std::thread late([&] {
        CReaderScope r(gate);
        EXPECT_FALSE(r.Inside());
    });
    stop2.Set();
    reader.join();
    late.join();
    EXPECT_FALSE(yielded.load());
    EXPECT_EQ(gate.Readers(), 0);
    release.Set();
    writer.join();
    EXPECT_TRUE(gate.Idle());
}

// One writer appends while several readers draw, yielding between records; a second writer
// binds and unbinds a series meanwhile. Between two yields nothing may change under a reader.
TEST(BunchGate, StressOneWriterSeveralReaders) {
    constexpr int kRecords = 20000;
    constexpr int kReaders = 3;
    CSeriesBunch bunch;
    bunch.SetAverageWindow(4);
    std::atomic<bool> done{false};
    std::atomic<long> yields{0};
    std::atomic<int> failures{0};
    char seriesSlot = 0;
    auto* series = reinterpret_cast<Graph::CSeries*>(&seriesSlot);

    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                CReaderScope reader(bunch.Gate());
                if (!reader.Inside()) return;
                std::size_t next = 0;
                while (next < bunch.Count()) {
                    const std::size_t count = bunch.Count();
                    const int boundSeries = bunch.SeriesCount();
                    const Data* raw = bunch.RecordAt(next);
                    const Data* avg = bunch.RecordAt(next, true);
                    // Record i holds time i and value i; its average over 4 is i - 1.5 from i = 3 on.
                    const double expected = next < 4 ? next / 2.0 : next - 1.5;
                    if (!raw || raw->time != static_cast<std::int64_t>(next) ||
                        std::fabs(avg->values[0] - expected) > 1e-6 || bunch.Count() != count ||
                        bunch.SeriesCount() != boundSeries ||
                        (boundSeries == 1 && bunch.SeriesAt(0) != series))
                        ++failures;
                    ++next;
                    if (!reader.Yield()) return;
                    ++yields;
                }
            }
        });
    }
    std::thread binder([&] {
        while (!done.load()) {
            bunch.AddSeries(series);
            bunch.RemoveSeries(series);
        }
    });
    int appended = 0;
    while (appended < kRecords && bunch.AppendRecord(Record(appended, {double(appended)})) == appended)
        ++appended;
    done = true;
    for (auto& t : readers) t.join();
    binder.join();
    EXPECT_EQ(appended, kRecords);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(yields.load(), 0);
    EXPECT_EQ(bunch.Count(), static_cast<std::size_t>(kRecords));
    EXPECT_EQ(bunch.Readers(), 0);
    EXPECT_TRUE(bunch.Idle());
}
