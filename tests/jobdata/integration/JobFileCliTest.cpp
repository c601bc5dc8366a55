/*
 * Runs the program's jobfile and csv-writer commands as child processes against files in a
 * temporary folder. Job files are built with EncodeJobArchive, dumped to JSON and written back
 * from JSON, and bytes are compared so that a dump and write round trip changes nothing. The
 * csv-writer tests feed JSON lines, one object per line with a kind field, and check the job and
 * CSV files made for each calendar day and the paths reported as JSON lines. Exit status 2 marks
 * bad input or usage, and 1 marks a file the system refused.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "jobdata/CsvFile.h"
#include "jobdata/JobFile.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

using nlohmann::json;

namespace {

// Gives every string field a distinct value, its key and its place in JobInfoStringFields counting
// from 1, so a dump shows which field went where: client is first, lease eighth and county ninth.
// The comments carry CRLF and multi-byte UTF-8, which must pass through JSON unchanged.
JobInformation FullInfo() {
    JobInformation info;
    int n = 0;
    for (const auto& f : JobInfoStringFields())
        info.*f.member = std::string(f.key) + "-" + std::to_string(++n);
    info.comments = "line 1\r\nline 2 \xC3\xA9\xF0\x9F\x98\x80";
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 4; ++c) {
            info.spareTable[r][c] = "s" + std::to_string(r * 4 + c);
            info.toolString[r][c] = "t" + std::to_string(r * 4 + c);
        }
    info.platform = true;
    info.drillShip = true;
    info.letterCode = 'P';
    return info;
}

// Splits the output at newlines and parses each piece. A last line without a newline is taken up
// to the end, and a trailing newline adds no empty line.
std::vector<json> JsonLines(const std::string& out) {
    std::vector<json> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        lines.push_back(json::parse(out.substr(start, end - start)));
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

// The header line that csv-writer gets first; its jobType 2 is written as Pumping in the CSV
// header block below.
const char* kHeaderLine =
    R"({"kind":"header","varCount":2,"names":["Pressure","Rate"],"units":["psi","bpm"],"variableList":[4,7],)"
    R"("palisorData":[1,2],"dialName":"Pressure","dialMin":0,"dialMax":15000,"jobType":2,"serialNumber":"SN-5",)"
    R"("firmwareVersion":"8.6v","fpgaVersion":"3.1","sourceSeen":true,"diagInfo":null})";

// The tm array holds seconds 5, minutes 4, the hour, the day, month 2 and year 124, which the CSV
// shows as 03/DD/24 HH:04:05. Files are named by this date, as month, day and four-digit year, for
// example 03152024.
std::string DataLine(int mday, int hour, const std::string& values) {
    return R"({"kind":"data","time":1710500000,"fraction":25,"tm":[5,4,)" + std::to_string(hour) + "," +
           std::to_string(mday) + R"(,2,124,5,74,0],"values":[)" + values + "]}";
}

}  // namespace

TEST(JobFileCli, DumpAndWriteRoundTrip) {
    TempDir dir;
    const std::string path = dir.File("job.tdg");
    MarkerLists markers;
    // Marker times take any 64-bit value, negatives and both extremes included, and must come back
    // exactly.
    markers.times[0] = {1710500000, -5};
    markers.times[8] = {1, INT64_MAX, INT64_MIN};
    WriteFileBytes(path, EncodeJobArchive(FullInfo(), markers));

    const auto dumped = RunProgram(HELMSCOPE_CLI, {"jobfile", "dump", path});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    const json j = json::parse(dumped.out);
    EXPECT_EQ(j["version"], 7);
    EXPECT_EQ(j["jobInformation"]["client"], "client-1");
    EXPECT_EQ(j["jobInformation"]["comments"], FullInfo().comments);
    EXPECT_EQ(j["jobInformation"]["toolString"][7][3], "t31");
    EXPECT_EQ(j["jobInformation"]["drillShip"], true);
    EXPECT_EQ(j["jobInformation"]["land"], false);
    EXPECT_EQ(j["jobInformation"]["letterCode"], 80);
    // The dump lists all 11 marker kinds by name, with empty ones as empty arrays.
    EXPECT_EQ(j["markers"].size(), 11u);
    EXPECT_EQ(j["markers"]["collar"], json({1710500000, -5}));
    EXPECT_EQ(j["markers"]["production packer"], json({1, INT64_MAX, INT64_MIN}));
    EXPECT_EQ(j["markers"]["valve"], json::array());

    // Every field the help names is in the dump, and the dump writes back to the same bytes.
    const auto help = RunProgram(HELMSCOPE_CLI, {"jobfile", "--help"});
    // Each jobInformation key must be named somewhere in the jobfile help text.
    for (const auto& [key, value] : j["jobInformation"].items())
        EXPECT_NE(help.out.find(key), std::string::npos) << key;
    const std::string copy = dir.File("copy.tdg");
    const auto written = RunProgram(HELMSCOPE_CLI, {"jobfile", "write", copy}, dumped.out);
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(path));

    // A partial object leaves the rest empty.
    const auto partial = RunProgram(HELMSCOPE_CLI, {"jobfile", "write", copy},
                                    R"({"jobInformation":{"well":"W"},"markers":{"nipple":[3]}})");
    ASSERT_EQ(partial.status, 0) << partial.err;
    JobInformation expected;
    expected.well = "W";
    MarkerLists expectedMarkers;
    expectedMarkers.times[5] = {3};
    EXPECT_EQ(ReadFileBytes(copy), EncodeJobArchive(expected, expectedMarkers));
}

TEST(JobFileCli, DumpsOlderVersions) {
    TempDir dir;
    MarkerLists markers;
    markers.times[2] = {77};
    // Older versions lack some fields: county appears from version 2, gas lift mandrel markers
    // from version 3 and lease from version 6. The dump shows each missing field as empty.
    for (int version = 1; version <= 7; ++version) {
        const std::string path = dir.File("v" + std::to_string(version) + ".tdg");
        WriteFileBytes(path, EncodeJobArchive(FullInfo(), markers, version));
        const auto r = RunProgram(HELMSCOPE_CLI, {"jobfile", "dump", path});
        ASSERT_EQ(r.status, 0) << r.err;
        const json j = json::parse(r.out);
        EXPECT_EQ(j["version"], version);
        EXPECT_EQ(j["jobInformation"]["lease"], version >= 6 ? "lease-8" : "");
        EXPECT_EQ(j["jobInformation"]["county"], version >= 2 ? "county-9" : "");
        EXPECT_EQ(j["markers"]["gas lift mandrel"], version >= 3 ? json({77}) : json::array());
    }
}

TEST(JobFileCli, BadInputGivesClearErrors) {
    TempDir dir;
    const std::string good = EncodeJobArchive(FullInfo(), {});
    // A file cut in half and an empty file both report an early end, and the 14-byte file must be
    // refused as damaged. A missing file counts as a system failure, status 1, rather than bad
    // input.
    WriteFileBytes(dir.File("cut.tdg"), good.substr(0, good.size() / 2));
    WriteFileBytes(dir.File("huge.tdg"),
                   std::string("\x07\0\0\0\xFF\xFE\xFF\xFF\xFF\xFF\xF0\xFF\xFF\x7F", 14));
    WriteFileBytes(dir.File("empty.tdg"), "");
    struct DumpCase {
        std::string file;
        int status;
        const char* mentions;
    } dumps[] = {{"cut.tdg", 2, "ends unexpectedly"},
                 {"huge.tdg", 2, "damaged"},
                 {"empty.tdg", 2, "ends unexpectedly"},
                 {"absent.tdg", 1, "No such file"}};
    for (const auto& c : dumps) {
        const auto r = RunProgram(HELMSCOPE_CLI, {"jobfile", "dump", dir.File(c.file)});
        EXPECT_EQ(r.status, c.status) << c.file;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }

    // Each write must fail with status 2 and name the key at fault. The cases cover an unknown or
    // misspelt key, a wrong type, a letterCode of 300, a toolString row of five columns where rows
    // have four, an unknown marker name, a fractional time, and 9223372036854775808, one past the
    // largest 64-bit signed value.
    struct WriteCase {
        const char* input;
        const char* mentions;
    } writes[] = {{"nope", "not valid JSON"},
                  {"[]", "JSON object"},
                  {R"({"jobInformation":{"clent":"x"}})", "\"clent\""},
                  {R"({"jobInformation":{"client":5}})", "\"client\""},
                  {R"({"jobInformation":{"land":1}})", "\"land\""},
                  {R"({"jobInformation":{"letterCode":300}})", "\"letterCode\""},
                  {R"({"jobInformation":{"toolString":[["a","b","c","d","e"]]}})", "\"toolString\""},
                  {R"({"markers":{"anchor":[1]}})", "\"anchor\""},
                  {R"({"markers":{"collar":[1.5]}})", "\"collar\""},
                  {R"({"markers":{"valve":[9223372036854775808]}})", "\"valve\""},
                  {R"({"extra":1})", "\"extra\""}};
    for (const auto& c : writes) {
        const auto r = RunProgram(HELMSCOPE_CLI, {"jobfile", "write", dir.File("w.tdg")}, c.input);
        EXPECT_EQ(r.status, 2) << c.input;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.input << ": " << r.err;
    }
    // A target in a folder that does not exist is a system failure, status 1. An unknown jobfile
    // subcommand is a usage error, status 2.
    EXPECT_EQ(RunProgram(HELMSCOPE_CLI, {"jobfile", "write", dir.File("no/w.tdg")}, "{}").status, 1);
    EXPECT_EQ(RunProgram(HELMSCOPE_CLI, {"jobfile", "list", "x"}).status, 2);
}

TEST(JobFileCli, CsvWriterRecordsLikeTheAcquisition) {
    TempDir dir;
    // Error lines and the blank line are skipped, and a data line with no values writes only its
    // date and time. Only the first comment reaches the CSV; the relayed/R one does not. The day
    // turning to the 16th opens a new job file and a new CSV file, so four paths are reported.
    const std::string input = std::string(kHeaderLine) + "\n" + DataLine(15, 23, "1.5,-2") + "\n" +
                              R"({"kind":"comment","text":"pump on"})"
                              "\n" +
                              R"({"kind":"comment","text":"relayed/R"})"
                              "\n" +
                              R"({"kind":"error","text":"ignored"})"
                              "\n\n" +
                              DataLine(15, 23, "") + "\n" + DataLine(16, 0, "3,4") + "\n" +
                              R"({"kind":"stopped","byItself":true})"
                              "\n";
    const auto r = RunProgram(HELMSCOPE_CLI, {"csv-writer", dir.str()}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = JsonLines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0], json({{"type", "job"}, {"path", dir.File("03152024.tdg")}}));
    EXPECT_EQ(lines[1], json({{"type", "data"}, {"path", dir.File("03152024.csv")}}));
    EXPECT_EQ(lines[2]["path"], dir.File("03162024.tdg"));
    EXPECT_EQ(lines[3]["path"], dir.File("03162024.csv"));

    // The header block every CSV file starts with, with CRLF ends. It is built from kHeaderLine
    // and the program's version text.
    const std::string head =
        "#,Stravik Job Data\r\n#\r\n#,Helmscope version," + HelmscopeVersionText() +
        "\r\n#,Firmware Version,8.6v\r\n#,FPGA Version,3.1\r\n#,SerialNumber,SN-5\r\n"
        "#,JobType,Pumping\r\n#,DialVariable,Pressure,0.00,15000.00\r\n#,VariableList,4,7\r\n"
        "#,PalisorData,1,2\r\n#,UnitList,psi,bpm\r\nDate,Time,Pressure,Rate\r\n";
    EXPECT_EQ(ReadFileBytes(dir.File("03152024.csv")),
              head + "03/15/24,23:04:05,1.500000,-2.000000\r\n##,pump on\r\n03/15/24,23:04:05\r\n");
    EXPECT_EQ(ReadFileBytes(dir.File("03162024.csv")), head + "03/16/24,00:04:05,3.000000,4.000000\r\n");
    for (const char* job : {"03152024.tdg", "03162024.tdg"}) {
        const auto d = RunProgram(HELMSCOPE_CLI, {"jobfile", "dump", dir.File(job)});
        ASSERT_EQ(d.status, 0) << d.err;
        // Each job file the writer made must dump as version 7.
        EXPECT_EQ(json::parse(d.out)["version"], 7);
    }

    // A second run on the same day takes the suffixed names.
    const auto again = RunProgram(HELMSCOPE_CLI, {"csv-writer", dir.str()},
                                  std::string(kHeaderLine) + "\n" + DataLine(15, 1, "1"));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(JsonLines(again.out)[1]["path"], dir.File("03152024-0.csv"));
}

TEST(JobFileCli, CsvWriterBadInputKeepsWhatWasRecorded) {
    TempDir dir;
    struct Case {
        std::string badLine;
        const char* mentions;
    } cases[] = {
        {"{not json", "line 3: not valid JSON"},
        {R"({"kind":"data","tm":[0,0,0,1,0,124,0,0,0],"values":[]})", "line 3: \"time\" is missing"},
        {R"({"kind":"data","time":1,"tm":[0],"values":[]})", "line 3: \"tm\""},
        {R"({"kind":"data","time":1,"tm":[0,0,0,1,0,2147483647,0,0,0],"values":[]})", "line 3: \"tm\""},
        {R"({"kind":"data","time":1,"tm":[0,0,99,1,0,124,0,0,0],"values":[]})", "line 3: \"tm\""},
        {R"({"kind":"header","names":7})", "line 3: \"names\""},
        {R"({"kind":"comment"})", "line 3: \"text\""},
        {R"({"text":"x"})", "line 3: \"kind\""},
        {"[1]", "line 3: each line must be a JSON object"}};
    int run = 0;
    for (const auto& c : cases) {
        const std::string sub = dir.File("r" + std::to_string(run++));
        std::filesystem::create_directory(sub);
        const auto r = RunProgram(HELMSCOPE_CLI, {"csv-writer", sub},
                                  std::string(kHeaderLine) + "\n" + DataLine(15, 9, "1,2") + "\n" +
                                      c.badLine + "\n" + DataLine(15, 9, "5,6") + "\n");
        EXPECT_EQ(r.status, 2) << c.badLine;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        // The record before the bad line must stay in the CSV, and the one after it must never be
        // written; the job file must still read back.
        const std::string csv = ReadFileBytes(sub + "/03152024.csv");
        EXPECT_NE(csv.find("03/15/24,09:04:05,1.000000,2.000000\r\n"), std::string::npos) << c.badLine;
        EXPECT_EQ(csv.find("5.000000"), std::string::npos);
        EXPECT_EQ(RunProgram(HELMSCOPE_CLI, {"jobfile", "dump", sub + "/03152024.tdg"}).status, 0);
    }

    // A folder that is not there, or not a folder: usage error.
    EXPECT_EQ(RunProgram(HELMSCOPE_CLI, {"csv-writer", dir.File("absent")}, "").status, 2);
    WriteFileBytes(dir.File("plain"), "x");
    const auto noFolder = RunProgram(HELMSCOPE_CLI, {"csv-writer", dir.File("plain")}, "");
    EXPECT_EQ(noFolder.status, 2);
    EXPECT_NE(noFolder.err.find("is not a folder"), std::string::npos);
}

TEST(JobFileCli, CsvWriterInAFolderThatTakesNoFiles) {
    // Nobody, not even root, can create files in /proc/self.
    const std::string input =
        std::string(kHeaderLine) + "\n" + DataLine(15, 9, "1") + "\n" + DataLine(15, 9, "2") + "\n";
    // When the job file cannot be created, the attended writer stops with status 1 and says
    // recording stopped.
    const auto stopped = RunProgram(HELMSCOPE_CLI, {"csv-writer", "/proc/self"}, input);
    EXPECT_EQ(stopped.status, 1);
    EXPECT_NE(stopped.err.find("Unable to create file to store job information:\n/proc/self/03152024.tdg: "),
              std::string::npos)
        << stopped.err;
    EXPECT_NE(stopped.err.find("recording stopped"), std::string::npos);
    EXPECT_TRUE(stopped.out.empty());

    // Unattended, the writer reports the CSV failure, asks nothing and still exits with status 0.
    const auto unattended = RunProgram(HELMSCOPE_CLI, {"csv-writer", "/proc/self", "--unattended"}, input);
    EXPECT_EQ(unattended.status, 0);
    EXPECT_NE(unattended.err.find("Unable to create CSV file. /proc/self/03152024.csv: "), std::string::npos)
        << unattended.err;
    EXPECT_EQ(unattended.err.find("continue"), std::string::npos) << "no questions when unattended";
    EXPECT_TRUE(unattended.out.empty());
}
