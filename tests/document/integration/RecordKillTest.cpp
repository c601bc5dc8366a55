// helmscope-cli record killed (SIGKILL) at random moments of a fast simulated job: every file it
// leaves reopens, and its data file holds the job's first N lines, in order and whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "DocRig.h"
#include "support/RunProgram.h"

using namespace docrig;

namespace {

// record against the simulator, its output thrown away; returns the child's id.
pid_t StartRecord(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(HELMSCOPE_CLI)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(HELMSCOPE_CLI, argv.data());
        ::_exit(127);
    }
    return pid;
}

// The data lines after the column names, each with its CR LF.
std::vector<std::string> DataLines(const std::string& csv, std::string* header) {
    std::vector<std::string> lines;
    const std::size_t names = csv.find("\nDate,");
    if (names == std::string::npos) return lines;
    std::size_t at = csv.find('\n', names + 1);
    if (at == std::string::npos) return lines;
    if (header) *header = csv.substr(0, at + 1);
    for (++at; at < csv.size();) {
        const std::size_t end = csv.find('\n', at);
        if (end == std::string::npos) {
            lines.push_back(csv.substr(at));  // a piece of a line: fails the comparison below
            break;
        }
        lines.push_back(csv.substr(at, end + 1 - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace

TEST(RecordKill, EveryKillLeavesReadableFilesWithTheFirstLinesInOrder) {
    UtcZone zone;
    LoggerSimProcess sim({"--period", "1", "--start", "2026-04-07 09:30:00", "--comment-every", "97"});
    ASSERT_TRUE(sim.Started());
    RefusingPort noUtility;
    auto args = [&](const TempDir& home) {
        return std::vector<std::string>{"record",
                                        "--source",
                                        "tcp://127.0.0.1:" + std::to_string(sim.Port()),
                                        "--home",
                                        home.str(),
                                        "--utility-port",
                                        std::to_string(noUtility.Port()),
                                        "--every",
                                        "100000"};
    };
    // The job as a whole run records it: every connection of the simulator starts the same job.
    TempDir whole;
    WriteFileBytes(whole.File("Helmscope.config"), LoopbackDefaultConfig());
    auto wholeArgs = args(whole);
    wholeArgs.insert(wholeArgs.end(), {"--records", "3000"});
    const ProgramResult full = RunProgram(HELMSCOPE_CLI, wholeArgs);
    ASSERT_EQ(full.status, 0) << full.err;
    std::string wholeHeader;
    const std::vector<std::string> job =
        DataLines(ReadFileBytes(whole.File("Data/04072026.csv")), &wholeHeader);
    ASSERT_GE(job.size(), 3000u);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, 700);  // ms after the start: from before the first record on
    int withRecords = 0;
    for (int kill = 0; kill < 30; ++kill) {
        const int ms = moment(random);
        SCOPED_TRACE("killed after " + std::to_string(ms) + " ms");
        TempDir home;
        WriteFileBytes(home.File("Helmscope.config"), LoopbackDefaultConfig());
        const pid_t pid = StartRecord(args(home));
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));  // the chosen moment of the kill
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);

        const std::string data = home.File("Data");
        const std::string tdg = data + "/04072026.tdg", csv = data + "/04072026.csv";
        if (std::filesystem::exists(tdg)) {
            const ProgramResult dump = RunProgram(HELMSCOPE_CLI, {"jobfile", "dump", tdg});
            EXPECT_EQ(dump.status, 0) << dump.err;
        }
        if (!std::filesystem::exists(csv)) continue;
        EXPECT_TRUE(std::filesystem::exists(tdg)) << "the job file is written before the data file";
        const std::string text = ReadFileBytes(csv);
        std::string header;
        const std::vector<std::string> lines = DataLines(text, &header);
        if (text.empty()) continue;  // killed between creating the data file and its header
        // The header block is whole once anything follows it (it is one write).
        if (!lines.empty()) {
            EXPECT_EQ(header, wholeHeader);
        }
        ASSERT_LE(lines.size(), job.size());
        withRecords += !lines.empty();
        for (std::size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(lines[i], job[i]) << "line " << i << " of " << lines.size();
        // Still a file the program replays.
        const ProgramResult read = RunProgram(HELMSCOPE_CLI, {"read", "--source", "file:" + csv});
        EXPECT_EQ(read.status, 0) << read.err;
        std::size_t replayed = 0;
        for (std::size_t at = read.out.find("\"kind\":\"data\""); at != std::string::npos;
             at = read.out.find("\"kind\":\"data\"", at + 1))
            ++replayed;
        EXPECT_EQ(replayed, lines.size() - static_cast<std::size_t>(std::count_if(
                                               lines.begin(), lines.end(),
                                               [](const std::string& l) { return l.rfind("##", 0) == 0; })));
    }
    // Most moments fall while records arrive; otherwise the test proved nothing.
    EXPECT_GE(withRecords, 10);
}
