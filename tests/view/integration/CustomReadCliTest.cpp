// helmscope-cli read --custom against the logger simulator, beside a recording of the same job:
// the read gains the custom columns and values, the data file keeps the stream as received.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/LinkPeers.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// Four custom variables over the logger's columns; the checks below show type 0 as a sum, type 1
// as a difference, type 2 as the spread over recent values, and Lost naming "pressure" in lower
// case.
constexpr const char* kConfig =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Helmscope version=\"2\">\r\n"
    "<stravikDevice ip=\"127.0.0.1\" port=\"5000\"/>\r\n"
    "<customVariables>"
    "<variable name=\"PW\" type=\"0\"><variables><variable name=\"Pressure\"/><variable name=\"WHP\"/>"
    "</variables></variable>"
    "<variable name=\"Drop\" type=\"1\"><variables><variable name=\"Pressure\"/><variable name=\"WHP\"/>"
    "</variables></variable>"
    "<variable name=\"RateDev\" type=\"2\"><variables><variable name=\"Rate\"/></variables></variable>"
    "<variable name=\"Lost\" type=\"0\"><variables><variable name=\"pressure\"/><variable name=\"Rate\"/>"
    "</variables></variable>"
    "</customVariables>\r\n</Helmscope>\r\n";

}  // namespace

TEST(CustomReadCli, ReadPrintsCustomColumnsWhileTheRecordedFileHasNone) {
    // The simulator's fixed start time is then read as UTC whatever the machine's zone.
    setenv("TZ", "UTC", 1);
    LoggerSimProcess sim({"--period", "5", "--start", "2026-04-07 09:30:00"});
    ASSERT_TRUE(sim.Started());
    RefusingPort noUtility;
    TempDir home;
    WriteFileBytes(home.File("Helmscope.config"), kConfig);
    const std::string source = "tcp://127.0.0.1:" + std::to_string(sim.Port());

    // record runs in the background for 60 records while read takes 40 from the same source; read
    // finishes first, and record is then awaited with a limit of 60000.
    ProgramProcess record(HELMSCOPE_CLI,
                          {"record", "--source", source, "--home", home.str(), "--utility-port",
                           std::to_string(noUtility.Port()), "--records", "60"});
    const ProgramResult read = RunProgram(
        HELMSCOPE_CLI, {"read", "--source", source, "--home", home.str(), "--custom", "--records", "40"});
    ASSERT_EQ(read.status, 0) << read.err;
    ProgramResult recorded;
    ASSERT_TRUE(record.Wait(60000, recorded));
    ASSERT_EQ(recorded.status, 0) << recorded.err;

    // read prints one JSON object per line, each with a "kind" of "header" or "data".
    std::istringstream lines(read.out);
    std::string line;
    int records = 0;
    std::vector<double> rates;
    bool header = false;
    while (std::getline(lines, line)) {
        const auto j = nlohmann::json::parse(line);
        if (j["kind"] == "header") {
            header = true;
            // The six received columns, then the four custom ones with a "*" added to each name.
            EXPECT_EQ(j["names"], nlohmann::json({"Pressure", "Rate", "Density", "Volume", "TotalVolume",
                                                  "WHP", "PW*", "Drop*", "RateDev*", "Lost*"}));
            EXPECT_EQ(j["customColumnCount"], 4);
            // Index 6, the first custom column, maps to no device variable and holds -1.
            EXPECT_EQ(j["variableList"][6], -1);
        } else if (j["kind"] == "data") {
            const std::vector<double> v = j["values"];
            ASSERT_EQ(v.size(), 10u) << line;
            EXPECT_DOUBLE_EQ(v[6], v[0] + v[5]);
            EXPECT_DOUBLE_EQ(v[7], v[0] - v[5]);
            // "pressure" matches no column, so Lost sums only Rate and equals it.
            EXPECT_DOUBLE_EQ(v[9], v[1]) << "a source differing in case is not a column";
            // The rate's spread over the last 20 records.
            rates.push_back(v[1]);
            // The window holds fewer than 20 records at the start: on the third record n is 3 and
            // the mean covers all three.
            const std::size_t n = std::min<std::size_t>(rates.size(), 20);
            double mean = 0, squares = 0;
            for (std::size_t i = rates.size() - n; i < rates.size(); ++i) mean += rates[i] / double(n);
            for (std::size_t i = rates.size() - n; i < rates.size(); ++i)
                squares += (rates[i] - mean) * (rates[i] - mean);
            // Population spread: the squared differences are divided by n, not n - 1.
            EXPECT_NEAR(v[8], std::sqrt(squares / double(n)), 1e-9);
            ++records;
        }
    }
    EXPECT_TRUE(header);
    EXPECT_EQ(records, 40);

    // The data file recorded from the same job at the same time: the six received columns only.
    std::string csv;
    // With more than one .csv file in Data, the last one listed is the one checked.
    for (const auto& e : std::filesystem::directory_iterator(home.File("Data")))
        if (e.path().extension() == ".csv") csv = ReadFileBytes(e.path().string());
    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(csv.find("PW*"), std::string::npos);
    // The column names line begins with "Date,"; the first data line follows straight after it.
    const std::size_t names = csv.find("\nDate,");
    ASSERT_NE(names, std::string::npos) << csv.substr(0, 400);
    const std::size_t first = csv.find('\n', names + 1) + 1;
    const std::string dataLine = csv.substr(first, csv.find('\n', first) - first);
    // The length drops the newline and the byte before it, the line end, from the names line.
    const std::string namesLine = csv.substr(names + 1, first - names - 2);
    // Equal comma counts mean each data row has exactly as many fields as there are names, with no
    // custom values appended.
    EXPECT_EQ(std::count(dataLine.begin(), dataLine.end(), ','),
              std::count(namesLine.begin(), namesLine.end(), ','))
        << namesLine << "\n"
        << dataLine;
    EXPECT_EQ(namesLine.find("Drop"), std::string::npos) << namesLine;
}
