/*
 * Tests the job file naming helpers and CJobFiles, which keeps one pair of files per job day: a
 * .tdg archive of the job information and markers, and a .csv data file. CheckRollover is fed each
 * record with its header. It returns true when it starts a new pair, named after the record's date
 * or, when chosen, the computer clock. The pair's date is kept until ClearPairDate. Failures to
 * create either file reach the user through ScriptedUiHost, as questions when attended and as
 * status-bar posts when unattended.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "jobdata/JobFileNames.h"
#include "jobdata/JobFiles.h"
#include "platform/Messages.h"
#include "platform/ScriptedUiHost.h"
#include "support/TempDir.h"

using platform::MsgAnswer;
using Kind = platform::ScriptedUiHost::Entry::Kind;

namespace {

// Builds a one-column header with unit psi, which is enough for CSV headers and rollover checks.
JobHeader OneColumn(const char* name) {
    JobHeader h;
    h.varCount = 1;
    h.names[0] = name;
    h.units[0] = "psi";
    return h;
}

// Year 124 and month 2 give 15 March 2024, so At(124, 2, 15, ...) names the files 03152024.
Data At(int year, int mon, int mday, int hour, double value) {
    Data d;
    d.tm.year = year;
    d.tm.mon = mon;
    d.tm.mday = mday;
    d.tm.hour = hour;
    d.values[0] = value;
    d.count = 1;
    return d;
}

// files is declared last so that ui, info and markers, which are handed to its constructor, are
// built before it.
struct Fixture {
    explicit Fixture(MsgAnswer answer = MsgAnswer::No) : ui(answer), files(ui, info, markers) {
        files.SetDataFolder(dir.str());
    }
    TempDir dir;
    platform::ScriptedUiHost ui;
    JobInformation info;
    MarkerLists markers;
    CJobFiles files;
};

}  // namespace

TEST(JobFileNames, YearsExtensionsAndBaseNames) {
    struct YearCase {
        int in, out;
    } years[] = {{0, 2000},   {24, 2024},   {99, 2099},   {100, 2000},
                 {124, 2024}, {1899, 3799}, {1900, 1900}, {2024, 2024}};
    // Years below 100 gain 2000, years below 1900 gain 1900, and others pass through: 24 and 124
    // both give 2024, and 1899 gives 3799.
    for (const auto& c : years) EXPECT_EQ(NormaliseJobYear(c.in), c.out) << c.in;

    EXPECT_EQ(WithExtension("/d/a", "tdg"), "/d/a.tdg");
    EXPECT_EQ(WithExtension("/d/a", ".csv"), "/d/a.csv");
    // The base is the folder, then month, day and four-digit year, with the short parts
    // zero-padded; a trailing slash on the folder is not doubled.
    EXPECT_EQ(JobDateBase("/data", 3, 15, 2024), "/data/03152024");
    EXPECT_EQ(JobDateBase("/data/", 12, 1, 124), "/data/12012024");
    EXPECT_EQ(JobDateBase("/data", 1, 2, 5), "/data/01022005");
    // Only a dot in the last path component counts as an extension.
    EXPECT_EQ(StripExtension("/d.x/03152024-0.tdg"), "/d.x/03152024-0");
    EXPECT_EQ(StripExtension("/d.x/noext"), "/d.x/noext");

    TempDir dir;
    const std::string base = dir.File("03152024");
    EXPECT_EQ(JobBaseName(dir.str(), 3, 15, 124), base);
    WriteFileBytes(base + ".tdg", "");
    // With 03152024.tdg present, numbered suffixes starting at -0 are tried.
    EXPECT_EQ(JobBaseName(dir.str(), 3, 15, 2024), base + "-0");
    WriteFileBytes(base + "-0.tdg", "");
    mkdir((base + "-1.tdg").c_str(), 0755);  // anything standing at the name takes it
    EXPECT_EQ(JobBaseName(dir.str(), 3, 15, 2024), base + "-2");
    EXPECT_EQ(FreeFileName(base, "csv"), base + ".csv") << "the data file is probed on its own";
}

TEST(JobFiles, SameDayTwiceGivesSuffixedPair) {
    Fixture f;
    f.info.client = "Acme";
    f.markers.times[0] = {42};
    // The first record of a day returns true, fixes the base path and writes the archive straight
    // away.
    EXPECT_TRUE(f.files.CheckRollover(At(124, 2, 15, 8, 1), OneColumn("Pressure")));
    EXPECT_EQ(f.files.BasePath(), f.dir.File("03152024"));
    EXPECT_EQ(f.files.JobFilePath(), f.dir.File("03152024.tdg"));
    EXPECT_EQ(f.files.DataFilePath(), f.dir.File("03152024.csv"));
    EXPECT_EQ(ReadFileBytes(f.dir.File("03152024.tdg")), EncodeJobArchive(f.info, f.markers))
        << "a new job day writes the archive at once";
    // PairDate holds the day, the zero-based month and the full year.
    EXPECT_EQ((f.files.PairDate()), (JobPairDate{15, 2, 2024}));

    // Reconnecting forgets the pair's date: the next record starts a new pair on the same day.
    f.files.CloseDataFile();
    f.files.ClearPairDate();
    // After ClearPairDate the same date counts as new, and because 03152024.tdg exists the pair
    // takes the -0 suffix.
    EXPECT_TRUE(f.files.CheckRollover(At(124, 2, 15, 9, 1), OneColumn("Pressure")));
    EXPECT_EQ(f.files.JobFilePath(), f.dir.File("03152024-0.tdg"));
    EXPECT_EQ(f.files.DataFilePath(), f.dir.File("03152024-0.csv"));
    // Later records on the same day return false.
    EXPECT_FALSE(f.files.CheckRollover(At(124, 2, 15, 23, 2), OneColumn("Pressure")));
    EXPECT_TRUE(f.ui.Entries().empty());
}

TEST(JobFiles, MidnightByRecordDateStartsSecondPairWithItsHeader) {
    Fixture f;
    const JobHeader header = OneColumn("Pressure");
    // The third record crosses into the next year by its own date, so it opens 01012025.* and that
    // CSV starts with the header again. Comments follow their record as ## lines, and every line
    // ends in CR LF.
    const Data records[] = {At(124, 11, 31, 23, 1), At(124, 11, 31, 23, 2), At(125, 0, 1, 0, 3)};
    for (const Data& r : records) {
        f.files.CheckRollover(r, header);
        f.files.WriteRecord(r);
        f.files.WriteComment("after " + std::to_string(int(r.values[0])));
    }
    const std::string head = FormatCsvHeader(header, HelmscopeVersionText());
    EXPECT_EQ(
        ReadFileBytes(f.dir.File("12312024.csv")),
        head + "12/31/24,23:00:00,1.000000\r\n##,after 1\r\n12/31/24,23:00:00,2.000000\r\n##,after 2\r\n");
    EXPECT_EQ(ReadFileBytes(f.dir.File("01012025.csv")),
              head + "01/01/25,00:00:00,3.000000\r\n##,after 3\r\n");
    EXPECT_TRUE(PathExists(f.dir.File("12312024.tdg")));
    EXPECT_TRUE(PathExists(f.dir.File("01012025.tdg")));
}

TEST(JobFiles, PcTimeNamesPairAfterTheComputerDate) {
    Fixture f;
    BrokenDownTime now;
    now.year = 124;
    now.mon = 6;
    now.mday = 4;
    now.hour = 23;
    // The clock is injected so the test can steer the computer date that names the files.
    f.files.SetClock([&] { return now; });
    f.files.SetUsePCTimeForCSVFileName(true);
    const JobHeader header = OneColumn("Rate");
    EXPECT_TRUE(f.files.CheckRollover(At(101, 0, 1, 0, 1), header));  // the record's own date is ignored
    EXPECT_EQ(f.files.DataFilePath(), f.dir.File("07042024.csv"));
    // The record's date changes but the clock's does not, so no new pair starts.
    EXPECT_FALSE(f.files.CheckRollover(At(101, 0, 2, 0, 1), header));
    now.mday = 5;
    now.hour = 0;
    EXPECT_TRUE(f.files.CheckRollover(At(101, 0, 2, 0, 1), header));
    EXPECT_EQ(f.files.DataFilePath(), f.dir.File("07052024.csv"));
    // A fresh data file holds only the header until a record is written.
    EXPECT_EQ(ReadFileBytes(f.dir.File("07052024.csv")), FormatCsvHeader(header, HelmscopeVersionText()));
    f.files.StartJobFiles(1, 1, 2030);  // the date handed in gives way to the computer's
    EXPECT_EQ(f.files.JobFilePath(), f.dir.File("07052024-0.tdg"));
}

TEST(JobFiles, CreationFailuresAskOrGoToTheStatusBar) {
    struct Case {
        bool unattended;
        MsgAnswer answer;
        int asks;
        bool stops;
    } cases[] = {
        {false, MsgAnswer::No, 2, true}, {false, MsgAnswer::Yes, 2, false}, {true, MsgAnswer::No, 0, false}};
    for (const auto& c : cases) {
        Fixture f(c.answer);
        f.files.SetDataFolder(f.dir.File("missing"));
        f.files.SetUnattended(c.unattended);
        // A failed day still counts as a new pair, and with no data file WriteRecord fails.
        EXPECT_TRUE(f.files.CheckRollover(At(124, 2, 15, 8, 1), OneColumn("P")));
        EXPECT_FALSE(f.files.JobFileOpen());
        EXPECT_FALSE(f.files.DataFileOpen());
        EXPECT_FALSE(f.files.WriteRecord(At(124, 2, 15, 8, 1)));
        const auto asks = f.ui.Texts(Kind::Ask);
        ASSERT_EQ(static_cast<int>(asks.size()), c.asks);
        const std::string missing = f.dir.File("missing/03152024");
        if (c.asks) {
            EXPECT_EQ(asks[0], "Unable to create file to store job information:\n" + missing +
                                   ".tdg: No such file or directory\n\nAre you sure you want to continue");
            EXPECT_EQ(asks[1], "Unable to create CSV file. " + missing +
                                   ".csv: No such file or directory\n\nDo you want to continue?");
            EXPECT_EQ(f.ui.Entries()[0].icon, platform::MsgIcon::Error);
        }
        int stops = 0, status = 0;
        for (const auto& e : f.ui.Entries()) {
            if (e.kind != Kind::Post) continue;
            stops += e.message == msg::kCmdStopRecording;
            status += e.message == msg::kStatusText;
            if (e.message == msg::kStatusText) {
                EXPECT_EQ(e.text.find("Unable to create"), 0u);
            }
        }
        EXPECT_EQ(stops, c.stops ? 2 : 0);
        EXPECT_EQ(status, c.unattended ? 2 : 0);
        // The day goes on without files instead of asking again for every record.
        f.ui.Clear();
        EXPECT_FALSE(f.files.CheckRollover(At(124, 2, 15, 8, 2), OneColumn("P")));
        EXPECT_TRUE(f.ui.Entries().empty());
    }
}

TEST(JobFiles, DataFileFailureAloneKeepsTheJobFile) {
    Fixture f(MsgAnswer::Yes);
    // Leave exactly one descriptor free: the job file takes it, the data file finds none.
    const int probe = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(probe, 0);
    ::close(probe);
    rlimit old{};
    getrlimit(RLIMIT_NOFILE, &old);
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(probe + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    f.files.StartJobFiles(3, 15, 2024);
    // The old limit is restored before any assertion so that later tests can still open files.
    setrlimit(RLIMIT_NOFILE, &old);

    EXPECT_TRUE(f.files.JobFileOpen());
    EXPECT_FALSE(f.files.DataFileOpen());
    const auto asks = f.ui.Texts(Kind::Ask);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].rfind("Unable to create CSV file. " + f.dir.File("03152024.csv") + ": ", 0), 0u)
        << asks[0];
    EXPECT_TRUE(f.ui.Posted().empty()) << "answered Yes: recording goes on";
    // The pair's date is recorded even though only the archive opened.
    EXPECT_EQ((f.files.PairDate()), (JobPairDate{15, 2, 2024}));
}

TEST(JobFiles, SavingRewritesTheOpenJobFile) {
    Fixture f;
    EXPECT_FALSE(f.files.SaveJobFile()) << "nothing to save before the first job day";
    EXPECT_TRUE(f.ui.Entries().empty());
    // The long client makes the first archive longer than the rewritten one, so any leftover bytes
    // would show in the comparison below.
    f.info.client = std::string(500, 'c');
    f.files.StartJobFiles(3, 15, 2024);
    const std::string path = f.files.JobFilePath();
    f.info.client = "short";
    f.markers.times[5] = {1, 2, 3};
    ASSERT_TRUE(f.files.SaveJobFile());
    JobInformation info;
    MarkerLists markers;
    std::string error;
    ASSERT_TRUE(ReadJobFile(path, info, markers, nullptr, &error)) << error;
    EXPECT_EQ(info, f.info);
    EXPECT_EQ(markers, f.markers);
    EXPECT_EQ(ReadFileBytes(path), EncodeJobArchive(f.info, f.markers)) << "replaced whole, no stale tail";

    // A closed job file is opened again by saving.
    f.files.CloseJobFile();
    f.info.well = "W-7";
    ASSERT_TRUE(f.files.SaveJobFile());
    EXPECT_TRUE(f.files.JobFileOpen());
    ASSERT_TRUE(ReadJobFile(path, info, markers, nullptr, &error));
    EXPECT_EQ(info.well, "W-7");

    // One that cannot be opened is reported.
    f.files.CloseJobFile();
    // With the file closed and the base moved into a missing folder, saving has to reopen the file
    // and fails. The error is shown once, with the path and the system message.
    f.files.SetBasePath(f.dir.File("gone/x"));
    EXPECT_FALSE(f.files.SaveJobFile());
    ASSERT_EQ(f.ui.Texts(Kind::Show).size(), 1u);
    EXPECT_NE(f.ui.Texts(Kind::Show)[0].find("gone/x.tdg: No such file or directory"), std::string::npos);
}
