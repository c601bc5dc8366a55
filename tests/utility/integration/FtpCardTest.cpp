// The card of a newer logger over FTP: a real FTP server (pyftpdlib) on loopback plays the logger's
// card, the simulator its configuration service.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ConfigPeers.h"
#include "support/LinkPeers.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "utility/LoggerFtp.h"
#include "utility/StravikUtility.h"

namespace fs = std::filesystem;

namespace {

class FtpCard : public ::testing::Test {
protected:
    // Starts an FTP server whose root is card; if it cannot start, the test is skipped with the
    // server's reason before any simulator is made.
    void SetUp() override {
        fs::create_directories(card);
        ftp = std::make_unique<FtpServer>(card);
        if (ftp->Port() <= 0) GTEST_SKIP() << ftp->SkipReason();
    }
    // A client of the newer logger whose card is the FTP server.
    void PointAt(CStravikUtility& u, const ConfigSim& sim, int ftpPort) {
        // A fatal failure inside this void helper ends only the helper; the calling test goes on
        // and fails on its own checks.
        ASSERT_GT(sim.Port(), 0);
        ASSERT_TRUE(u.SetHost("127.0.0.1"));
        u.SetPort(sim.Port());
        u.SetTimeout(15, 0);
        // The card is reached at ftpPort, which need not be the server from SetUp; the
        // unreachable-server test passes a refusing port.
        u.SetFtpServer("127.0.0.1", ftpPort);
    }
    TempDir dir;
    std::string card = dir.File("ftp-card");
    std::unique_ptr<FtpServer> ftp;
};

TEST_F(FtpCard, DeletesEveryFileOfTheCard) {
    // Three files of 5000 bytes each, one name with blanks, all to be removed.
    for (const char* name : {"JOB0001.CSV", "JOB0001.TDG", "name with blanks.csv"})
        WriteFileBytes(card + "/" + name, std::string(5000, 'x'));
    ConfigSim sim(dir.File("sim"), {"--controller", "newer"});
    CStravikUtility u(true);
    PointAt(u, sim, ftp->Port());
    // 1 means success; on failure the error message is printed with the assertion.
    EXPECT_EQ(u.EraseAllFiles(), 1) << u.GetError().message;
    EXPECT_TRUE(fs::is_empty(card));
    // The utility service saw no "K": the newer logger is erased over FTP only.
    for (const auto& c : sim.Commands()) EXPECT_NE(c["command"], "K");

    // An empty card is erased without error.
    EXPECT_EQ(u.EraseAllFiles(), 1) << u.GetError().message;
}

TEST_F(FtpCard, AnEntryThatCannotBeDeletedIsReported) {
    WriteFileBytes(card + "/A.CSV", "a");
    // The folder is the entry that fails; the files named before and after it are still removed.
    fs::create_directories(card + "/folder");
    WriteFileBytes(card + "/Z.CSV", "z");
    ConfigSim sim(dir.File("sim"), {"--controller", "newer"});
    CStravikUtility u(true);
    PointAt(u, sim, ftp->Port());
    // -5 marks a failed erase; the message names both the general failure and the entry "folder".
    EXPECT_EQ(u.EraseAllFiles(), -5);
    EXPECT_NE(u.GetError().message.find("Error occurred while erasing all files"), std::string::npos)
        << u.GetError().message;
    EXPECT_NE(u.GetError().message.find("folder"), std::string::npos) << u.GetError().message;
    // The files around it are gone all the same.
    EXPECT_FALSE(fs::exists(card + "/A.CSV"));
    EXPECT_FALSE(fs::exists(card + "/Z.CSV"));
}

TEST_F(FtpCard, UnreachableFtpServerGivesFileError) {
    ConfigSim sim(dir.File("sim"), {"--controller", "newer"});
    RefusingPort refusing;
    CStravikUtility u(true);
    PointAt(u, sim, refusing.Port());
    // A refused FTP connection also gives -5, so only the message tells it apart from a failed
    // deletion.
    EXPECT_EQ(u.EraseAllFiles(), -5);
    // The operator is told where nothing answered and what to check, not the FTP library's words.
    EXPECT_EQ(u.GetError().message,
              "Error occurred while connecting to the logger's SD card at 127.0.0.1, FTP port " +
                  std::to_string(refusing.Port()) +
                  ". Error details: nothing answers there; check the logger's address and "
                  "its FTP port.");
}

TEST_F(FtpCard, DownloadsByteForByteAndOnlyIntoTheChosenFolder) {
    std::string binary;
    // Every 251st byte from index 0 is a line feed and the rest count through all byte values, so
    // index 13 is a carriage return; any line-end translation would change the file.
    for (int i = 0; i < 70000; ++i) binary += static_cast<char>(i % 251 == 0 ? '\n' : i % 256);
    WriteFileBytes(card + "/JOB0001.TDG", binary);
    const std::string local = dir.File("download");
    fs::create_directories(local);
    // The FTP client is used directly, without the simulator.
    utility::LoggerFtpClient client("127.0.0.1", ftp->Port(), 15);

    std::vector<std::string> names;
    bool connected = false;
    ASSERT_TRUE(client.ListNames(names, connected)) << client.Error().message;
    EXPECT_EQ(names, (std::vector<std::string>{"JOB0001.TDG"}));
    EXPECT_EQ(client.Size("JOB0001.TDG"), 70000);

    long long last = 0;
    // The callback receives the byte count so far; its last call must report all 70000.
    ASSERT_EQ(client.GetFile("JOB0001.TDG", local, [&](long long b) { last = b; }), 0)
        << client.Error().message;
    EXPECT_EQ(last, 70000);
    EXPECT_EQ(ReadFileBytes(local + "/JOB0001.TDG"), binary);  // binary transfer: line ends untouched

    // -2 for a name the card does not have, and no local file is created for it.
    EXPECT_EQ(client.GetFile("MISSING.CSV", local, nullptr), -2);
    EXPECT_FALSE(fs::exists(local + "/MISSING.CSV"));
    WriteFileBytes(local + "/MISSING.CSV", "kept");
    EXPECT_EQ(client.GetFile("MISSING.CSV", local, nullptr), -2);
    EXPECT_EQ(ReadFileBytes(local + "/MISSING.CSV"), "kept");  // a failed download wipes nothing
    // An older, longer 100000-byte local copy is replaced entirely by the 70000-byte download.
    WriteFileBytes(local + "/JOB0001.TDG", std::string(100000, 'o'));
    ASSERT_EQ(client.GetFile("JOB0001.TDG", local, nullptr), 0);
    EXPECT_EQ(ReadFileBytes(local + "/JOB0001.TDG"), binary);  // a longer old file leaves no tail
    // -3 for a name that is not plain; from dir/download, ".." would have reached dir/JOB0001.TDG,
    // which must not exist.
    EXPECT_EQ(client.GetFile("../JOB0001.TDG", local, nullptr), -3);
    EXPECT_NE(client.Error().message.find("not a plain file name"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.File("JOB0001.TDG")));
}

TEST_F(FtpCard, CommandLineUsesFtpForANewerLogger) {
    WriteFileBytes(card + "/A.CSV", "1,2,3\r\n");
    ConfigSim sim(dir.File("sim"), {"--controller", "newer"});
    ASSERT_GT(sim.Port(), 0);
    // Options that run puts before each subcommand: service on the simulator's port, card on the
    // FTP server.
    const std::vector<std::string> base = {"utility",
                                           "--host",
                                           "127.0.0.1",
                                           "--port",
                                           std::to_string(sim.Port()),
                                           "--ftp-host",
                                           "127.0.0.1",
                                           "--ftp-port",
                                           std::to_string(ftp->Port()),
                                           "--timeout",
                                           "15"};
    // Prepends base to the subcommand's arguments and runs the program at HELMSCOPE_CLI, returning
    // its status and output.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), base.begin(), base.end());
        return RunProgram(HELMSCOPE_CLI, args);
    };
    auto list = run({"list"});
    ASSERT_EQ(list.status, 0) << list.out << list.err;
    auto j = nlohmann::json::parse(list.out);
    EXPECT_EQ(j["via"], "ftp");
    // The listing reports it came over FTP, with A.CSV's 7 bytes: "1,2,3" plus CR LF.
    EXPECT_EQ(j["files"], nlohmann::json::parse(R"([{"name":"A.CSV","size":7}])"));

    const std::string local = dir.File("download");
    fs::create_directories(local);
    auto get = run({"get", "A.CSV", local});
    ASSERT_EQ(get.status, 0) << get.out << get.err;
    // CR LF survives the download unchanged.
    EXPECT_EQ(ReadFileBytes(local + "/A.CSV"), "1,2,3\r\n");

    auto erase = run({"erase"});
    ASSERT_EQ(erase.status, 0) << erase.out << erase.err;
    EXPECT_TRUE(fs::is_empty(card));
    // The utility service was only asked for its greeting: no file command reached it.
    EXPECT_TRUE(sim.Commands().empty());
}

}  // namespace
