// Reading the data set through its block envelopes gives the decimator exactly what reading it
// record by record gives: the same points, bit for bit, and the same place to go on from.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "advgraph/Decimate.h"
#include "advgraph/EnvelopeRead.h"
#include "chart/SeriesBunch.h"
#include "platform/Event.h"

using advgraph::CBucketDecimator;
using advgraph::ReadState;

namespace {

// Record i is stamped kT0 + i seconds, so the ranges below are written as offsets from kT0.
constexpr std::int64_t kT0 = 1'700'000'000;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Record i of a job: column 0 smooth with spikes, 1 whole numbers (many equal extremes, +0 and -0),
// 2 noisy, 3 a step that stays flat for long stretches.
Data Record(std::size_t i, std::mt19937& random) {
    // The distribution draws from the generator passed in. Each job reseeds that generator with 7,
    // so a job's records are the same on every run.
    std::uniform_real_distribution<double> noise(-1, 1);
    Data d;
    d.time = kT0 + static_cast<std::int64_t>(i);
    d.count = 4;
    const double t = static_cast<double>(i);
    // A +400 spike falls on every 1013th record (record 0 included), and a -300 dip falls where i
    // % 777 == 5, for example at record 5.
    d.values[0] = 50 + 30 * std::sin(t * 0.003) + (i % 1013 == 0 ? 400 : 0) - (i % 777 == 5 ? 300 : 0);
    d.values[1] = std::round(3 * std::sin(t * 0.05));
    // Odd records that round to zero are set to -0. This gives the bit-for-bit check both signs of
    // zero.
    if (d.values[1] == 0 && i % 2 == 1) d.values[1] = -0.0;
    d.values[2] = 10 * noise(random);
    // The step is 0 for records 0..699, 1 for 700..1399 and 2 for 1400..2099, then returns to 0.
    d.values[3] = static_cast<double>((i / 700) % 3);
    return d;
}

struct Job {
    const char* what;
    std::size_t records;
    // Changes record i (after it is made) before it is appended.
    std::function<void(std::size_t, Data&)> edit;
};

void NoEdit(std::size_t, Data&) {}

struct Range {
    const char* what;
    double from, to;
    int buckets;
};

// meanwhile: how often the reading in two called back while its other thread read.
void ExpectSameReading(const Graph::CSeriesBunch& bunch, const Range& range, std::size_t begin,
                       bool knownOrdered, const std::string& what, int& meanwhile) {
    const std::vector<int> columns{0, 1, 2, 3};
    const double width = CBucketDecimator::BucketWidth(range.from, range.to, range.buckets);
    CBucketDecimator byRecord(range.from, range.to, width, columns);
    CBucketDecimator byBlock(range.from, range.to, width, columns);
    // Both readers get the time of the record just before begin, or -inf when they start at record
    // 0. They therefore continue from the same point.
    const double lastTime = begin > 0 ? static_cast<double>(bunch.RecordAt(begin - 1)->time) : -kInf;
    // The record-by-record reading is the reference; the block reading must return an equal
    // ReadState.
    const ReadState expected = advgraph::ReadEachRecord(byRecord, bunch, begin, knownOrdered, true, lastTime);
    const ReadState got = advgraph::ReadRecords(byBlock, bunch, begin, knownOrdered, true, lastTime);
    EXPECT_EQ(got, expected) << what;
    // On two threads in parts, wherever a range holds more than a few records.
    CBucketDecimator inTwo(range.from, range.to, width, columns);
    meanwhile = 0;
    // The threshold is 40 and the callback counts how often it ran. The check below allows at most
    // one call per reading.
    const ReadState gotInTwo = advgraph::ReadRecordsInTwo(inTwo, bunch, begin, knownOrdered, true, lastTime,
                                                          40, [&] { ++meanwhile; });
    EXPECT_EQ(gotInTwo, expected) << what << ", in two";
    EXPECT_LE(meanwhile, 1) << what;
    const auto want = byRecord.Finish();
    // Both the block reading and the two-thread reading are compared point by point with the
    // reference.
    for (const auto& [how, have] : {std::pair{"", byBlock.Finish()}, std::pair{", in two", inTwo.Finish()}}) {
        ASSERT_EQ(have.size(), want.size());
        for (std::size_t c = 0; c < want.size(); ++c) {
            ASSERT_EQ(have[c].size(), want[c].size()) << what << how << ", column " << columns[c];
            for (std::size_t p = 0; p < want[c].size(); ++p) {
                // Bit for bit: -0 and +0 are told apart.
                EXPECT_EQ(std::signbit(have[c][p].y), std::signbit(want[c][p].y))
                    << what << how << ", point " << p;
                // The signbit check comes first because operator== treats -0 and +0 as equal.
                ASSERT_EQ(have[c][p], want[c][p])
                    << what << how << ", column " << columns[c] << ", point " << p;
            }
        }
    }
}

}  // namespace

