// A TCP source that sends a whole job at once, far faster than it can be stored: flow control holds
// it back and the data file gets every record (a source that cannot be held back is counted in
// DriverQueueTest).
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "DocRig.h"
#include "support/RunProgram.h"

using namespace docrig;

TEST(RecordFlood, AFastTcpSourceLosesNothing) {
    UtcZone zone;
    TempDir home;
    WriteFileBytes(home.File("Helmscope.config"), LoopbackDefaultConfig());
    constexpr int kRecords = 100000;
    std::string job =
        "#  Stravik Job Data\n# SerialNumber SN-9\n# Firmware Version: 9.6a\n# FPGA Version: 3.1\n"
        "# JobType Cementing\n# DialVariable Pressure Min 0.00 Max 15000.00\n# PalisorData 0 0 0\n"
        "# VariableList 0 1 2\n# UnitList psi bpm bbl\n# Pressure Rate Volume\n";
    const std::int64_t start = Utc(2026, 4, 7, 9, 0, 0);
    for (int i = 0; i < kRecords; ++i)
        job += DataLine(start + i / 100, {static_cast<double>(i), 2, 3}, i % 100);
    LoggerPeer logger;
    RefusingPort noService;
    std::thread peer([&] {
        if (!logger.Accept()) return;
        logger.Send(job);
        logger.Close();
    });
    const ProgramResult r = RunProgram(
        HELMSCOPE_CLI,
        {"record", "--no-reconnect", "--source", "tcp://127.0.0.1:" + std::to_string(logger.listener.Port()),
         "--home", home.str(), "--utility-port", std::to_string(noService.Port()), "--every", "100000"});
    peer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("\"kind\":\"dropped\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"kind\":\"stopped\",\"byItself\":true,\"records\":" + std::to_string(kRecords)),
              std::string::npos)
        << r.out;
    std::istringstream csv(ReadFileBytes(home.File("Data") + "/04072026.csv"));
    int lines = 0;
    for (std::string line; std::getline(csv, line);)
        if (line.rfind("04/07/26,", 0) == 0) ++lines;
    EXPECT_EQ(lines, kRecords);
}
