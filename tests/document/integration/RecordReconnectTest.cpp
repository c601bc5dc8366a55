// helmscope-cli record left running on a site computer: the logger restarts (the simulator is
// killed and started again on the same port) and the recording goes on in the same job day's
// files, with the link's loss and return said on standard output.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "DocRig.h"
#include "support/ChildProcess.h"
#include "support/RunProgram.h"

using namespace docrig;

namespace {

std::vector<std::string> DataLines(const std::string& csv) {
    std::vector<std::string> out;
    std::istringstream in(csv);
    // Record lines start with the date ("MM/DD/YY,"); header and comment lines do not.
    for (std::string line; std::getline(in, line);)
        if (line.size() > 9 && line[2] == '/' && line[5] == '/' && line[8] == ',') out.push_back(line);
    return out;
}

// The next {"kind":"link"} event in the given state; null when none came.
nlohmann::json NextLink(ChildProcess& recorder, const std::string& state) {
    for (;;) {
        const std::string prefix = "{\"kind\":\"link\"";
        const std::string rest = recorder.WaitForLine(prefix);
        if (rest.empty()) return nullptr;
        nlohmann::json j = nlohmann::json::parse(prefix + rest);
        if (j.value("state", "") == state) return j;
    }
}

}  // namespace

TEST(RecordReconnect, ALoggerRestartIsRecordedThroughInTheSameFiles) {
    UtcZone zone;
    TempDir home;
    WriteFileBytes(home.File("Helmscope.config"), LoopbackDefaultConfig());
    int port;
    {
        LoopbackListener probe;
        port = probe.Port();
    }
    const std::int64_t start = Utc(2026, 4, 7, 9, 30, 0);
    auto sim = std::make_unique<LoggerSimProcess>(std::vector<std::string>{
        "--port", std::to_string(port), "--period", "20", "--start", std::to_string(start)});
    ASSERT_TRUE(sim->Started());
    RefusingPort noService;
    ChildProcess recorder(
        HELMSCOPE_CLI,
        {"record", "--source", "tcp://127.0.0.1:" + std::to_string(port), "--home", home.str(),
         "--utility-port", std::to_string(noService.Port()), "--every", "20", "--retry-seconds", "1"});
    ASSERT_FALSE(recorder.WaitForLine("{\"kind\":\"connected\"").empty());
    ASSERT_FALSE(recorder.WaitForLine("{\"kind\":\"records\",\"count\":40").empty());

    sim.reset();  // the logger goes away
    const nlohmann::json lost = NextLink(recorder, "lost");
    ASSERT_FALSE(lost.is_null());
    EXPECT_FALSE(lost.value("reason", "").empty());
    sim = std::make_unique<LoggerSimProcess>(std::vector<std::string>{
        "--port", std::to_string(port), "--period", "20", "--start", std::to_string(start + 600)});
    ASSERT_TRUE(sim->Started());
    ASSERT_FALSE(NextLink(recorder, "back").is_null());
    // Forty more records after the return.
    const long long before = lost.value("records", 0LL);
    bool more = false;
    recorder.ReadAnnouncements(
        [&](const std::string& line) {
            if (line.rfind("{\"kind\":\"records\"", 0) == 0 &&
                nlohmann::json::parse(line).value("count", 0LL) >= before + 40)
                more = true;
        },
        [&] { return more; });
    ASSERT_TRUE(more);
    EXPECT_EQ(recorder.Terminate(), 0);

    // One data file holds both stretches, each record once, in order, under one header.
    const std::string folder = home.File("Data");
    std::vector<std::string> csvs;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".csv") csvs.push_back(e.path().string());
    ASSERT_EQ(csvs.size(), 1u);
    const std::string csv = ReadFileBytes(csvs[0]);
    const std::vector<std::string> lines = DataLines(csv);
    ASSERT_GE(lines.size(), static_cast<std::size_t>(before + 40));
    EXPECT_EQ(lines.front().substr(0, 17), "04/07/26,09:30:00");
    EXPECT_EQ(lines.back().substr(0, 14), "04/07/26,09:40");
    std::size_t jumps = 0;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i].substr(9, 5) != lines[i - 1].substr(9, 5)) ++jumps;
    EXPECT_EQ(jumps, 1u) << "the records of the two connections follow each other once";
    const std::string header = "#,Stravik Job Data";
    EXPECT_EQ(csv.find(header, csv.find(header) + 1), std::string::npos) << "one header";
}