TEST(EnvelopeRead, GivesThePointsOfTheRecordByRecordReading) {
    const Job jobs[] = {
        {"a day's stretch in time order, not a multiple of any block", 20'000 + 7, NoEdit},
        {"values that are not finite", 20'000 + 7,
         [](std::size_t i, Data& d) {
             if (i % 5003 == 17) d.values[0] = kNaN;         // alone in its block
             if (i >= 3000 && i < 4500) d.values[2] = kNaN;  // whole blocks of every size
             if (i % 999 == 3) d.values[1] = kInf;
             if (i % 2048 == 1024) d.values[3] = -kInf;  // first record of a 1,024 block
         }},
        {"records out of time order", 20'000 + 7,
         [](std::size_t i, Data& d) {
             // Every 3001st record, starting at 40, is moved 700 s back.
             if (i % 3001 == 40) d.time -= 700;  // back across several buckets
             if (i % 1500 == 3) d.time += 5000;  // ahead
             // These 64 records have reversed times: record 8192 gets kT0 + 8255 and record 8255
             // gets kT0 + 8192.
             if (i >= 8192 && i < 8192 + 64) d.time = kT0 + 8192 + 63 - static_cast<std::int64_t>(i - 8192);
         }},
        {"records without every column", 20'000 + 7,
         [](std::size_t i, Data& d) {
             if (i % 4100 == 9) d.count = 2;
             // A whole run of 1024 records carries only 3 values.
             if (i >= 12'288 && i < 12'288 + 1024) d.count = 3;
         }},
        {"a short job", 37, NoEdit},
    };
    const Range ranges[] = {
        {"the whole job over 1,000 buckets", kT0, kT0 + 20'007, 1000},
        {"a day over 900 buckets (the job fills a quarter)", kT0, kT0 + 86'400, 900},
        {"wide buckets over several large blocks", kT0 - 100, kT0 + 25'000, 7},
        {"buckets narrower than the smallest block", kT0 + 5000, kT0 + 6000, 400},
        {"a range inside the job", kT0 + 3333, kT0 + 11'111, 333},
        {"a range after the job", kT0 + 50'000, kT0 + 60'000, 100},
    };
    for (const Job& job : jobs) {
        platform::Event stop(platform::Event::ResetMode::Manual, false);
        Graph::CSeriesBunch bunch(stop);
        std::mt19937 random(7);
        for (std::size_t i = 0; i < job.records; ++i) {
            Data d = Record(i, random);
            job.edit(i, d);
            // A negative return from AppendRecord counts as failure.
            ASSERT_GE(bunch.AppendRecord(d), 0);
        }
        // One reader scope is held for every reading of this job.
        Graph::CReaderScope scope(bunch.Gate());
        ASSERT_TRUE(scope.Inside());
        for (const Range& range : ranges) {
            for (const std::size_t begin : {std::size_t{0}, std::size_t{1}, std::size_t{16},
                                            std::size_t{4099}, job.records - 1, job.records}) {
                // For the 37-record job this skips begin 4099.
                if (begin > job.records) continue;
                for (const bool knownOrdered : {false, true}) {
                    // A reading is only marked known ordered when the bunch itself reports
                    // XOrdered.
                    if (knownOrdered && !bunch.XOrdered()) continue;  // the data set would not say so
                    int meanwhile = 0;
                    ExpectSameReading(bunch, range, begin, knownOrdered,
                                      std::string(job.what) + ", " + range.what + ", from record " +
                                          std::to_string(begin) + (knownOrdered ? ", known ordered" : ""),
                                      meanwhile);
                    // A whole job in time order is read in two.
                    if (&job == &jobs[0] && &range == &ranges[0] && begin == 0 && knownOrdered) {
                        EXPECT_EQ(meanwhile, 1);
                    }
                }
            }
        }
    }
}

TEST(EnvelopeRead, TheDataSetSaysWhetherTimesWentBackAndTheFewestValues) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::int64_t, int>> records;  // time, count
        bool depthMode;
        bool timeOrdered;
        int fewest;
    };
    const Case cases[] = {
        {"none", {}, false, true, std::numeric_limits<int>::max()},
        {"in order, equal times", {{10, 4}, {10, 4}, {11, 4}}, false, true, 4},
        {"a time going back", {{10, 4}, {12, 4}, {11, 4}, {13, 4}}, false, false, 4},
        {"a time going back in depth mode", {{10, 4}, {9, 4}}, true, false, 4},
        {"a short record", {{10, 4}, {11, 2}, {12, 4}}, true, true, 2},
    };
    for (const Case& c : cases) {
        platform::Event stop(platform::Event::ResetMode::Manual, false);
        Graph::CSeriesBunch bunch(stop);
        // Column 1 becomes the X column. TimeOrdered still follows the time field: the depth-mode
        // case with times 10 then 9 expects false.
        if (c.depthMode) bunch.SetXColumn(1);
        for (const auto& [time, count] : c.records) {
            Data d;
            d.time = time;
            d.count = count;
            d.values[0] = static_cast<double>(1000 - time);  // depth falls as time rises
            ASSERT_GE(bunch.AppendRecord(d), 0);
        }
        EXPECT_EQ(bunch.TimeOrdered(), c.timeOrdered) << c.what;
        EXPECT_EQ(bunch.FewestValues(), c.fewest) << c.what;
        // Clear must return both flags to their empty-state values.
        ASSERT_TRUE(bunch.Clear());
        EXPECT_TRUE(bunch.TimeOrdered()) << c.what << ", emptied";
        EXPECT_EQ(bunch.FewestValues(), std::numeric_limits<int>::max()) << c.what << ", emptied";
    }
}
