// helmscope-cli logger-files against the simulator's configuration service and an FTP card.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/ConfigPeers.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

struct Cli {
    int status;
    nlohmann::json out;
};

// Prefixes "logger-files" to the arguments, runs the CLI and parses its standard output.
// Exceptions are off for the parse, so output that is not JSON gives a discarded value instead of
// throwing, and the assertions below then fail with that value printed.
Cli RunCli(std::vector<std::string> args) {
    args.insert(args.begin(), "logger-files");
    const ProgramResult r = RunProgram(HELMSCOPE_CLI, args);
    return {r.status, nlohmann::json::parse(r.out, nullptr, false)};
}

TEST(LoggerFilesCli, OlderLoggerListGetAndErase) {
    TempDir dir;
    ConfigSim sim(dir.File("sim"), {"--controller", "older"});
    ASSERT_GT(sim.Port(), 0);
    std::string job(3000, '\0');
    // Byte i is i*13 cut to a char, so the 3000 bytes include zeros and line-end bytes. Any
    // translation of the data on its way down would break the equality check below.
    for (std::size_t i = 0; i < job.size(); ++i) job[i] = static_cast<char>(i * 13);
    WriteFileBytes(sim.FilesDir() + "/JOB0007.CSV", job);
    const std::string port = std::to_string(sim.Port());
    const std::vector<std::string> at = {"--host", "127.0.0.1", "--port", port};
    // Puts host and port in front of each subcommand's own arguments.
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), at.begin(), at.end());
        return more;
    };

    const Cli list = RunCli(with({"list"}));
    ASSERT_EQ(list.status, 0) << list.out;
    // With no FTP port given, the older logger's card is listed through the utility service, as
    // "via" reports.
    EXPECT_EQ(list.out["via"], "utility");
    ASSERT_EQ(list.out["files"].size(), 1u);
    EXPECT_EQ(list.out["files"][0]["name"], "JOB0007.CSV");

    fs::create_directories(dir.File("out"));
    const Cli get = RunCli(with({"get", "JOB0007.CSV", "--to", dir.File("out")}));
    ASSERT_EQ(get.status, 0) << get.out;
    EXPECT_EQ(ReadFileBytes(dir.File("out/JOB0007.CSV")), job);

    // A missing file on the card is a failure with the logger's message, not success.
    const Cli missing = RunCli(with({"get", "NOPE.CSV", "--to", dir.File("out")}));
    // Status 1 is a failure the logger reported, distinct from the status 2 given for a refused
    // command line.
    EXPECT_EQ(missing.status, 1) << missing.out;

    // Erasing needs --yes; without it nothing is sent.
    EXPECT_EQ(RunCli(with({"erase"})).status, 2);
    EXPECT_TRUE(sim.Texts({"K"}).empty());
    const Cli erase = RunCli(with({"erase", "--yes"}));
    EXPECT_EQ(erase.status, 0) << erase.out;
    EXPECT_EQ(erase.out["messages"].back()["text"], "SD is being erased");
    // Waits until the simulator has logged at least one command, because the erase may be recorded
    // after the CLI has already exited.
    EXPECT_EQ(sim.WaitForCommands(1).empty(), false);
    EXPECT_EQ(sim.Texts({"K"}).size(), 1u);
}

TEST(LoggerFilesCli, NewerLoggerPutAndListOverFtp) {
    TempDir dir;
    const std::string card = dir.File("card");
    fs::create_directories(card);
    FtpServer ftp(card);
    // Skipped, not failed, when no FTP server can be started on this machine.
    if (ftp.Port() <= 0) GTEST_SKIP() << ftp.SkipReason();
    ConfigSim sim(dir.File("sim"), {"--controller", "newer"});
    ASSERT_GT(sim.Port(), 0);
    const std::vector<std::string> at = {"--host",     "127.0.0.1",
                                         "--port",     std::to_string(sim.Port()),
                                         "--ftp-port", std::to_string(ftp.Port())};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), at.begin(), at.end());
        return more;
    };
    const std::string body = "a\r\nb\n\x00\xff";
    WriteFileBytes(dir.File("UP.TDG"), body);
    const Cli put = RunCli(with({"put", dir.File("UP.TDG")}));
    ASSERT_EQ(put.status, 0) << put.out;
    EXPECT_EQ(ReadFileBytes(card + "/UP.TDG"), body);
    const Cli list = RunCli(with({"list"}));
    ASSERT_EQ(list.status, 0) << list.out;
    // With an FTP port given to a newer logger, listing goes over FTP and reports the size the
    // card holds.
    EXPECT_EQ(list.out["via"], "ftp");
    ASSERT_EQ(list.out["files"].size(), 1u);
    EXPECT_EQ(list.out["files"][0]["size"], static_cast<long long>(body.size()));
}

}  // namespace
