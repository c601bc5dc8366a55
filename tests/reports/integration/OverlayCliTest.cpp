// helmscope-cli overlay (an overlay file as JSON lines), run as a program on real files. (render,
// which draws chart pages, is tested with the pages in tests/reports/gui.)
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "jobdata/CsvFile.h"
#include "jobdata/JobFile.h"
#include "jobdata/JobHeader.h"
#include "support/AppHome.h"
#include "support/RunProgram.h"

using nlohmann::json;

namespace {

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

ProgramResult Cli(const test_support::AppHome& home, const std::vector<std::string>& args) {
    ::setenv("HELMSCOPE_HOME", home.Home().c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    return RunProgram(HELMSCOPE_CLI, args);
}

TEST(OverlayCli, PrintsHeaderAndRecordsInReadsShapes) {
    test_support::AppHome home;
    WriteFileBytes(home.File("plan.csv"),
                   "Time,Pressure (psi),Rate (bpm),X,Y,Z\r\n1.5,1000,2.5\r\n1500,1,2,3,4,5,6\r\n");
    const ProgramResult r = Cli(
        home, {"overlay", home.File("plan.csv"), "--format", "ascii", "--minutes", "--date", "2024-03-14"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = JsonLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0]["kind"], "header");
    EXPECT_EQ(lines[0]["varCount"], 4);  // columns past the fourth are ignored
    EXPECT_EQ(lines[0]["names"][0], "Pressure");
    EXPECT_EQ(lines[0]["units"][1], "bpm");
    EXPECT_EQ(lines[1]["kind"], "data");
    EXPECT_EQ(lines[1]["time"], 1710374400 + 90);  // 00:01:30 on the given date
    EXPECT_EQ(lines[1]["values"], json::array({1000, 2.5}));
    EXPECT_EQ(lines[2]["time"], 1710374400 + 1 * 3600);  // 25 h wrap to 01:00:00, same date
    EXPECT_EQ(lines[2]["values"].size(), 4u);
}

TEST(OverlayCli, BadInputAndMissingFile) {
    test_support::AppHome home;
    WriteFileBytes(home.File("native.txt"), "## plan\n# Stravik\n# Pressure\n10 1\nnoise\n20 x\n30 3\n");
    ProgramResult r = Cli(home, {"overlay", home.File("native.txt"), "--date", "2024-03-14"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(JsonLines(r.out).size(), 2u) << r.out;  // the header and the record before the bad line
    EXPECT_NE(r.err.find("line 6: the value \"x\" is not a number; reading stopped there"), std::string::npos)
        << r.err;

    r = Cli(home, {"overlay", home.File("absent.txt")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Overlay file has not been initialized"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;

    for (const std::vector<std::string>& bad : {std::vector<std::string>{"overlay"},
                                                {"overlay", "f", "--format", "xml"},
                                                {"overlay", "f", "--date", "2024-02-30"},
                                                {"overlay", "f", "--minutes"}})
        EXPECT_EQ(Cli(home, bad).status, 2);
}

}  // namespace
