// helmscope-cli overlay (an overlay file as JSON lines) and the overlay file as render reads it, run
// as programs on real files. (The pages render draws are tested with the pages in tests/reports/gui.)
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "jobdata/CsvFile.h"
#include "jobdata/JobFile.h"
#include "jobdata/JobHeader.h"
#include "support/AppHome.h"
#include "support/Poll.h"
#include "support/RunProgram.h"

using nlohmann::json;

namespace {

// Splits the output at each newline and parses every piece as JSON. The last piece needs no
// newline: find gives npos, substr takes the rest, and start jumps to the end. A trailing newline
// adds no empty line, empty output gives no lines, and a line that is not JSON makes json::parse
// throw, which fails the test.
std::vector<json> JsonLines(const std::string& out) {
    std::vector<json> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        lines.push_back(json::parse(out.substr(start, end - start)));
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

// setenv with 1 overwrites whatever an earlier call left, so each run gets this home and UTC.
// Without UTC the expected epoch times in the tests below would shift with the machine's zone.
ProgramResult Cli(const test_support::AppHome& home, const std::vector<std::string>& args) {
    ::setenv("HELMSCOPE_HOME", home.Home().c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    return RunProgram(HELMSCOPE_CLI, args);
}

}  // namespace

TEST(OverlayCli, PrintsHeaderAndRecordsInReadsShapes) {
    test_support::AppHome home;
    // The first data row has fewer values than the header names (two), and the second has more
    // (six). Both must still give records: two values and four values.
    WriteFileBytes(home.File("plan.csv"),
                   "Time,Pressure (psi),Rate (bpm),X,Y,Z\r\n1.5,1000,2.5\r\n1500,1,2,3,4,5,6\r\n");
    const ProgramResult r = Cli(
        home, {"overlay", home.File("plan.csv"), "--format", "ascii", "--minutes", "--date", "2024-03-14"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = JsonLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0]["kind"], "header");
    EXPECT_EQ(lines[0]["varCount"], 4);  // columns past the fourth are ignored
    EXPECT_EQ(lines[0]["names"][0], "Pressure");
    EXPECT_EQ(lines[0]["units"][1], "bpm");
    EXPECT_EQ(lines[1]["kind"], "data");
    EXPECT_EQ(lines[1]["time"], 1710374400 + 90);  // 00:01:30 on the given date
    EXPECT_EQ(lines[1]["values"], json::array({1000, 2.5}));
    EXPECT_EQ(lines[2]["time"], 1710374400 + 1 * 3600);  // 25 h wrap to 01:00:00, same date
    EXPECT_EQ(lines[2]["values"].size(), 4u);
}

TEST(OverlayCli, BadInputAndMissingFile) {
    test_support::AppHome home;
    WriteFileBytes(home.File("native.txt"), "## plan\n# Stravik\n# Pressure\n10 1\nnoise\n20 x\n30 3\n");
    ProgramResult r = Cli(home, {"overlay", home.File("native.txt"), "--date", "2024-03-14"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(JsonLines(r.out).size(), 2u) << r.out;  // the header and the record before the bad line
    EXPECT_NE(r.err.find("line 6: the value \"x\" is not a number; reading stopped there"), std::string::npos)
        << r.err;

    r = Cli(home, {"overlay", home.File("absent.txt")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Overlay file has not been initialized"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;

    // A missing file also gives status 2, and "f" does not exist. So these cases check only the
    // status, not which check refused them.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"overlay"},
                                                {"overlay", "f", "--format", "xml"},
                                                {"overlay", "f", "--date", "2024-02-30"},
                                                {"overlay", "f", "--minutes"}})
        EXPECT_EQ(Cli(home, bad).status, 2);
}

// Whether the process has the file open (one of its descriptors links to it).
static bool HasOpen(int pid, const std::string& path) {
    // The error_code overloads keep a process that has already exited, or an unreadable fd folder,
    // from throwing. A failed read_symlink returns an empty path, which never matches. The match
    // is exact, so path must be in the same form as the link target.
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (std::filesystem::read_symlink(fd.path(), ec) == path) return true;
    return false;
}

// An hour from 10:00:00, a record every 5 s: Pressure 1000 + i, Rate (i % 10) / 2.
struct RecordedJob {
    test_support::AppHome home{std::string(test_support::AppHome::kLoopbackLogger) +
                               "<yAxis min=\"00:00\" max=\"00:30\"/>\r\n"
                               "<reportOptions jobType=\"0\" verticalPages=\"10\" printHorizontal=\"0\" "
                               "printVeritcal=\"1\"/>\r\n"
                               "<overlay fileName=\"\" timeLag=\"60\" enabled=\"1\" format=\"1\" "
                               "timeInSeconds=\"1\" hideOverlay=\"0\"/>\r\n"};
    std::string jobFile = home.File("job.tdg");
    std::vector<Data> records;
    static constexpr std::int64_t kStart = 1773482400;  // 2026-03-14 10:00:00 UTC

    RecordedJob() {
        WriteFileBytes(jobFile, EncodeJobArchive(JobInformation{}, {}));
        JobHeader h;
        h.varCount = 2;
        h.names[0] = "Pressure";
        h.names[1] = "Rate";
        std::string csv = FormatCsvHeader(h, HelmscopeVersionText());
        // Using <= gives 721 records, from 10:00:00 through 11:00:00, since 720 * 5 s = 3600 s.
        // records mirrors each CSV row with kStart-based times.
        for (int i = 0; i <= 720; ++i) {
            const int s = 10 * 3600 + i * 5;
            char line[96];
            std::snprintf(line, sizeof line, "03/14/26,%02d:%02d:%02d,%d,%.1f\r\n", s / 3600, s / 60 % 60,
                          s % 60, 1000 + i, (i % 10) * 0.5);
            csv += line;
            Data d;
            d.time = kStart + i * 5;
            d.values[0] = 1000 + i;
            d.values[1] = (i % 10) * 0.5;
            d.count = 2;
            records.push_back(d);
        }
        WriteFileBytes(home.File("job.csv"), csv);
    }
};

TEST(OverlayCli, OnlyRegularFilesAreReadAndASignalStopsTheReading) {
    RecordedJob job;
    const std::string fifo = job.home.File("plan.fifo");
    // Opening a FIFO for reading blocks until a writer appears, and none ever does here. The
    // commands must therefore refuse it by its type before reading it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    using Args = std::function<std::vector<std::string>(const std::string& overlay)>;
    const std::vector<std::pair<const char*, Args>> commands = {
        {"overlay",
         [](const std::string& f) {
             return std::vector<std::string>{"overlay", f};
         }},
        {"render",
         [&](const std::string& f) {
             return std::vector<std::string>{
                 "render", job.jobFile, "--out", job.home.File("pages"), "--overlay", f};
         }},
    };
    for (const auto& [name, args] : commands) {
        // /dev/zero is a character device that yields zeros without end. It is the unbounded case
        // that the FIFO's blocking case does not cover.
        for (const std::string& path : {fifo, std::string("/dev/zero")}) {
            const ProgramResult r = Cli(job.home, args(path));
            EXPECT_EQ(r.status, 2) << name << " " << path;
            EXPECT_NE(r.err.find("it is not a regular file"), std::string::npos) << name << " " << r.err;
        }
    }

    // A regular file of a tebibyte of zero bytes (sparse: nothing on the disk) reads for a long time.
    const std::string huge = job.home.File("huge.txt");
    WriteFileBytes(huge, "");
    // 1 << 40 bytes is one tebibyte. truncate extends the file without writing, so the file takes
    // no disk space but reads as zeros for its full length.
    ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 40), 0);
    for (const auto& [name, args] : commands) {
        ProgramProcess p(HELMSCOPE_CLI, args(huge));
        // The signal is sent only once the file is open, so it lands during the reading and not
        // during startup. WaitUntil's result is not used, so the next line checks again and stops
        // the test if the file never got opened.
        test_support::WaitUntil([&] { return HasOpen(p.Pid(), huge); }, std::chrono::seconds(60));
        ASSERT_TRUE(HasOpen(p.Pid(), huge)) << name;
        ASSERT_TRUE(p.Signal(SIGTERM));
        ProgramResult r;
        ASSERT_TRUE(p.Wait(60000, r)) << name << " goes on reading after SIGTERM";
        // After SIGTERM the command must exit with status 1 and say it was interrupted, rather
        // than being killed by the signal.
        EXPECT_EQ(r.status, 1) << name << " " << r.err;
        EXPECT_NE(r.err.find("interrupted"), std::string::npos) << name << " " << r.err;
    }
}
