// helmscope-cli against the simulators: one meter read once, and both calibration jobs recorded
// headless, then played back from the data file they wrote.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CalibrationPeers.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// One row of the meter command table: the simulator's meter spec, the meter kind given to the CLI,
// the expected exit status and the expected JSON output.
struct MeterCase {
    const char* name;
    const char* meter;  // the simulated meter
    const char* kind;   // the command's meter
    // The exit status the CLI must return: 0 in these cases for a reading, 1 for a meter error.
    int status;
    std::string json;
};
// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const MeterCase& c, std::ostream* os) {
    *os << c.name;
}

class MeterCommand : public ::testing::TestWithParam<MeterCase> {};

TEST_P(MeterCommand, PrintsOneReadingOrTheMetersError) {
    const MeterCase& c = GetParam();
    // A single simulated meter on its own pseudo-terminal; the test stops unless Started(1)
    // reports it up.
    MeterSimProcess sim({c.meter});
    ASSERT_TRUE(sim.Started(1));
    const ProgramResult r = RunProgram(HELMSCOPE_CLI, {"meter", c.kind, "--port", sim.Path(0)});
    EXPECT_EQ(r.status, c.status) << r.err;
    // Both sides are parsed before comparing, so key order and spacing in the CLI's output do not
    // matter.
    EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json::parse(c.json)) << r.out;
}

// Each case gives the simulator a meter name, sometimes with a suffix after a colon or a value
// after '=', and the meter kind the CLI is told to read. The final lambda names each test after
// its case.
INSTANTIATE_TEST_SUITE_P(
    Meters, MeterCommand,
    ::testing::Values(
        // The gauge's identification uses the read command too: the reading is its second answer.
        MeterCase{"Gauge", "pressure=1234", "pressure", 0,
                  R"({"meter":"pressure","value":1234.5,"unit":"psi"})"},
        MeterCase{
            "GaugeInBar", "pressure:bar=1234", "pressure", 1,
            R"({"meter":"pressure","error":"Please make sure pressure unit has been correctly set to PSI. )"
            R"(Incorrect response received: 255:A:MRMD:1234.5:BAR"})"},
        MeterCase{
            "SilentGauge", "pressure:silent", "pressure", 1,
            R"({"meter":"pressure","error":"Could not find response delimiter for command: 255:R:MRMD:"})"},
        MeterCase{"Multimeter5491B", "multimeter-5491b", "voltage", 0,
                  R"({"meter":"voltage","value":12.3,"unit":"mA"})"},
        MeterCase{"TemperatureBelowZero", "temp=-658.36", "temp", 0,
                  R"({"meter":"temp","value":-658.36,"unit":"C"})"},
        MeterCase{"GaugeAskedAsMultimeter", "pressure", "voltage", 1,
                  R"({"meter":"voltage","error":"Could not find response delimiter for command: *IDN?"})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Status 2 is returned for an unknown meter kind and for a missing --port. A port path that does
// not exist gives status 1 with a JSON error instead.
TEST(MeterCommandUsage, BadUsageAndMissingPort) {
    EXPECT_EQ(RunProgram(HELMSCOPE_CLI, {"meter", "volts", "--port", "/dev/null"}).status, 2);
    EXPECT_EQ(RunProgram(HELMSCOPE_CLI, {"meter", "temp"}).status, 2);
    TempDir dir;
    // dir.File names a path inside a fresh temporary directory that is never created, so opening
    // it fails.
    const ProgramResult r = RunProgram(HELMSCOPE_CLI, {"meter", "temp", "--port", dir.File("ttyGone")});
    EXPECT_EQ(r.status, 1);
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["meter"], "temp");
    // rfind at position 0 is a prefix test. Only the start of the message up to " (" is fixed; the
    // text after it is not checked.
    EXPECT_EQ(j["error"].get<std::string>().rfind("Could not open port: " + dir.File("ttyGone") + ". (", 0),
              0u)
        << r.out;
}

