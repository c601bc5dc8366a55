// helmscope-cli export-las read back by an independent LAS reader (las-js): curves, units, index,
// values and the well section against the job and data files it was made from.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "jobdata/JobFile.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// The reader script sits under the test tools folder. The first two tests check for its las-js
// install and skip without it; the third test never reads the output back.
const std::string kReaderScript = std::string(HELMSCOPE_TEST_TOOLS) + "/las-reader/read-las.js";

// Runs the reader under node and parses its standard output as JSON. A non-zero exit is recorded
// as a failure, shown with the reader's error text, and returns a null JSON, which callers check
// with is_null before indexing.
nlohmann::json ReadWithLasJs(const std::string& path) {
    const ProgramResult r = RunProgram("/usr/bin/node", {kReaderScript, path});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
}

TEST(ExportLasCli, AnIndependentReaderSeesTheJobsCurvesValuesAndWell) {
    if (!std::filesystem::exists(std::string(HELMSCOPE_TEST_TOOLS) + "/las-reader/node_modules/las-js"))
        GTEST_SKIP() << "las-js is not installed (scripts/install-deps.sh installs it)";
    TempDir dir;
    // The data file repeats "Pressure" and names a column "Total.Rate". The export must turn these
    // into Pressure_2 and Total_Rate, keeping "Total.Rate" as the description. The nan value comes
    // back as the LAS null -999.25, and the times cross midnight.
    const std::string csv =
        "#,Stravik Job Data\r\n#\r\n#,Helmscope version,1.0.0\r\n#,Firmware "
        "Version,8.7a\r\n#,SerialNumber,SN7\r\n"
        "#,JobType,Acid\r\n#,UnitList,psi,ft,bpm,psi\r\nDate,Time,Pressure,Depth,Total.Rate,Pressure\r\n"
        "12/13/26,23:59:59,1500.250000,100.000000,2.500000,15.000000\r\n"
        "12/14/26,00:00:00,1510.500000,101.000000,nan,16.000000\r\n"
        "12/14/26,00:00:01,1520.000000,102.500000,2.700000,17.000000\r\n";
    // The data file and the job file share the base name 12132026; exporting the job file reaches
    // these records through that pairing.
    WriteFileBytes(dir.File("12132026.csv"), csv);
    JobInformation info;
    // The ampersand and angle brackets in the client come back unchanged, while the colon in the
    // well name is dropped (see the WELL check).
    info.client = "A&B <Ltd>";
    info.well = "Well 7: North";
    info.field = "Tidewater";
    info.country = "Norway";
    info.serviceCompany = "Helm Services";
    info.lease = "Lease 4";
    info.state = "Rogaland";
    info.date = "12/13/2026";
    {
        // The job file is saved and closed at the end of this block, before the CLI reads it.
        CJobFile job;
        ASSERT_TRUE(job.Create(dir.File("12132026.tdg")));
        ASSERT_TRUE(job.Save(info, MarkerLists{}));
    }

    const std::string out = dir.File("job.las");
    ProgramResult r = RunProgram(HELMSCOPE_CLI, {"export-las", dir.File("12132026.tdg"), "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    // On success the CLI prints only the path it wrote, followed by a newline.
    EXPECT_EQ(r.out, out + "\n");
    nlohmann::json las = ReadWithLasJs(out);
    ASSERT_FALSE(las.is_null());
    EXPECT_EQ(las["version"], 2);
    EXPECT_EQ(las["wrap"], false);
    EXPECT_EQ(las["headers"], nlohmann::json({"TIME", "Pressure", "Depth", "Total_Rate", "Pressure_2"}));
    EXPECT_EQ(las["curves"]["TIME"]["unit"], "s");
    EXPECT_EQ(las["curves"]["Total_Rate"]["unit"], "bpm");
    EXPECT_EQ(las["curves"]["Total_Rate"]["description"], "Total.Rate");
    EXPECT_EQ(las["curves"]["Pressure_2"]["unit"], "psi");
    EXPECT_EQ(las["well"]["COMP"]["value"], "A&B <Ltd>");
    EXPECT_EQ(las["well"]["WELL"]["value"], "Well 7 North");  // no colon inside a value
    EXPECT_EQ(las["well"]["FLD"]["value"], "Tidewater");
    // LOC joins the lease and the state with ", ".
    EXPECT_EQ(las["well"]["LOC"]["value"], "Lease 4, Rogaland");
    EXPECT_EQ(las["well"]["CTRY"]["value"], "Norway");
    EXPECT_EQ(las["well"]["SRVC"]["value"], "Helm Services");
    EXPECT_EQ(las["well"]["DATE"]["value"], "12/13/2026");
    // JOBT and SERN come from the data file's header lines, not from the job information.
    EXPECT_EQ(las["params"]["JOBT"]["value"], "Acid");
    EXPECT_EQ(las["params"]["SERN"]["value"], "SN7");
    // The job crosses midnight: the index keeps counting.
    EXPECT_EQ(las["data"], nlohmann::json::parse("[[0,1500.25,100,2.5,15],[1,1510.5,101,-999.25,16],"
                                                 "[2,1520,102.5,2.7,17]]"));

    // By depth, from the data file (the job file beside it gives the well section).
    r = RunProgram(HELMSCOPE_CLI, {"export-las", dir.File("12132026.csv"), "--out", out, "--index", "depth",
                                   "--depth-name", "Depth", "--from", "2026-12-14 00:00"});
    // With --from at 00:00 on the 14th, the 23:59:59 record is left out, leaving two rows. STRT is
    // the first kept depth, 101, written with six decimals. DEPT takes "ft" from the UnitList.
    ASSERT_EQ(r.status, 0) << r.err;
    las = ReadWithLasJs(out);
    EXPECT_EQ(las["headers"][0], "DEPT");
    EXPECT_EQ(las["curves"]["DEPT"]["unit"], "ft");
    EXPECT_EQ(las["well"]["STRT"]["value"], "101.000000");
    EXPECT_EQ(las["well"]["COMP"]["value"], "A&B <Ltd>");
    ASSERT_EQ(las["data"].size(), 2u);
    EXPECT_EQ(las["data"][1][0], 102.5);

    // Usage and failures.
    EXPECT_EQ(RunProgram(HELMSCOPE_CLI, {"export-las", dir.File("12132026.tdg")}).status, 2);
    // An unreadable --from is also status 2, even though x.tdg does not exist.
    EXPECT_EQ(RunProgram(HELMSCOPE_CLI, {"export-las", "x.tdg", "--out", out, "--from", "yesterday"}).status,
              2);
    // A missing input fails with status 1 and leaves no output file behind.
    r = RunProgram(HELMSCOPE_CLI, {"export-las", dir.File("none.tdg"), "--out", dir.File("n.las")});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("n.las")));
}

