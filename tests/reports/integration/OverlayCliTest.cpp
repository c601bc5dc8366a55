// helmscope-cli overlay (an overlay file as JSON lines) and render (a recorded job's chart pages
// as PNG, with an overlay), run as programs on real files.
#include <gtest/gtest.h>
#include <zlib.h>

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
#include "reports/PlainPage.h"
#include "support/AppHome.h"
#include "support/RunProgram.h"

using nlohmann::json;

namespace {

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

ProgramResult Cli(const test_support::AppHome& home, const std::vector<std::string>& args) {
    ::setenv("HELMSCOPE_HOME", home.Home().c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    return RunProgram(HELMSCOPE_CLI, args);
}

// 8-bit RGB pixels of a PNG as the page renderer writes it (one IDAT, no filters).
std::vector<std::uint8_t> DecodePng(const std::string& png, int& width, int& height) {
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[at])) << 24 |
               static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[at + 1])) << 16 |
               static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[at + 2])) << 8 |
               static_cast<std::uint8_t>(png[at + 3]);
    };
    std::string idat;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::uint32_t len = u32(at);
        const std::string type = png.substr(at + 4, 4);
        if (type == "IHDR") {
            width = static_cast<int>(u32(at + 8));
            height = static_cast<int>(u32(at + 12));
        }
        if (type == "IDAT") idat += png.substr(at + 8, len);
        at += 12 + len;
    }
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(height) * (width * 3 + 1));
    uLongf size = static_cast<uLongf>(raw.size());
    EXPECT_EQ(uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()),
                         static_cast<uLong>(idat.size())),
              Z_OK);
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < height; ++y) {
        const auto row = raw.begin() + static_cast<std::ptrdiff_t>(y) * (width * 3 + 1) + 1;
        rgb.insert(rgb.end(), row, row + width * 3);
    }
    return rgb;
}

TEST(OverlayCli, PrintsHeaderAndRecordsInReadsShapes) {
    test_support::AppHome home;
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

    for (const std::vector<std::string>& bad : {std::vector<std::string>{"overlay"},
                                                {"overlay", "f", "--format", "xml"},
                                                {"overlay", "f", "--date", "2024-02-30"},
                                                {"overlay", "f", "--minutes"}})
        EXPECT_EQ(Cli(home, bad).status, 2);
}

// Whether the process has the file open (one of its descriptors links to it).
static bool HasOpen(int pid, const std::string& path) {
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

struct Records : reports::IRecordSource {
    explicit Records(const std::vector<Data>& r) : r_(r) {}
    std::size_t Count() const override { return r_.size(); }
    const Data* At(std::size_t i) const override { return &r_[i]; }
    const std::vector<Data>& r_;
};

TEST(RenderCli, PagesAreTheReportsPagesAndCarryTheOverlay) {
    RecordedJob job;
    const std::string out = job.home.File("pages");
    ProgramResult r = Cli(job.home, {"render", job.jobFile, "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = JsonLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;  // two pages of 30 minutes and the summary
    EXPECT_EQ(lines[0]["from"], RecordedJob::kStart);
    EXPECT_EQ(lines[2]["records"], 721);

    // Each page is exactly what the report's page renderer draws for its period in this process.
    const Records records(job.records);
    const std::vector<reports::PlainCurve> curves = {{1, 0xD02020, 0, 0}, {2, 0x2040D0, 0, 0}};
    for (int p = 0; p < 2; ++p) {
        const std::string file = ReadFileBytes(lines[p]["path"]);
        const std::string mine =
            reports::RenderPlainPage(records, lines[p]["from"], lines[p]["to"], curves, 1800, 2400);
        EXPECT_TRUE(file == mine) << "page " << p + 1;
    }

    // At most --pages pages.
    r = Cli(job.home, {"render", job.jobFile, "--out", job.home.File("one"), "--pages", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(JsonLines(r.out).size(), 2u);

    // The overlay: Pressure 1180 from 00:00:00 to 00:10:00 of the job's date, placed from the first
    // record (10:00:00) and 60 s later (the configured lag): 10:01:00 to 10:11:00, dashed.
    WriteFileBytes(job.home.File("plan.csv"), "Time,Pressure (psi)\n0,1180\n600,1180\n");
    r = Cli(job.home,
            {"render", job.jobFile, "--out", job.home.File("over"), "--overlay", job.home.File("plan.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    lines = JsonLines(r.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2]["overlayRecords"], 2);
    EXPECT_EQ(lines[2]["shift"], 10 * 3600 + 60);
    int w = 0, h = 0;
    const auto px = DecodePng(ReadFileBytes(lines[0]["path"]), w, h);
    const std::int64_t from = lines[0]["from"], to = lines[0]["to"];
    const int margin = w / 30, left = margin, right = w - margin, top = margin, bottom = h - margin;
    // Page 1's Pressure runs from 1000 to 1360 across the page.
    const int x = left + static_cast<int>(std::lround((1180.0 - 1000) / 360 * (right - left)));
    auto rowY = [&](std::int64_t t) {
        return top +
               static_cast<int>(std::lround(static_cast<double>(t - from) / (to - from) * (bottom - top)));
    };
    auto overlayAt = [&](int y) {
        const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 3;
        const std::uint32_t c = px[at] << 16 | px[at + 1] << 8 | px[at + 2];
        return c != 0xFFFFFF && c != 0xC8C8C8 && c != 0xD02020 && c != 0x2040D0;
    };
    int on = 0, off = 0;
    for (int y = rowY(RecordedJob::kStart + 65); y <= rowY(RecordedJob::kStart + 655); ++y)
        (overlayAt(y) ? on : off)++;
    EXPECT_GT(on, 0);
    EXPECT_GT(off, 0);  // dashed: gaps along the line
    for (int y = rowY(RecordedJob::kStart + 680); y <= rowY(RecordedJob::kStart + 1790); ++y)
        EXPECT_FALSE(overlayAt(y)) << "row " << y;
}

}  // namespace

// What may stand at an overlay path: a FIFO (whose open would block), a device that never ends
// (/dev/zero), and a huge regular file, whose reading Ctrl+C or SIGTERM must be able to stop.
TEST(OverlayCli, OnlyRegularFilesAreReadAndASignalStopsTheReading) {
    RecordedJob job;
    const std::string fifo = job.home.File("plan.fifo");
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
        for (const std::string& path : {fifo, std::string("/dev/zero")}) {
            const ProgramResult r = Cli(job.home, args(path));
            EXPECT_EQ(r.status, 2) << name << " " << path;
            EXPECT_NE(r.err.find("it is not a regular file"), std::string::npos) << name << " " << r.err;
        }
    }

    // A regular file of a tebibyte of zero bytes (sparse: nothing on the disk) reads for a long time.
    const std::string huge = job.home.File("huge.txt");
    WriteFileBytes(huge, "");
    ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 40), 0);
    for (const auto& [name, args] : commands) {
        ProgramProcess p(HELMSCOPE_CLI, args(huge));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!HasOpen(p.Pid(), huge) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(HasOpen(p.Pid(), huge)) << name;
        ASSERT_TRUE(p.Signal(SIGTERM));
        ProgramResult r;
        ASSERT_TRUE(p.Wait(60000, r)) << name << " goes on reading after SIGTERM";
        EXPECT_EQ(r.status, 1) << name << " " << r.err;
        EXPECT_NE(r.err.find("interrupted"), std::string::npos) << name << " " << r.err;
    }
}
