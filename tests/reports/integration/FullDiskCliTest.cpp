// The exports of helmscope-cli on a real, small and full disk: a tmpfs mounted in a private mount
// namespace (root only; skipped otherwise), so nothing outside the test sees it. Whatever fails,
// the file that was there before stays as it was and the command says it failed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "jobdata/CsvFile.h"
#include "jobdata/JobFile.h"
#include "jobdata/JobHeader.h"
#include "support/AppHome.h"
#include "support/RunProgram.h"

namespace {

// An hour of a job, a record every 2 s.
struct RecordedJob {
    test_support::AppHome home{std::string(test_support::AppHome::kLoopbackLogger) +
                               "<yAxis min=\"00:00\" max=\"00:20\"/>\r\n"
                               "<reportOptions jobType=\"0\" verticalPages=\"10\"/>\r\n"};
    std::string jobFile = home.File("job.tdg");
    RecordedJob() {
        WriteFileBytes(jobFile, EncodeJobArchive(JobInformation{}, {}));
        JobHeader h;
        h.varCount = 2;
        h.names[0] = "Pressure";
        h.names[1] = "Rate";
        std::string csv = FormatCsvHeader(h, HelmscopeVersionText());
        for (int i = 0; i < 1800; ++i) {
            const int s = 10 * 3600 + i * 2;
            char line[96];
            std::snprintf(line, sizeof line, "03/14/26,%02d:%02d:%02d,%d,%.1f\r\n", s / 3600, s / 60 % 60,
                          s % 60, 1000 + (i * 37) % 900, (i % 10) * 0.5);
            csv += line;
        }
        WriteFileBytes(home.File("job.csv"), csv);
    }
};

// Runs the command line with `args` (where "$DISK" stands for the tmpfs) on a tmpfs of 256 KiB
// that holds `earlier` with its old contents and is then filled up to `leaveKiB`; copies what is
// on the tmpfs afterwards (the filling left out) to `out`. Status 77: no tmpfs can be mounted.
ProgramResult OnFullDisk(const std::string& disk, const std::string& out, const std::string& earlier,
                         int leaveKiB, std::vector<std::string> args) {
    std::filesystem::create_directories(disk);
    std::filesystem::create_directories(out);
    std::string command = "\"$2\"";
    for (const std::string& a : args)
        command += " '" + (a == "$DISK" ? disk : a.starts_with("$DISK/") ? disk + a.substr(5) : a) + "'";
    const std::string script =
        "mount -t tmpfs -o size=256k helmscope-test \"$1\" || exit 77\n"
        "mkdir -p \"$(dirname \"$1/$3\")\" && printf 'the earlier file' > \"$1/$3\"\n"
        "cat /dev/zero > \"$1/fill\" 2>/dev/null\n"
        "if [ \"$4\" -gt 0 ]; then truncate -s -$4K \"$1/fill\"; fi\n" +
        command + "\nrc=$?\nrm -f \"$1/fill\"\ncp -a \"$1\"/. \"$5\"/\nexit $rc\n";
    return RunProgram("/usr/bin/unshare", {"-m", "--propagation", "private", "/bin/sh", "-c", script, "sh",
                                           disk, HELMSCOPE_CLI, earlier, std::to_string(leaveKiB), out});
}

}  // namespace

TEST(FullDiskCli, ExportsFailAndLeaveTheEarlierFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    if (!std::filesystem::exists("/usr/bin/unshare")) GTEST_SKIP() << "no unshare";
    struct Case {
        const char* name;
        const char* earlier;  // on the disk before the command
        std::vector<std::string> args;
    };
    RecordedJob job;
    const std::vector<Case> cases = {
        {"export-pdf",
         "a.pdf",
         {"export-pdf", job.jobFile, "--home", job.home.Home(), "--out", "$DISK/a.pdf"}},
        {"render",
         "pages/page-001.png",
         {"render", job.jobFile, "--home", job.home.Home(), "--out", "$DISK/pages"}},
        {"export-las",
         "a.las",
         {"export-las", job.jobFile, "--home", job.home.Home(), "--out", "$DISK/a.las"}},
    };
    for (const Case& c : cases) {
        for (const int leave : {0, 20}) {
            SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(leave) + " KiB free");
            const std::string out = job.home.File(std::string("out-") + c.name + "-" + std::to_string(leave));
            const ProgramResult r = OnFullDisk(job.home.File("disk"), out, c.earlier, leave, c.args);
            if (r.status == 77) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << r.err;
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
            EXPECT_EQ(ReadFileBytes(out + "/" + c.earlier), "the earlier file");
            // Nothing else is left on the disk: no temporary file, no half-written one.
            std::vector<std::string> left;
            for (const auto& e : std::filesystem::recursive_directory_iterator(out))
                if (e.is_regular_file()) left.push_back(e.path().lexically_relative(out).string());
            EXPECT_EQ(left, std::vector<std::string>{c.earlier});
        }
    }
}
