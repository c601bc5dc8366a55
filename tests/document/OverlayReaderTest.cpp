// Overlay files of both formats read from real files through the file device and the line reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "document/OverlayLoader.h"
#include "document/OverlayReader.h"
#include "platform/Event.h"
#include "support/DecimalSamples.h"
#include "support/TempDir.h"

namespace {

// Keeps a copy of every header and record the loader gives, in the order of the calls.
struct Collected : IOverlaySink {
    std::vector<JobHeader> headers;
    std::vector<Data> records;
    void OnOverlayHeader(const JobHeader& h) override { headers.push_back(h); }
    void OnOverlayRecord(const Data& r) override { records.push_back(r); }
};

class OverlayReaderTest : public ::testing::Test {
protected:
    // TZ=UTC makes local time UTC so record times match At; date_ is the day each record is placed
    // on, mon counted from 0 and year from 1900.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        date_.mday = 14;
        date_.mon = 2;  // March
        date_.year = 124;
    }
    // Writes the bytes to overlay.txt and runs the loader on this thread, so the sink is filled
    // when Load returns.
    COverlayLoader::Result Load(const std::string& bytes, const OverlayFormat& format, Collected& out) {
        const std::string path = dir_.File("overlay.txt");
        WriteFileBytes(path, bytes);
        COverlayLoader loader;
        platform::ErrorRecord error;
        EXPECT_TRUE(loader.Open(path, error)) << error.message;
        return loader.Run(out, format, date_);
    }
    // Seconds since 1970 of 2024-03-14 at h:m:s (UTC).
    static std::int64_t At(int h, int m, int s) { return 1710374400 + h * 3600 + m * 60 + s; }

    TempDir dir_;
    BrokenDownTime date_;
};

TEST_F(OverlayReaderTest, AsciiHeaderFields) {
    struct Case {
        const char* line;
        std::vector<std::pair<std::string, std::string>> vars;  // name, unit
    } cases[] = {
        {"Time,Pressure (psi),Rate(bpm)", {{"Pressure", "psi"}, {"Rate", "bpm"}}},
        {"Time, Pressure,Rate", {{" Pressure", ""}, {"Rate", ""}}},          // leading blanks stay
        {"Time,A,B,C,D,E,F", {{"A", ""}, {"B", ""}, {"C", ""}, {"D", ""}}},  // fifth on ignored
        {"Time,Pressure (psi),Rate,\r\n", {{"Pressure", "psi"}, {"Rate", ""}}},
        {"Time,AVeryLongVariableNameThatGoesOn (kilopascal)", {{"AVeryLongVariableNameTha", "kilo"}}},
        {"Time,Depth (ft", {{"Depth", "ft"}}},
        {"Time", {}},
        {"", {}},
        {"Time,Druck \xe4u\xdf (bar)", {{"Druck \xc3\xa4u\xc3\x9f", "bar"}}},  // Windows-1252 widened
    };
    for (const Case& c : cases) {
        // The second argument caps the variables at four; the first field, the time, gives none,
        // and each other field is a name with an optional "(unit)", kept even without ")". The
        // cases show names cut to 24 characters, units to 4, and a trailing comma and line end
        // adding nothing.
        const JobHeader h = ParseAsciiOverlayHeader(c.line, 4);
        ASSERT_EQ(h.varCount, static_cast<int>(c.vars.size())) << c.line;
        for (std::size_t i = 0; i < c.vars.size(); ++i) {
            EXPECT_EQ(h.names[i].str(), c.vars[i].first) << c.line;
            EXPECT_EQ(h.units[i].str(), c.vars[i].second) << c.line;
        }
    }
}