TEST(CalibrationSourceUsage, BadSourcesAreRefusedBeforeAnythingOpens) {
    // The slave path of one pseudo-terminal pair is given to two roles in the same source.
    PtyPair pty;
    // Every source here must be refused with status 2. Among them are one port used twice, an
    // unknown key, an empty port value and a dead weight that is not a number.
    for (const std::string& source : std::vector<std::string>{
             "calibration:bench", "calibration:switch", "calibration:switch?logger=127.0.0.1:0",
             "calibration:sensor?temp=" + pty.SlavePath() + "&pressure=" + pty.SlavePath(),
             "calibration:sensor?colour=blue",
             "calibration:sensor?temp=", "calibration:sensor?deadweight=lots"}) {
        const ProgramResult r = RunProgram(HELMSCOPE_CLI, {"record", "--seconds", "1", "--source", source});
        EXPECT_EQ(r.status, 2) << source << "\n" << r.err;
    }
    // The duplicate check repeated with a different pair of keys, this time checking the message
    // written to stderr.
    const ProgramResult dup = RunProgram(
        HELMSCOPE_CLI, {"record", "--seconds", "1", "--source",
                        "calibration:sensor?temp=" + pty.SlavePath() + "&pres-output=" + pty.SlavePath()});
    EXPECT_NE(dup.err.find("COM Port: " + pty.SlavePath() + " cannot be used more than once"),
              std::string::npos)
        << dup.err;
}

// The CLI writes one JSON object per line. Blank lines are skipped; any other line that is not
// JSON makes parse throw, which fails the test.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// The path comes from the first event of kind "files". An empty string means none was reported,
// and callers assert against that.
std::string DataFile(const std::vector<nlohmann::json>& events) {
    for (const auto& e : events)
        if (e["kind"] == "files") return e["dataFile"];
    return {};
}

// Records, then plays the data file back through the CLI: the same records come out.
void ExpectPlayback(const std::string& dataFile, const std::vector<std::vector<double>>& recorded) {
    // A "file:" source reads the written data file back through the same CLI.
    const ProgramResult r = RunProgram(HELMSCOPE_CLI, {"read", "--source", "file:" + dataFile});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<double>> played;
    for (const auto& e : JsonLines(r.out))
        if (e["kind"] == "data") played.push_back(e["values"].get<std::vector<double>>());
    EXPECT_EQ(played, recorded);
}

// Parses the data file as comma-separated text. The "Date" row gives the column names from its
// third cell on. Each row whose first cell starts with a digit gives its values from the third
// cell on. All other rows are skipped.
std::vector<std::vector<double>> CsvValues(const std::string& dataFile, std::vector<std::string>* columns) {
    std::ifstream in(dataFile);
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(in, line);) {
        // Drops a trailing carriage return so files with CRLF line ends parse the same as LF ones.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> cells;
        std::istringstream cs(line);
        for (std::string cell; std::getline(cs, cell, ',');) cells.push_back(cell);
        if (cells.size() > 2 && cells[0] == "Date") *columns = {cells.begin() + 2, cells.end()};
        // The cast to unsigned char keeps isdigit defined for bytes above 127. An empty first cell
        // reads the string's terminating null, which is not a digit.
        if (cells.size() > 2 && std::isdigit(static_cast<unsigned char>(cells[0][0]))) {
            std::vector<double> v;
            // stod throws on a cell that is not a number, which fails the test.
            for (std::size_t i = 2; i < cells.size(); ++i) v.push_back(std::stod(cells[i]));
            rows.push_back(v);
        }
    }
    return rows;
}