TEST(ExportLasCli, AFastJobReadsBackWithARisingIndexAndTheRequiredWellLines) {
    if (!std::filesystem::exists(std::string(HELMSCOPE_TEST_TOOLS) + "/las-reader/node_modules/las-js"))
        GTEST_SKIP() << "las-js is not installed (scripts/install-deps.sh installs it)";
    TempDir dir;
    // Four records a second: the data file repeats each second four times.
    std::string csv = "#,Stravik Job Data\r\n#,JobType,Pumping\r\n#,UnitList,psi\r\nDate,Time,Pressure\r\n";
    // Taking i / 4 as the seconds gives 10:00:00 four times, then 10:00:01, and so on: twelve
    // lines over three seconds.
    for (int i = 0; i < 12; ++i)
        csv += "12/13/26,10:00:0" + std::to_string(i / 4) + "," + std::to_string(1000 + i) + ".000000\r\n";
    WriteFileBytes(dir.File("fast.csv"), csv);
    JobInformation info;
    info.county = "Sogn";
    info.state = "Vestland";
    {
        CJobFile job;
        ASSERT_TRUE(job.Create(dir.File("fast.tdg")));
        ASSERT_TRUE(job.Save(info, MarkerLists{}));
    }
    const std::string out = dir.File("fast.las");
    const ProgramResult r = RunProgram(HELMSCOPE_CLI, {"export-las", dir.File("fast.tdg"), "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json las = ReadWithLasJs(out);
    ASSERT_EQ(las["data"].size(), 12u);
    for (std::size_t i = 1; i < 12; ++i)
        EXPECT_LT(las["data"][i - 1][0].get<double>(), las["data"][i][0].get<double>()) << "row " << i;
    // The four records in a second are spread 0.25 s apart, so row 1 has index 0.25 and the index
    // keeps rising.
    EXPECT_EQ(las["data"][1][0], 0.25);
    // These well lines must appear even when the job information leaves most of them empty.
    for (const char* key : {"UWI", "CNTY", "STAT", "CTRY", "STIM", "DATE", "SRVC", "LOC"})
        EXPECT_TRUE(las["well"].contains(key)) << key;
    EXPECT_EQ(las["well"]["CNTY"]["value"], "Sogn");
    // STIM is the first record's date and time in compact form: 12/13/26 10:00:00 gives
    // 20261213T100000.
    EXPECT_EQ(las["well"]["STIM"]["value"], "20261213T100000");
}

TEST(ExportLasCli, TheRecordingsOwnFilesAreNeverTheExportUnlessTold) {
    TempDir dir;
    const std::string csv =
        "#,Stravik Job Data\r\n#,UnitList,psi\r\nDate,Time,Pressure\r\n"
        "12/13/26,10:00:00,1.000000\r\n";
    WriteFileBytes(dir.File("job.csv"), csv);
    // The job file is written directly from an archive encoded with empty job information.
    const std::string job = EncodeJobArchive(JobInformation{}, {});
    WriteFileBytes(dir.File("job.tdg"), job);
    // Each --out that names the recording's own data or job file, including a "/./" spelling of
    // the data file, is refused with status 2 and a hint about --force. Neither file changes.
    for (const std::string& own : {dir.File("job.csv"), dir.File("job.tdg"), dir.str() + "/./job.csv"}) {
        SCOPED_TRACE(own);
        const std::string before = ReadFileBytes(dir.File("job.csv"));
        const ProgramResult r = RunProgram(HELMSCOPE_CLI, {"export-las", dir.File("job.csv"), "--out", own});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFileBytes(dir.File("job.csv")), before);
        EXPECT_EQ(ReadFileBytes(dir.File("job.tdg")), job);
    }
    // Told, it does as asked.
    const ProgramResult forced = RunProgram(
        HELMSCOPE_CLI, {"export-las", dir.File("job.csv"), "--out", dir.File("job.tdg"), "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    // With --force the job file is replaced by LAS text, which starts with the ~Version section.
    EXPECT_EQ(ReadFileBytes(dir.File("job.tdg")).rfind("~Version", 0), 0u);
}

}  // namespace