// In the cases Ascii(false) reads the time in minutes and Ascii(true) in seconds, so 1.5 gives
// 00:01:30 and 59.9 gives 00:00:59 as only whole seconds are kept; Native reads seconds, blanks,
// tabs and signs, and 90000 s wraps to 01:00 on the same date.
TEST_F(OverlayReaderTest, DataLines) {
    struct Case {
        const char* line;
        OverlayFormat format;
        bool ok;
        std::int64_t time;
        std::vector<double> values;
    } cases[] = {
        {"1.5,1000,2.5", OverlayFormat::Ascii(false), true, At(0, 1, 30), {1000, 2.5}},
        {"90000 1 2", OverlayFormat::Native(), true, At(1, 0, 0), {1, 2}},  // hours wrap, date stays
        {"59.9, 7", OverlayFormat::Ascii(true), true, At(0, 0, 59), {7}},   // truncated seconds
        {"10,1,2,3,4,5,6", OverlayFormat::Ascii(true), true, At(0, 0, 10), {1, 2, 3, 4}},
        {"10\t-1e3 +2", OverlayFormat::Native(), true, At(0, 0, 10), {-1000, 2}},
        {"10", OverlayFormat::Native(), true, At(0, 0, 10), {}},
        {"abc,1", OverlayFormat::Ascii(true), false, 0, {}},
        {"10,1x", OverlayFormat::Ascii(true), false, 0, {}},
        {"10,1e999", OverlayFormat::Ascii(true), false, 0, {}},
        {"10,-inf", OverlayFormat::Ascii(true), false, 0, {}},
        {"-5,1", OverlayFormat::Ascii(true), false, 0, {}},
        {"1e300,1", OverlayFormat::Ascii(true), false, 0, {}},
        {"nan,1", OverlayFormat::Ascii(true), false, 0, {}},
        {"", OverlayFormat::Ascii(true), false, 0, {}},
    };
    for (const Case& c : cases) {
        Data d;
        // Returns an empty string on success and the reason otherwise; a time that is not a
        // number, negative, NaN or too large, a value with trailing text, an overflowing or
        // infinite value and an empty line are each refused.
        const std::string why = ParseOverlayDataLine(c.line, c.format, date_, d);
        EXPECT_EQ(why.empty(), c.ok) << c.line << ": " << why;
        if (!c.ok) continue;
        EXPECT_EQ(d.time, c.time) << c.line;
        // Even the line whose hours wrap keeps the 14th of date_.
        EXPECT_EQ(d.tm.mday, 14);
        ASSERT_EQ(d.count, static_cast<int>(c.values.size())) << c.line;
        for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(d.values[i], c.values[i]) << c.line;
    }
    Data d;
    // A NaN value is accepted, unlike a NaN time, which refuses the line.
    EXPECT_TRUE(ParseOverlayDataLine("10 nan", OverlayFormat::Native(), date_, d).empty());
    EXPECT_TRUE(std::isnan(d.values[0]));  // a gap in the curve, not a reason to stop
}

// Every number a data line holds reads as the correctly rounded double, the same bits as the
// standard library's from_chars: plain decimals of every length around the 15 digits that are
// read in one pass, and the forms beyond it.
TEST_F(OverlayReaderTest, NumbersAreCorrectlyRounded) {
    // Covers signed zeros, leading and trailing zeros, a point with no digit on one side, both
    // exponent letters, the edge of 15 and 16 significant digits, and 9007199254740993, one more
    // than 2^53, which a double cannot hold and so must round.
    std::vector<std::string> tokens = {"0",
                                       "-0",
                                       "0.0",
                                       "-0.0",
                                       "00012.50",
                                       "1.",
                                       ".5",
                                       "-.5",
                                       "1e3",
                                       "1E-3",
                                       "0.1",
                                       "0.3",
                                       "123456789012345",
                                       "1234567890123456",
                                       "12345678901234567890.5",
                                       "9007199254740993",
                                       "0.000000000000001",
                                       "0.0000000000000001",
                                       "4.35",
                                       "-4.35"};
    // Adds 20000 random plain decimals from a fixed seed, so a failure repeats.
    AppendRandomPlainDecimals(tokens, 20240314, 20000);
    // Four tokens go on each line after the time 10, joined by blank or comma in turn, so both
    // separators meet every kind of token.
    for (std::size_t first = 0; first < tokens.size(); first += 4) {
        std::string line = "10";
        std::vector<double> expected;
        for (std::size_t k = first; k < first + 4 && k < tokens.size(); ++k) {
            line += k % 2 ? "," : " ";
            line += tokens[k];
            double v = 0;
            const std::string& t = tokens[k];
            // from_chars gives the reference double for each token.
            std::from_chars(t.data(), t.data() + t.size(), v);
            expected.push_back(v);
        }
        Data d;
        ASSERT_TRUE(ParseOverlayDataLine(line, OverlayFormat::Native(), date_, d).empty()) << line;
        ASSERT_EQ(d.count, static_cast<int>(expected.size())) << line;
        for (std::size_t k = 0; k < expected.size(); ++k)
            EXPECT_EQ(std::memcmp(&d.values[k], &expected[k], sizeof(double)), 0)
                << line << " value " << k << ": " << d.values[k] << " against " << expected[k];
    }
}

