// An overlay file loaded into a data set in batches gives the records a one-at-a-time sink gets,
// in file order, with each header arriving after exactly the records before it, while a painter
// reads the data set throughout; also when the headers narrow and widen the data set.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "chart/BunchGate.h"
#include "chart/OverlayBunchSink.h"
#include "chart/SeriesBunch.h"
#include "document/OverlayLoader.h"
#include "support/TempDir.h"

namespace Graph {
namespace {

struct OneByOne : IOverlaySink {
    std::vector<std::size_t> recordsAtHeader;
    std::vector<Data> records;
    void OnOverlayHeader(const JobHeader&) override { recordsAtHeader.push_back(records.size()); }
    void OnOverlayRecord(const Data& r) override { records.push_back(r); }
};

struct Batched : COverlayBunchSink {
    explicit Batched(CSeriesBunch* b) : COverlayBunchSink(b), bunch(b) {}
    void OnOverlayHeader(const JobHeader&) override { recordsAtHeader.push_back(bunch->Count()); }
    CSeriesBunch* bunch;
    std::vector<std::size_t> recordsAtHeader;
};

COverlayLoader::Result Load(const std::string& path, IOverlaySink& sink) {
    BrokenDownTime date;
    date.mday = 14;
    date.mon = 2;
    date.year = 124;
    COverlayLoader loader;
    platform::ErrorRecord error;
    EXPECT_TRUE(loader.Open(path, error)) << error.message;
    COverlayLoader::Result result;
    EXPECT_TRUE(loader.Start(sink, OverlayFormat::Native(), date, {},
                             [&](const COverlayLoader::Result& r) { result = r; }));
    EXPECT_TRUE(loader.Wait(60000));
    return result;
}

// Loads the file into `sink` while a painter enters the data set's gate again and again and checks
// each of the n records it finds there with seen(i); true when every check held.
template <class Seen>
bool LoadUnderAPainter(const std::string& path, IOverlaySink& sink, CSeriesBunch& bunch, Seen seen,
                       COverlayLoader::Result* result = nullptr) {
    std::atomic<bool> done{false};
    std::atomic<bool> painterOk{true};
    std::thread painter([&] {
        while (!done.load()) {
            CReaderScope reader(bunch.Gate());
            if (!reader.Inside()) return;
            const std::size_t n = bunch.Count();
            for (std::size_t i = 0; i < n; ++i)
                if (!seen(i)) painterOk = false;
        }
    });
    const COverlayLoader::Result r = Load(path, sink);
    done = true;
    painter.join();
    if (result) *result = r;
    return painterOk.load();
}

TEST(OverlayBunchSink, BatchesKeepEveryRecordInFileOrderUnderAPainter) {
    setenv("TZ", "UTC", 1);
    tzset();
    // Header blocks between runs of records of every length around the batch size, comment lines
    // and every line end; the time runs on, so order shows in the data set.
    const std::size_t runs[] = {1,
                                COverlayBunchSink::kBatch - 1,
                                COverlayBunchSink::kBatch,
                                COverlayBunchSink::kBatch + 1,
                                3 * COverlayBunchSink::kBatch + 17,
                                0,
                                5};
    const char* ends[] = {"\n", "\r\n", "\r"};
    std::string bytes;
    int t = 0;
    for (std::size_t run : runs) {
        bytes += "# Stravik Job Data\r\n# UnitList psi bpm\r\n# Pressure Rate\r\n";
        for (std::size_t i = 0; i < run; ++i, ++t) {
            bytes += std::to_string(t) + " " + std::to_string(t * 0.25) + " " + std::to_string(t % 7) +
                     ends[static_cast<std::size_t>(t) % 3];
            if (t % 100 == 50) bytes += "## a comment\n";
        }
    }
    TempDir dir;
    const std::string path = dir.File("overlay.txt");
    WriteFileBytes(path, bytes);

    OneByOne expected;
    const COverlayLoader::Result plain = Load(path, expected);
    ASSERT_EQ(plain.records, static_cast<std::uint64_t>(t));

    CSeriesBunch bunch;
    bunch.SetRawTimes(true);
    Batched sink(&bunch);
    // Every record the painter sees is complete and in order.
    COverlayLoader::Result batched;
    EXPECT_TRUE(LoadUnderAPainter(
        path, sink, bunch,
        [&](std::size_t i) {
            const Data* r = bunch.RecordAt(i);
            return r && r->values[0] == static_cast<double>(i) * 0.25 && r->count == 2;
        },
        &batched));
    EXPECT_EQ(batched.records, plain.records);
    EXPECT_EQ(sink.Refused(), 0u);
    EXPECT_EQ(sink.recordsAtHeader, expected.recordsAtHeader);
    ASSERT_EQ(bunch.Count(), expected.records.size());
    for (std::size_t i = 0; i < expected.records.size(); ++i) {
        const Data* got = bunch.RecordAt(i);
        ASSERT_NE(got, nullptr);
        const Data& want = expected.records[i];
        ASSERT_EQ(got->time, want.time) << "record " << i;
        ASSERT_EQ(got->count, want.count) << "record " << i;
        ASSERT_EQ(got->tm.sec, want.tm.sec) << "record " << i;
        ASSERT_EQ(std::memcmp(got->values.data(), want.values.data(), sizeof want.values), 0)
            << "record " << i;
    }
}

// The chart's way: the header narrows the data set to the overlay's columns, and a later header
// naming more variables widens it; a painter reading throughout sees every row complete.
TEST(OverlayBunchSink, HeadersNarrowAndWidenTheDataSetUnderAPainter) {
    setenv("TZ", "UTC", 1);
    tzset();
    std::string bytes;
    int t = 0;
    for (int variables : {2, 2, 3}) {
        bytes += variables == 2
                     ? "# Stravik Job Data\r\n# UnitList psi bpm\r\n# Pressure Rate\r\n"
                     : "# Stravik Job Data\r\n# UnitList psi bpm bbl\r\n# Pressure Rate Volume\r\n";
        for (int i = 0; i < 3000; ++i, ++t) {
            bytes += std::to_string(t) + " " + std::to_string(t * 0.25) + " " + std::to_string(t % 7);
            bytes += variables == 3 ? " " + std::to_string(t % 11) + "\n" : "\n";
        }
    }
    TempDir dir;
    const std::string path = dir.File("overlay.txt");
    WriteFileBytes(path, bytes);

    OneByOne expected;
    Load(path, expected);
    ASSERT_EQ(expected.records.size(), static_cast<std::size_t>(t));

    CSeriesBunch bunch;
    bunch.SetRawTimes(true);
    COverlayBunchSink sink(&bunch);
    EXPECT_TRUE(LoadUnderAPainter(path, sink, bunch, [&](std::size_t i) {
        const double* v = bunch.Values(i);
        return v && v[0] == static_cast<double>(i) * 0.25 &&
               bunch.Time(i) == bunch.Time(0) + static_cast<std::int64_t>(i);
    }));
    EXPECT_EQ(sink.Refused(), 0u);
    EXPECT_EQ(bunch.Width(), 3);
    ASSERT_EQ(bunch.Count(), expected.records.size());
    for (std::size_t i = 0; i < expected.records.size(); ++i) {
        const Data& want = expected.records[i];
        ASSERT_EQ(bunch.Time(i), want.time) << "record " << i;
        for (int column = 1; column <= 3; ++column)
            ASSERT_EQ(bunch.Value(i, column), want.values[static_cast<std::size_t>(column - 1)])
                << "record " << i << " column " << column;
    }
    EXPECT_EQ(bunch.FirstDate(), expected.records.front().tm);
}

}  // namespace
}  // namespace Graph
