// helmscope-cli record on a real, small and full disk: a tmpfs mounted in a private mount namespace
// (root only; skipped otherwise), so nothing outside the test sees it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "DocRig.h"
#include "support/RunProgram.h"

using namespace docrig;

namespace {

// Runs record with its data folder on a tmpfs of sizeKiB (filled up first when fill), and copies
// what it wrote to out before the namespace, and with it the tmpfs, goes away.
ProgramResult RecordOnTinyDisk(const TempDir& home, const std::string& out, int simPort, int utilityPort,
                               int sizeKiB, bool fill) {
    const std::string data = home.File("Data");
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(out);
    const std::string script = "mount -t tmpfs -o size=" + std::to_string(sizeKiB) +
                               "k helmscope-test \"$1\" || exit 77\n" +
                               (fill ? "cat /dev/zero > \"$1/fill\" 2>/dev/null\n" : "") +
                               "\"$2\" record --no-reconnect --source tcp://127.0.0.1:\"$3\" --home \"$4\" "
                               "--utility-port \"$5\" --every 1000\n"
                               "rc=$?\nrm -f \"$1/fill\"\ncp -a \"$1\"/. \"$6\"/\nexit $rc\n";
    return RunProgram("/usr/bin/unshare",
                      {"-m", "--propagation", "private", "/bin/sh", "-c", script, "sh", data, HELMSCOPE_CLI,
                       std::to_string(simPort), home.str(), std::to_string(utilityPort), out});
}

}  // namespace

TEST(RecordFullDisk, LinesStayWholeAndTheRunFailsWhenRecordsAreLost) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    if (!std::filesystem::exists("/usr/bin/unshare")) GTEST_SKIP() << "no unshare";
    struct Case {
        const char* name;
        bool fill;
        const char* says;
    };
    UtcZone zone;
    for (const Case& c :
         {Case{"fills while recording", false, "records could not be written to the data file"},
          Case{"full from the start", true, "Nothing could be written"}}) {
        SCOPED_TRACE(c.name);
        TempDir home;
        WriteFileBytes(home.File("Helmscope.config"), LoopbackDefaultConfig());
        LoggerSimProcess sim({"--period", "2", "--records", "400", "--start", "2026-04-07 09:30:00"});
        ASSERT_TRUE(sim.Started());
        RefusingPort noUtility;
        const std::string out = home.File("out");
        const ProgramResult r = RecordOnTinyDisk(home, out, sim.Port(), noUtility.Port(), 16, c.fill);
        if (r.status == 77) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << r.err;
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("\"kind\":\"notWritten\""), std::string::npos) << r.out;

        // Whatever reached the disk is whole: the header block, then complete lines only.
        const std::string csv = ReadFileBytes(out + "/04072026.csv");
        if (!csv.empty()) {
            EXPECT_EQ(csv.rfind("#,Stravik Job Data\r\n", 0), 0u) << "the header comes first";
            EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n") << "no piece of a line at the end";
            const std::size_t names = csv.find("\nDate,");
            ASSERT_NE(names, std::string::npos);
            const std::string nameLine = csv.substr(names + 1, csv.find('\n', names + 1) - names - 1);
            const auto columns = std::count(nameLine.begin(), nameLine.end(), ',');
            std::istringstream lines(csv.substr(names + 1 + nameLine.size() + 1));
            int records = 0;
            for (std::string line; std::getline(lines, line); ++records) {
                EXPECT_EQ(std::count(line.begin(), line.end(), ','), columns) << line;
                EXPECT_EQ(line.back(), '\r') << line;
            }
            EXPECT_GT(records, 0);
        }
        // A job file is there whole or not at all, never an empty one.
        const std::string tdg = out + "/04072026.tdg";
        if (std::filesystem::exists(tdg)) {
            const ProgramResult dump = RunProgram(HELMSCOPE_CLI, {"jobfile", "dump", tdg});
            EXPECT_EQ(dump.status, 0) << dump.err;
        } else {
            EXPECT_TRUE(c.fill) << "only a disk full from the start leaves no job file";
        }
        for (const auto& e : std::filesystem::directory_iterator(out))
            EXPECT_NE(e.path().filename().string().front(), '.') << "temporary file left: " << e.path();
    }
}