// Records read from a file equal the ones a line gives alone: a short line after a long one
// carries none of the long one's values.
TEST_F(OverlayReaderTest, FileRecordsEqualLinesReadAlone) {
    // Value counts go 6, 1, 0, 3, 1; Data is compared whole, so a value kept from a longer earlier
    // line would make the records differ.
    const std::vector<std::string> lines = {"10 1 2 3 4 5 6", "11 7", "12", "13 -1.25 8 9", "14 0.5"};
    std::string bytes = "# Stravik Job Data\r\n# UnitList a b c d e f\r\n# A B C D E F\r\n";
    for (const std::string& l : lines) bytes += l + "\r\n";
    Collected got;
    Load(bytes, OverlayFormat::Native(), got);
    ASSERT_EQ(got.records.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Data alone;
        ASSERT_TRUE(ParseOverlayDataLine(lines[i], OverlayFormat::Native(), date_, alone).empty());
        EXPECT_TRUE(got.records[i] == alone) << lines[i];
    }
}

TEST_F(OverlayReaderTest, AsciiFileReadsAsFarAsSound) {
    Collected got;
    const auto r =
        Load("Time,Pressure (psi),Rate (bpm)\r\n1.5,1000,2.5\r\n\r\n2,1100,2.6\r\n2.5,oops,3\r\n3,1,1\r\n",
             OverlayFormat::Ascii(false), got);
    ASSERT_EQ(got.headers.size(), 1u);
    EXPECT_EQ(got.headers[0].varCount, 2);
    EXPECT_EQ(got.headers[0].names[1].str(), "Rate");
    EXPECT_EQ(got.headers[0].units[1].str(), "bpm");
    ASSERT_EQ(got.records.size(), 2u);
    EXPECT_EQ(got.records[0].time, At(0, 1, 30));
    EXPECT_EQ(got.records[1].time, At(0, 2, 0));
    EXPECT_TRUE(r.endedEarly);
    EXPECT_NE(r.problems.find("line 5: the value \"oops\" is not a number"), std::string::npos) << r.problems;
}

TEST_F(OverlayReaderTest, NativeFileSkipsCommentsAndOtherLines) {
    Collected got;
    const auto r = Load(
        "## planned schedule\n"
        "# Stravik Job Data\n# JobType Cementing\n# UnitList psi bpm\n# Pressure Rate\n"
        "60 100 1\n"
        "garbage line\n"
        "## note\n"
        "120 200 2\n"
        "#\n"  // a block that names no variable: dropped
        "180 300 3\n"
        "x 1 2\n"
        "240 400 4",  // last line without a line end
        OverlayFormat::Native(), got);
    ASSERT_EQ(got.headers.size(), 1u);
    EXPECT_EQ(got.headers[0].varCount, 2);
    EXPECT_EQ(got.headers[0].names[0].str(), "Pressure");
    EXPECT_EQ(got.headers[0].units[1].str(), "bpm");
    std::vector<std::int64_t> times;
    for (const Data& d : got.records) times.push_back(d.time);
    // Times are 60 to 240 s after midnight, and only one header arrived as the empty block was
    // dropped.
    EXPECT_EQ(times, (std::vector<std::int64_t>{At(0, 1, 0), At(0, 2, 0), At(0, 3, 0), At(0, 4, 0)}));
    EXPECT_FALSE(r.endedEarly);
    EXPECT_NE(r.problems.find("line 10: the header block"), std::string::npos) << r.problems;
}

TEST_F(OverlayReaderTest, NativeLineThatCannotBeReadEndsTheLoad) {
    Collected got;
    const auto r = Load("# Stravik\n# P\n1 5\n2 1e999\n3 7\n", OverlayFormat::Native(), got);
    EXPECT_EQ(got.records.size(), 1u);
    EXPECT_TRUE(r.endedEarly);
    EXPECT_NE(r.problems.find("line 4:"), std::string::npos) << r.problems;
}

TEST_F(OverlayReaderTest, OverLongLineIsLeftOut) {
    Collected got;
    const auto r =
        Load("Time,P\n1,1\n2," + std::string(2000, '9') + "\n3,3\n", OverlayFormat::Ascii(true), got);
    ASSERT_EQ(got.records.size(), 2u);
    EXPECT_EQ(got.records[1].values[0], 3);
    EXPECT_NE(r.problems.find("line 3: the line is longer"), std::string::npos) << r.problems;
}

TEST_F(OverlayReaderTest, MissingFileCannotBeOpened) {
    COverlayLoader loader;
    platform::ErrorRecord error;
    // The error carries the system's text for a missing file, and Start on a loader that is not
    // open returns false.
    EXPECT_FALSE(loader.Open(dir_.File("absent.txt"), error));
    EXPECT_FALSE(loader.IsOpen());
    EXPECT_NE(error.message.find("No such file"), std::string::npos) << error.message;
    Collected got;
    EXPECT_FALSE(loader.Start(got, OverlayFormat::Native(), date_));
}

