// The LAS export's rules on real data files: names made safe, the index and its order, columns
// that change between header blocks, the period, and a failed export leaving nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>

#include "document/DataFileReader.h"
#include "document/LasExport.h"
#include "support/TempDir.h"

namespace {

// Builds one header block of a data file: "#,"-prefixed job lines, including JobType and UnitList,
// then the Date,Time column line, every line ending in CRLF; names and units are comma lists that
// pair up, and a second call placed among the data lines starts a new header block.
std::string Header(const std::string& names, const std::string& units) {
    return "#,Stravik Job Data\r\n#\r\n#,Firmware "
           "Version,8.7a\r\n#,SerialNumber,SN42\r\n#,JobType,Slickline\r\n"
           "#,UnitList," +
           units + "\r\nDate,Time," + names + "\r\n";
}

// The data section's rows, split into numbers.
std::vector<std::vector<double>> Rows(const std::string& las) {
    // Parses the data section: everything after the first "~ASCII\n" (7 characters, hence start +
    // 7), one vector per line, each line read up to its first non-number; a text without that
    // heading, such as the empty string Export returns on failure, gives no rows.
    std::vector<std::vector<double>> rows;
    const auto start = las.find("~ASCII\n");
    if (start == std::string::npos) return rows;
    std::istringstream in(las.substr(start + 7));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<double> row;
        for (double v; fields >> v;) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

// Each test owns a fresh TempDir; Export writes the CSV to job.csv, exports it with empty
// JobInformation to out.las, copies the result and error out only when pointers are given, and
// returns the LAS text on success or an empty string on failure, which the tests check with
// empty().
struct LasExportTest : ::testing::Test {
    TempDir dir;
    std::string Export(const std::string& csv, LasExportOptions options, LasExportResult* result = nullptr,
                       std::string* error = nullptr) {
        WriteFileBytes(dir.File("job.csv"), csv);
        LasExportResult r;
        std::string e;
        const bool ok = ExportLas(dir.File("job.csv"), JobInformation{}, options, dir.File("out.las"), r, e);
        if (result) *result = r;
        if (error) *error = e;
        return ok ? ReadFileBytes(dir.File("out.las")) : std::string();
    }
};

TEST(LasNames, MnemonicsAreSafeAndUnique) {
    const struct {
        const char* name;
        const char* mnemonic;
    } cases[] = {
        {"Pressure", "Pressure"}, {"Tot Vol", "Tot_Vol"}, {"a.b:c", "a_b_c"}, {"", "CURVE"}, {"x\ty", "x_y"}};
    // LasMnemonic turns blanks, tabs, '.' and ':' into '_' and gives "CURVE" for an empty name.
    for (const auto& c : cases) EXPECT_EQ(LasMnemonic(c.name), c.mnemonic) << c.name;

    // Names are compared ignoring case, and the second list holds names already taken: "rate"
    // meets "Rate" and becomes "rate_2", "Time" meets "TIME" and becomes "Time_2", the third
    // "Rate" finds rate_2 taken and gets "Rate_3", and the given "Rate_2" meets "rate_2" and gets
    // "Rate_2_2".
    EXPECT_EQ(UniqueLasMnemonics({"Rate", "rate", "Time", "Rate", "Rate_2"}, {"TIME"}),
              (std::vector<std::string>{"Rate", "rate_2", "Time_2", "Rate_3", "Rate_2_2"}));
    // Line breaks and ':' become single blanks and the ends are trimmed; in a header line ':'
    // starts the text after the value.
    EXPECT_EQ(LasHeaderValue(" A: B\r\nC "), "A B C");
    // The unit runs from the '.' to the first blank, so a blank inside it becomes '_'.
    EXPECT_EQ(LasUnit("bbl / min"), "bbl_/_min");
}

TEST(LasRows, NonFiniteValuesAreNullAndEveryNumberHasDecimals) {
    // The first argument of FormatLasRow is the index, written before the six values; NaN and
    // infinity become the null -999.25 and -0.0 loses its sign, while 1e300 is written out in
    // full, so only the head, 9 + 9 + 12 + 12 + 9 = 51 characters, and the tail are compared.
    const double values[] = {1, NAN, INFINITY, -0.0, 1e300, -2.5};
    std::vector<char> buf(LasRowCapacity(6));
    // FormatLasRow fills a buffer of LasRowCapacity(6) bytes and returns the length written; a row
    // ends in a bare "\n".
    const std::string row(buf.data(), FormatLasRow(3, values, 6, buf.data()));
    EXPECT_EQ(row.substr(0, 51), "3.000000 1.000000 -999.250000 -999.250000 0.000000 ");
    EXPECT_EQ(row.substr(row.size() - 11), " -2.500000\n");
}

// Two columns share the name Pressure, a "##" note and a garbage line sit among the data, and the
// last data line lacks its Depth value.
TEST_F(LasExportTest, TimeIndexColumnsUnitsAndNulls) {
    const std::string csv = Header("Pressure,Pressure,Depth", "psi,kPa,ft") +
                            "12/13/26,10:00:00,100.000000,689.000000,10.000000\r\n"
                            "##,pump on\r\n"
                            "12/13/26,10:00:02,nan,700.000000,12.000000\r\n"
                            "garbage line\r\n"
                            "12/13/26,10:00:04,120.000000,710.000000\r\n";
    LasExportResult result;
    const std::string las = Export(csv, {}, &result);
    ASSERT_FALSE(las.empty());
    EXPECT_EQ(result.rows, 3u);
    // Only the garbage line counts as skipped, not the "##" note.
    EXPECT_EQ(result.skippedLines, 1u);
    EXPECT_NE(las.find(" TIME.s "), std::string::npos);
    EXPECT_NE(las.find(" Pressure.psi "), std::string::npos);
    EXPECT_NE(las.find(" Pressure_2.kPa "), std::string::npos);
    // Every interval is two seconds, so STEP is 2.
    EXPECT_NE(las.find(" STEP.s          2.000000 "), std::string::npos);
    // JOBT comes from the "#,JobType" line of the header.
    EXPECT_NE(las.find(" JOBT.           Slickline "), std::string::npos);
    const auto rows = Rows(las);
    ASSERT_EQ(rows.size(), 3u);
    // The index counts seconds from the first record: 10:00:00, :02 and :04 give 0, 2 and 4.
    EXPECT_EQ(rows[0], (std::vector<double>{0, 100, 689, 10}));
    EXPECT_EQ(rows[1], (std::vector<double>{2, -999.25, 700, 12}));
    EXPECT_EQ(rows[2], (std::vector<double>{4, 120, 710, -999.25}));  // a short line: the rest is null
}

TEST_F(LasExportTest, ANewHeaderBlockAddsItsColumnsAndKeepsTheOthersInPlace) {
    // The second block names B and C: B keeps its column, C is appended, A is null in the rows
    // after the block and C in the rows before it.
    const std::string csv = Header("A,B", "u,v") + "12/13/26,10:00:00,1,2\r\n" + Header("B,C", "v,w") +
                            "12/13/26,10:00:01,3,4\r\n";
    const auto rows = Rows(Export(csv, {}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<double>{0, 1, 2, -999.25}));
    EXPECT_EQ(rows[1], (std::vector<double>{1, -999.25, 3, 4}));
}

TEST_F(LasExportTest, DepthIndexMayStandStillButNotTurnBack) {
    LasExportOptions byDepth;
    byDepth.index = LasIndex::Depth;
    byDepth.depthName = "DEPTH";  // compared ignoring case
    // Depths 100, 100, nan, 101.5: equal depths are allowed, the nan row is left out and counted
    // in withoutDepth, and steps of 0 and 1.5 make STEP 0.
    const std::string going =
        Header("Depth,Tension", "m,lbf") +
        "12/13/26,10:00:00,100,1\r\n"
        "12/13/26,10:00:01,100,2\r\n12/13/26,10:00:02,nan,3\r\n12/13/26,10:00:03,101.5,4\r\n";
    LasExportResult result;
    const std::string las = Export(going, byDepth, &result);
    // The index takes the depth column's unit m from the UnitList.
    EXPECT_NE(las.find(" DEPT.m "), std::string::npos);
    EXPECT_NE(las.find(" STRT.m          100.000000 "), std::string::npos);
    EXPECT_NE(las.find(" STOP.m          101.500000 "), std::string::npos);
    EXPECT_NE(las.find(" STEP.m          0.000000 "), std::string::npos);  // uneven steps
    EXPECT_EQ(result.withoutDepth, 1u);
    EXPECT_EQ(Rows(las).size(), 3u);

    std::string error;
    // Removed so that the check below shows the failing export wrote nothing, rather than finding
    // the first export's file.
    std::filesystem::remove(dir.File("out.las"));
    const std::string back = going + "12/13/26,10:00:04,99,5\r\n";
    EXPECT_TRUE(Export(back, byDepth, nullptr, &error).empty());
    EXPECT_NE(error.find("not monotonic: line 12 has 99.000000 after 101.500000 on line 11"),
              std::string::npos)
        << error;
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.las")));

    byDepth.depthName = "MD";
    // No column is named MD in any case.
    EXPECT_TRUE(Export(going, byDepth, nullptr, &error).empty());
    EXPECT_EQ(error, "The data file has no depth variable \"MD\"");
}

TEST_F(LasExportTest, ThePeriodKeepsTimeZeroAtTheJobsFirstRecord) {
    std::string csv = Header("A", "u");
    for (int s = 0; s < 10; ++s)
        csv += "12/13/26,10:00:0" + std::to_string(s) + "," + std::to_string(s) + "\r\n";
    WriteFileBytes(dir.File("job.csv"), csv);
    DataFileReader reader;
    ASSERT_TRUE(reader.Open(dir.File("job.csv")));
    std::int64_t t0 = 0;
    // Next is called past the header items until the first record, whose time is the job's time
    // zero; the period below is given as offsets of seconds from it.
    while (reader.Next() != DataFileReader::Item::Record) {
    }
    t0 = reader.Record().time;

    LasExportOptions period;
    period.from = t0 + 3;
    period.to = t0 + 5;
    // The period keeps both ends, so three rows with values 3 to 5, and their index stays 3 to 5
    // instead of restarting at 0.
    const auto rows = Rows(Export(csv, period));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.front(), (std::vector<double>{3, 3}));
    EXPECT_EQ(rows.back(), (std::vector<double>{5, 5}));

    period.from = t0 + 100;
    period.to.reset();
    std::string error;
    // With no end and a start after the last record nothing is left, which fails rather than
    // writing an empty file.
    EXPECT_TRUE(Export(csv, period, nullptr, &error).empty());
    EXPECT_EQ(error, "No record of the data file lies in the chosen period");
}

TEST_F(LasExportTest, AFailedExportLeavesNoFile) {
    WriteFileBytes(dir.File("job.csv"), Header("A", "u") + "12/13/26,10:00:00,1\r\n");
    LasExportResult result;
    std::string error;
    // The first call fails at a destination whose directory does not exist, the second at a source
    // that does not exist, and each error names its path.
    EXPECT_FALSE(ExportLas(dir.File("job.csv"), {}, {}, dir.File("missing/out.las"), result, error));
    EXPECT_NE(error.find("missing/out.las"), std::string::npos) << error;
    EXPECT_FALSE(ExportLas(dir.File("none.csv"), {}, {}, dir.File("out.las"), result, error));
    EXPECT_NE(error.find("none.csv"), std::string::npos) << error;
    // Neither failed call left a partial or temporary file beside job.csv.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // job.csv alone
}

// A job recorded faster than one record a second: the data file keeps whole seconds.
TEST_F(LasExportTest, TheTimeIndexRisesStrictlyWhenSecondsRepeat) {
    const std::string csv = Header("A", "u") +
                            "12/13/26,10:00:00,1\r\n12/13/26,10:00:00,2\r\n12/13/26,10:00:00,3\r\n"
                            "12/13/26,10:00:00,4\r\n12/13/26,10:00:01,5\r\n12/13/26,10:00:01,6\r\n"
                            "12/13/26,10:00:02,7\r\n";
    // Four rows in second 0, two in second 1 and one in second 2: the i-th of n rows in a second
    // gets that second plus i / n.
    const std::string las = Export(csv, {});
    std::vector<double> index;
    for (const auto& row : Rows(las)) index.push_back(row[0]);
    // The rows of one second are spread evenly over it.
    EXPECT_EQ(index, (std::vector<double>{0, 0.25, 0.5, 0.75, 1, 1.5, 2}));
    EXPECT_NE(las.find(" STRT.s          0.000000 "), std::string::npos);
    EXPECT_NE(las.find(" STOP.s          2.000000 "), std::string::npos);
    EXPECT_NE(las.find(" STEP.s          0.000000 "), std::string::npos) << "uneven steps";
    // A second of several rows at the end: STOP is the last row's index.
    const std::string last = Export(Header("A", "u") +
                                        "12/13/26,10:00:00,1\r\n12/13/26,10:00:01,2\r\n"
                                        "12/13/26,10:00:01,3\r\n",
                                    {});
    // Rows at 0, 1 and 1 give indexes 0, 1 and 1.5, so STOP is 1.5, not the last whole second.
    EXPECT_NE(last.find(" STOP.s          1.500000 "), std::string::npos) << last;
}

// The rules of LAS 2.0 that strict readers check, on a job with text beyond ASCII.
TEST_F(LasExportTest, TheFileKeepsTheRulesOfLas2) {
    // The UTF-8 text here comes out spelled in ASCII where it can be and as '?' where it cannot,
    // as the COMP, WELL and SRVC lines below require; the unit's degree sign becomes degC.
    JobInformation info;
    info.client = "\xC3\x86r\xC3\xB8 Energi";  // AEro Energi
    info.well = "Br\xC3\xB8nn 7";              // Bronn 7
    info.county = "Stavanger";
    info.state = "Rogaland";
    info.country = "Norway";
    info.serviceCompany = "Stravik \xE2\x84\xA2";  // a sign with no ASCII spelling
    WriteFileBytes(dir.File("job.csv"), Header("Druck,Temp\xC3\xA9rature",
                                               "bar,\xC2\xB0"
                                               "C") +
                                            "12/13/26,10:00:00,1,20\r\n12/13/26,10:00:01,2,21\r\n");
    LasExportResult result;
    std::string error;
    ASSERT_TRUE(ExportLas(dir.File("job.csv"), info, {}, dir.File("out.las"), result, error)) << error;
    const std::string las = ReadFileBytes(dir.File("out.las"));
    // ASCII only, and what was not is counted for the user.
    EXPECT_TRUE(
        std::all_of(las.begin(), las.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_GT(result.notAscii, 0u);
    // The mnemonics each section must hold (a well section line is " MNEM.unit value : text").
    auto section = [&](const char* name) {
        const auto at = las.find(name);
        return at == std::string::npos ? std::string() : las.substr(at, las.find("\n~", at + 1) - at);
    };
    const struct {
        const char* section;
        const char* line;
    } required[] = {
        {"~Version", " VERS.           2.0 "},
        {"~Version", " WRAP.           NO "},
        {"~Well", " STRT.s "},
        {"~Well", " STOP.s "},
        {"~Well", " STEP.s "},
        {"~Well", " NULL.           -999.250000 "},
        {"~Well", " COMP.           AEro Energi "},
        {"~Well", " WELL.           Bronn 7 "},
        {"~Well", " FLD. "},
        {"~Well", " LOC. "},
        {"~Well", " CNTY.           Stavanger "},
        {"~Well", " STAT.           Rogaland "},
        {"~Well", " CTRY.           Norway "},
        {"~Well", " SRVC.           Stravik ? "},
        {"~Well", " DATE. "},
        {"~Well", " UWI. "},
        {"~Well", " STIM.           20261213T100000 "},  // the clock time of time zero
        {"~Curve", " TIME.s "},
        {"~Curve", " Temperature.degC "},
    };
    // STIM is 20261213T100000 because the first record is 12/13/26 10:00:00; FLD, LOC, DATE and
    // UWI must be present even with no value.
    for (const auto& r : required)
        EXPECT_NE(section(r.section).find(r.line), std::string::npos)
            << r.section << " lacks \"" << r.line << "\"";
    // The index is the first curve; the data come last.
    EXPECT_LT(las.find(" TIME.s "), las.find(" Druck.bar "));
    // The last "\n~" being the ASCII heading shows the data section comes after every other.
    EXPECT_EQ(las.rfind("\n~"), las.find("\n~ASCII"));
}

// Fails one system call of the writer as a full disk does.
class FullDisk : public platform::FileIo {
public:
    // The comma operator sets errno to ENOSPC and then yields -1, so the writer sees a failed
    // write with a full disk's error.
    ssize_t Pwrite(int, const void*, std::size_t, off_t) override { return errno = ENOSPC, -1; }
};

TEST_F(LasExportTest, AFullDiskLeavesTheEarlierFile) {
    WriteFileBytes(dir.File("job.csv"), Header("A", "u") + "12/13/26,10:00:00,1\r\n");
    WriteFileBytes(dir.File("out.las"), "the earlier export");
    FullDisk disk;
    LasExportResult result;
    std::string error;
    // ExportLas takes the FileIo as its last argument, so every write goes through FullDisk and
    // fails.
    EXPECT_FALSE(ExportLas(dir.File("job.csv"), {}, {}, dir.File("out.las"), result, error, disk));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    // The earlier out.las keeps its bytes, and the two entries are job.csv and out.las alone, so
    // no partial file remains.
    EXPECT_EQ(ReadFileBytes(dir.File("out.las")), "the earlier export");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

}  // namespace
