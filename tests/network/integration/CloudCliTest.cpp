// helmscope-cli's cloud command and cloud:// sources against the simulated cloud, whose relay
// passes on a simulated logger's stream; everything on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/CloudPeers.h"
#include "support/LinkPeers.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

std::vector<nlohmann::json> OfKind(const std::vector<nlohmann::json>& lines, const std::string& kind) {
    std::vector<nlohmann::json> out;
    for (const auto& j : lines)
        if (j.value("kind", "") == kind) out.push_back(j);
    return out;
}

std::string RelaySource(const CloudSimProcess& sim, const std::string& query) {
    return "cloud://127.0.0.1:" + std::to_string(sim.RelayPort()) + "?" + query;
}

}  // namespace

TEST(CloudCli, PrintsCompaniesAndBoxes) {
    CloudSimProcess sim({});
    ASSERT_TRUE(sim.Started());
    const ProgramResult companies =
        RunProgram(HELMSCOPE_CLI, {"cloud", "companies", "--directory", sim.DirectoryUrl()});
    ASSERT_EQ(companies.status, 0) << companies.err;
    const auto c = JsonLines(companies.out);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], (nlohmann::json{{"kind", "company"}, {"id", 7}, {"name", "Northgate Well Services"}}));
    EXPECT_EQ(c[1]["id"], 12);

    const ProgramResult boxes =
        RunProgram(HELMSCOPE_CLI, {"cloud", "boxes", "7", "--directory", sim.DirectoryUrl()});
    ASSERT_EQ(boxes.status, 0) << boxes.err;
    const auto b = JsonLines(boxes.out);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0]["serialNumber"], "TS1001");
    EXPECT_EQ(b[0]["caption"], "TS1001 (Unit 12)");
    EXPECT_EQ(b[1]["caption"], "TS1002");
    EXPECT_EQ(b[2]["isSample"], true);
}

TEST(CloudCli, FailuresPrintAnErrorObject) {
    CloudSimProcess html({"--content-type", "text/html"});
    ASSERT_TRUE(html.Started());
    TempDir home;
    struct Case {
        std::vector<std::string> args;
        nlohmann::json error;
    };
    const std::vector<Case> cases = {
        {{"cloud", "companies", "--directory", html.DirectoryUrl()},
         {{"kind", "error"}, {"code", -1}, {"text", "Invalid content-type"}}},
        {{"cloud", "boxes", "7", "--directory", html.DirectoryUrl()},
         {{"kind", "error"}, {"code", -1}, {"text", "Invalid content-type"}}},
        // Nothing configured: nothing is contacted.
        {{"cloud", "companies", "--home", home.str()},
         {{"kind", "error"}, {"code", 0}, {"text", "No cloud directory is configured"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const ProgramResult r = RunProgram(HELMSCOPE_CLI, c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        const auto lines = JsonLines(r.out);
        ASSERT_EQ(lines.size(), 1u) << r.out;
        EXPECT_EQ(lines[0], c.error);
    }
    EXPECT_EQ(
        RunProgram(HELMSCOPE_CLI, {"cloud", "boxes", "seven", "--directory", html.DirectoryUrl()}).status, 2);
}

TEST(CloudCli, RelayLoginAnswers) {
    LoggerSimProcess logger({"--period", "50"});
    ASSERT_TRUE(logger.Started());
    CloudSimProcess sim(
        {"--logger", "127.0.0.1:" + std::to_string(logger.Port()), "--password", "pa&ss word"});
    ASSERT_TRUE(sim.Started());
    CloudSimProcess unconnected({});
    ASSERT_TRUE(unconnected.Started());
    struct Case {
        std::string source;
        std::string error;  // empty: records arrive
    };
    // Without password=, the environment gives it (kept off the command line).
    ::setenv("HELMSCOPE_CLOUD_PASSWORD", "pa&ss word", 1);
    const std::vector<Case> cases = {
        {RelaySource(sim, "company=7&box=TS1001&password=pa%26ss+word"), ""},
        {RelaySource(sim, "company=7&box=TS1001"), ""},
        // A sample box takes no password.
        {RelaySource(sim, "company=7&box=SAMPLE1"), ""},
        {RelaySource(sim, "company=7&box=TS1001&password=wrong"), "Password is incorrect"},
        {RelaySource(sim, "company=12&box=TS1001&password=pa%26ss+word"),
         "Stravik is not registered on the cloud. Please use Stravik Utilities to configure the cloud IP on "
         "the "
         "Stravik"},
        {RelaySource(unconnected, "company=7&box=TS1001&password=secret"),
         "Stravik is not connected to the cloud. Please use Stravik Utilities to configure the cloud IP on "
         "the "
         "Stravik"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const ProgramResult r = RunProgram(HELMSCOPE_CLI, {"read", "--source", c.source, "--records", "3"});
        const auto lines = JsonLines(r.out);
        if (c.error.empty()) {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(OfKind(lines, "header").size(), 1u) << r.out;
            EXPECT_EQ(OfKind(lines, "data").size(), 3u) << r.out;
        } else {
            EXPECT_EQ(r.status, 1);
            const auto errors = OfKind(lines, "error");
            ASSERT_EQ(errors.size(), 1u) << r.out;
            EXPECT_EQ(errors[0]["text"], c.error);
        }
    }
    ::unsetenv("HELMSCOPE_CLOUD_PASSWORD");
}

TEST(CloudCli, RecordsARelayJobWithoutShowingThePassword) {
    LoggerSimProcess logger({"--period", "50"});
    ASSERT_TRUE(logger.Started());
    CloudSimProcess sim(
        {"--logger", "127.0.0.1:" + std::to_string(logger.Port()), "--password", "s3cr3t-word"});
    ASSERT_TRUE(sim.Started());
    TempDir home;
    const ProgramResult r = RunProgram(
        HELMSCOPE_CLI, {"record", "--source", RelaySource(sim, "company=7&box=TS1001&password=s3cr3t%2Dword"),
                        "--home", home.str(), "--records", "20"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto lines = JsonLines(r.out);
    const auto connected = OfKind(lines, "connected");
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0]["source"], RelaySource(sim, "company=7&box=TS1001&password=********"));
    EXPECT_EQ(r.out.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(r.err.find("s3cr3t"), std::string::npos);
    const auto files = OfKind(lines, "files");
    ASSERT_FALSE(files.empty()) << r.out;
    const std::string data = ReadFileBytes(files[0]["dataFile"]);
    // The data file holds the header and at least the twenty records counted.
    std::size_t dataLines = 0;
    std::istringstream in(data);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') ++dataLines;
    EXPECT_GE(dataLines, 20u) << data.substr(0, 400);
    EXPECT_GE(OfKind(lines, "records").back()["count"].get<int>(), 20);
}
