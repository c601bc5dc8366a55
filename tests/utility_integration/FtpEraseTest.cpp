// Erasing the card of a newer logger goes over FTP: a real FTP server (pyftpdlib) on loopback plays
// the logger's card, the simulator its configuration service.
#include <gtest/gtest.h>

#include <filesystem>

#include "Peers.h"
#include "support/LinkPeers.h"
#include "support/TempDir.h"
#include "utility/StravikUtility.h"

namespace fs = std::filesystem;

namespace {

class FtpErase : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(card);
        ftp = std::make_unique<FtpServer>(card);
        if (ftp->Port() <= 0) GTEST_SKIP() << ftp->SkipReason();
    }
    // A client of the newer logger whose card is the FTP server.
    void PointAt(CStravikUtility& u, const ConfigSim& sim, int ftpPort) {
        ASSERT_GT(sim.Port(), 0);
        ASSERT_TRUE(u.SetHost("127.0.0.1"));
        u.SetPort(sim.Port());
        u.SetTimeout(15, 0);
        u.SetFtpServer("127.0.0.1", ftpPort);
    }
    TempDir dir;
    std::string card = dir.File("ftp-card");
    std::unique_ptr<FtpServer> ftp;
};

TEST_F(FtpErase, DeletesEveryFileOfTheCard) {
    for (const char* name : {"JOB0001.CSV", "JOB0001.TDG", "name with blanks.csv"})
        WriteFileBytes(card + "/" + name, std::string(5000, 'x'));
    ConfigSim sim(dir.File("sim"), {"--controller", "newer"});
    CStravikUtility u(true);
    PointAt(u, sim, ftp->Port());
    EXPECT_EQ(u.EraseAllFiles(), 1) << u.GetError().text;
    EXPECT_TRUE(fs::is_empty(card));
    // The utility service saw no "K": the newer logger is erased over FTP only.
    for (const auto& c : sim.Commands()) EXPECT_NE(c["command"], "K");

    // An empty card is erased without error.
    EXPECT_EQ(u.EraseAllFiles(), 1) << u.GetError().text;
}

TEST_F(FtpErase, AnEntryThatCannotBeDeletedIsReported) {
    WriteFileBytes(card + "/A.CSV", "a");
    fs::create_directories(card + "/folder");
    WriteFileBytes(card + "/Z.CSV", "z");
    ConfigSim sim(dir.File("sim"), {"--controller", "newer"});
    CStravikUtility u(true);
    PointAt(u, sim, ftp->Port());
    EXPECT_EQ(u.EraseAllFiles(), -5);
    EXPECT_NE(u.GetError().text.find("An error occurred while erasing all files"), std::string::npos)
        << u.GetError().text;
    EXPECT_NE(u.GetError().text.find("folder"), std::string::npos) << u.GetError().text;
    // The files around it are gone all the same.
    EXPECT_FALSE(fs::exists(card + "/A.CSV"));
    EXPECT_FALSE(fs::exists(card + "/Z.CSV"));
}

TEST_F(FtpErase, UnreachableFtpServerGivesFileError) {
    ConfigSim sim(dir.File("sim"), {"--controller", "newer"});
    RefusingPort refusing;
    CStravikUtility u(true);
    PointAt(u, sim, refusing.Port());
    EXPECT_EQ(u.EraseAllFiles(), -5);
    EXPECT_NE(u.GetError().text.find("An error occurred while connecting to stravik"), std::string::npos)
        << u.GetError().text;
}

}  // namespace