TEST(CalibrationRecord, LabCalibrationWithEveryMeterAndTheLogger) {
    // Four meters on four pseudo-terminals. Paths 0 to 3 go to pressure, pres-output, temp-output
    // and temp in the source below.
    MeterSimProcess sim({"pressure", "multimeter-5491b", "multimeter", "temp"});
    ASSERT_TRUE(sim.Started(4));
    // Port 0 lets the simulator take a free port, which is read back through Port().
    LoggerSimProcess logger({"--port", "0"});
    ASSERT_TRUE(logger.Started());
    TempDir home;
    const std::string source = "calibration:sensor?pressure=" + sim.Path(0) + "&pres-output=" + sim.Path(1) +
                               "&temp-output=" + sim.Path(2) + "&temp=" + sim.Path(3) +
                               "&logger=127.0.0.1:" + std::to_string(logger.Port()) + "&deadweight=5000";
    const ProgramResult r =
        RunProgram(HELMSCOPE_CLI, {"record", "--home", home.str(), "--records", "3", "--source", source});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const std::string dataFile = DataFile(JsonLines(r.out));
    ASSERT_FALSE(dataFile.empty()) << r.out;
    std::vector<std::string> columns;
    const auto rows = CsvValues(dataFile, &columns);
    ASSERT_GE(rows.size(), 3u);
    ASSERT_GE(columns.size(), 6u);
    // The job's own five columns come first, then the logger's first variable, "Pressure".
    EXPECT_EQ(std::vector<std::string>(columns.begin(), columns.begin() + 6),
              (std::vector<std::string>{"DeadW-Pres", "PresGage", "TempGage", "Pres-Output", "Temp-Output",
                                        "Pressure"}));
    // Each meter moves on by its step with every reading (a reading that came too late under load
    // leaves the previous value): the gauge's 1235.0, 1235.5, ..., the meters' 25.00 C and 12.3 mA
    // onwards, the same step count for every meter of a line.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), columns.size());
        EXPECT_EQ(rows[i][0], 5000.0);
        // The gauge starts at 1235.0 and steps by 0.5. For example, 1236.5 gives (1236.5 − 1235.0)
        // / 0.5 = 3, a whole number of steps.
        const double steps = (rows[i][1] - 1235.0) / 0.5;
        EXPECT_EQ(steps, std::round(steps)) << rows[i][1];
        EXPECT_GE(steps, 0);
        for (int column : {1, 2, 3, 4}) EXPECT_NE(rows[i][static_cast<std::size_t>(column)], 0.0);
        // The 1e-7 offset lifts values that sit just below a multiple of 0.01 in binary. For
        // example, 25.03 − 25.0 comes out slightly under 0.03, so without it fmod would return
        // nearly 0.01 instead of nearly 0.
        EXPECT_NEAR(std::fmod(rows[i][2] - 25.0 + 1e-7, 0.01), 0.0, 1e-6) << rows[i][2];
        EXPECT_NEAR(std::fmod(rows[i][3] - 12.3 + 1e-7, 0.1), 0.0, 1e-6) << rows[i][3];
        if (i > 0) {
            EXPECT_GE(rows[i][1], rows[i - 1][1]);
            EXPECT_GE(rows[i][3], rows[i - 1][3]);
        }
    }
    // The gauge must have stepped at least once over the run.
    EXPECT_GT(rows.back()[1], rows.front()[1]);
    ExpectPlayback(dataFile, rows);
}

TEST(CalibrationRecord, PressureSwitchTripLandsInTheDataFile) {
    MeterSimProcess sim({"pressure=2000"});
    ASSERT_TRUE(sim.Started(1));
    std::vector<std::pair<std::string, std::string>> vars{{"Pressure", "psi"}};
    // Pressure plus eight switches makes nine variables, matching the nine-wide rows below.
    for (int n = 1; n <= 8; ++n) vars.push_back({"PresSwitch" + std::to_string(n), "on"});
    // Switch 4 trips about three seconds into the job.
    ScriptedLogger logger(vars, [](long long i) {
        std::vector<double> row(9, 1.0);
        // The logger's 900 differs from the gauge's value near 2000, so the comment's pressure
        // shows which source was used.
        row[0] = 900;
        row[4] = i < 15 ? 1.0 : 0.0;
        return row;
    });
    TempDir home;
    const std::string source =
        "calibration:switch?pressure=" + sim.Path(0) + "&logger=127.0.0.1:" + std::to_string(logger.Port());
    const ProgramResult r =
        RunProgram(HELMSCOPE_CLI, {"record", "--home", home.str(), "--seconds", "8", "--source", source});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const auto events = JsonLines(r.out);
    std::vector<std::string> comments;
    for (const auto& e : events)
        if (e["kind"] == "comment") comments.push_back(e["text"]);
    ASSERT_EQ(comments.size(), 1u) << r.out;
    // The pressure is the gauge's reading of that second, not the logger's.
    EXPECT_TRUE(std::regex_match(comments[0], std::regex(R"(PresSwitch4 triggered at 20\d\d\.\d0 psi\s*)")))
        << comments[0];
    const std::string dataFile = DataFile(events);
    const std::string text = ReadFileBytes(dataFile);
    EXPECT_NE(text.find("PresSwitch4 triggered at "), std::string::npos) << text;
    std::vector<std::string> columns;
    const auto rows = CsvValues(dataFile, &columns);
    ASSERT_FALSE(columns.empty());
    EXPECT_EQ(columns[0], "PresGage");
    EXPECT_EQ(columns[1], "Pressure");
    // PresGage, then the logger's nine variables: ten columns in all.
    EXPECT_EQ(columns.size(), 10u);
    ExpectPlayback(dataFile, rows);
}

}  // namespace
