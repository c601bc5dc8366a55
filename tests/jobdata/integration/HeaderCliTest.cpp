/*
 * Runs the command-line program as a child process to check its two header commands. parse-header
 * turns header text on standard input into a JSON object on standard output, and format-header
 * turns such an object back into header text. Bad input to format-header must end with status 2,
 * and the error must name the key or problem at fault.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/RunProgram.h"

TEST(HeaderCli, ParseAndFormatRoundTrip) {
    const std::string header =
        "#  Stravik Job Data\n# SerialNumber SN-9\n# Firmware Version: 8.7w\n# FPGA Version: 2\n"
        "# JobType Slickline\n# DialVariable Tension Min 0.00 Max 8000.00\n# PalisorData 1 2\n"
        "# VariableList 3 5\n# UnitList ft lbs\n# DiagInfo 3V 3.3 5V 5 OverV 0 Accl 1 ADSVcc 5 ADSRef 2.5 "
        "ADSTemp 30 ok\n"
        "# Depth Tension\n";
    // The names come from the header's last line, Depth and Tension, so varCount is 2; the
    // Slickline job type comes back as 1.
    const auto parsed = RunProgram(HELMSCOPE_CLI, {"parse-header"}, header);
    ASSERT_EQ(parsed.status, 0) << parsed.err;
    const auto j = nlohmann::json::parse(parsed.out);
    EXPECT_EQ(j["varCount"], 2);
    EXPECT_EQ(j["names"], nlohmann::json({"Depth", "Tension"}));
    EXPECT_EQ(j["jobType"], 1);
    // dialIndex 1 is the place of the dial variable, Tension, among the names.
    EXPECT_EQ(j["dialIndex"], 1);
    EXPECT_EQ(j["knownIndex"][1], 0);
    EXPECT_EQ(j["sourceSeen"], true);
    EXPECT_EQ(j["diagInfo"]["ADSTemp"], 30.0);
    EXPECT_EQ(j["diagInfo"]["text"], "ok");

    // Formatting the parsed object and parsing it again must keep each listed key; diagInfo and
    // sourceSeen are left out of this comparison.
    const auto formatted = RunProgram(HELMSCOPE_CLI, {"format-header"}, parsed.out);
    ASSERT_EQ(formatted.status, 0) << formatted.err;
    const auto again = RunProgram(HELMSCOPE_CLI, {"parse-header"}, formatted.out);
    ASSERT_EQ(again.status, 0);
    const auto k = nlohmann::json::parse(again.out);
    for (const char* key :
         {"varCount", "names", "units", "variableList", "palisorData", "dialName", "dialMin", "dialMax",
          "dialIndex", "jobType", "knownIndex", "serialNumber", "firmwareVersion", "fpgaVersion"})
        EXPECT_EQ(k[key], j[key]) << key;
}

TEST(HeaderCli, CsvHeaderAndBadInput) {
    // --csv reads the comma-separated form with CRLF line ends. Date and Time in the last line are
    // not taken as variables, so only Pressure is named, and the Acid job type comes back as 4.
    const auto csv = RunProgram(HELMSCOPE_CLI, {"parse-header", "--csv"},
                                "#,JobType,Acid\r\n#,UnitList,psi\r\n#,Date,Time,Pressure\r\n");
    ASSERT_EQ(csv.status, 0);
    const auto j = nlohmann::json::parse(csv.out);
    EXPECT_EQ(j["jobType"], 4);
    EXPECT_EQ(j["names"], nlohmann::json({"Pressure"}));

    // Each input must be refused: not JSON, not an object, a wrong type, a varCount of 40, or a
    // number too big for its field, such as 4294967296, one past the largest 32-bit unsigned
    // value.
    struct Case {
        const char* input;
        const char* mentions;
    } cases[] = {{"not json", "not valid JSON"},
                 {"{\"names\": 5}", "\"names\""},
                 {"{\"varCount\": 40}", "\"varCount\""},
                 {"{\"dialMin\": \"low\"}", "\"dialMin\""},
                 {"{\"dialIndex\": 1e300}", "\"dialIndex\""},
                 {"{\"jobType\": 4294967296}", "\"jobType\""},
                 {"[1,2]", "object"}};
    for (const auto& c : cases) {
        const auto r = RunProgram(HELMSCOPE_CLI, {"format-header"}, c.input);
        EXPECT_EQ(r.status, 2) << c.input;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    }
}