// A FIFO would block the open on the dialog's thread, and a device such as /dev/zero never ends:
// only a regular file (or a link to one) is opened.
TEST_F(OverlayReaderTest, OnlyARegularFileIsOpened) {
    const std::string fifo = dir_.File("fifo.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::mkdir(dir_.File("folder").c_str(), 0755);
    // /dev/zero, a directory and a FIFO are each refused with the same message and leave the
    // loader closed.
    for (const std::string& path : {std::string("/dev/zero"), dir_.File("folder"), fifo}) {
        COverlayLoader loader;
        platform::ErrorRecord error;
        EXPECT_FALSE(loader.Open(path, error)) << path;
        EXPECT_EQ(error.message, "it is not a regular file") << path;
        EXPECT_FALSE(loader.IsOpen()) << path;
    }
    WriteFileBytes(dir_.File("plan.txt"), "Time,P\n1,1\n");
    ASSERT_EQ(::symlink(dir_.File("plan.txt").c_str(), dir_.File("link.txt").c_str()), 0);
    COverlayLoader loader;
    platform::ErrorRecord error;
    ASSERT_TRUE(loader.Open(dir_.File("link.txt"), error)) << error.message;
    // The link is followed: FileSize is the target's 11 bytes, 7 for "Time,P\n" and 4 for "1,1\n".
    EXPECT_EQ(loader.FileSize(), 11u);
    Collected got;
    EXPECT_EQ(loader.Run(got, OverlayFormat::Ascii(true), date_).records, 1u);
}

// The worker stops after the step it is in once cancelled; the sink holds the first record back
// until the cancel is raised, so the file is surely not read through before.
TEST_F(OverlayReaderTest, CancelStopsALongRead) {
    std::string bytes = "Time,P\n";
    for (int i = 0; i < 200000; ++i) bytes += std::to_string(i) + "," + std::to_string(i % 97) + "\n";
    const std::string path = dir_.File("long.txt");
    WriteFileBytes(path, bytes);

    struct Holding : Collected {
        // The sink sets first on its first record and then blocks on go, keeping the worker inside
        // that call while the test cancels.
        platform::Event first{platform::Event::ResetMode::Manual};
        platform::Event go{platform::Event::ResetMode::Manual};
        void OnOverlayRecord(const Data& r) override {
            Collected::OnOverlayRecord(r);
            first.Set();
            go.Wait(30000);
        }
    } sink;
    COverlayLoader loader;
    platform::ErrorRecord error;
    ASSERT_TRUE(loader.Open(path, error));
    platform::Event finished(platform::Event::ResetMode::Manual);
    COverlayLoader::Result result;
    ASSERT_TRUE(
        loader.Start(sink, OverlayFormat::Ascii(true), date_, {}, [&](const COverlayLoader::Result& r) {
            result = r;
            finished.Set();
        }));
    ASSERT_TRUE(sink.first.Wait(30000));
    // Cancel is raised while the worker is blocked in the sink; releasing go afterwards lets it
    // return and see the cancel.
    loader.Cancel();
    sink.go.Set();
    ASSERT_TRUE(loader.Wait(30000));
    // The completion callback still runs on a cancelled load, with cancelled set, and the sink
    // holds only the one record.
    EXPECT_TRUE(finished.IsSet());
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(sink.records.size(), 1u);
}

TEST_F(OverlayReaderTest, ProgressReachesTheFileSize) {
    const std::string path = dir_.File("p.txt");
    WriteFileBytes(path, "Time,P\n1,1\n2,2\n");
    COverlayLoader loader;
    platform::ErrorRecord error;
    ASSERT_TRUE(loader.Open(path, error));
    Collected got;
    std::uint64_t last = 0, size = 0;
    // The callback gets bytes consumed and the file size; consumed never falls, and the last call
    // reports all 15 bytes, 7 for "Time,P\n" and 4 for each data line.
    loader.Run(got, OverlayFormat::Ascii(true), date_, [&](std::uint64_t c, std::uint64_t s) {
        EXPECT_GE(c, last);
        last = c;
        size = s;
    });
    EXPECT_EQ(size, 15u);
    EXPECT_EQ(last, 15u);
}

TEST_F(OverlayReaderTest, LoaderDateIsMidnight) {
    // The hour and minute come back as 0 while the day, month and year stay those of the given
    // time.
    const BrokenDownTime d = OverlayLoaderDate(At(13, 45, 12));
    EXPECT_EQ(d.hour, 0);
    EXPECT_EQ(d.min, 0);
    EXPECT_EQ(d.mday, 14);
    EXPECT_EQ(d.mon, 2);
    EXPECT_EQ(d.year, 124);
}

}  // namespace
