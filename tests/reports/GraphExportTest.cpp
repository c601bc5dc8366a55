// The graph export's PDF checked with tools not written here: qpdf validates the file, pdfinfo reads
// its pages and document information, pdftoppm draws it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ReportTestSupport.h"
#include "TestPictures.h"
#include "platform/FileIo.h"
#include "reports/GraphExport.h"
#include "reports/GraphPdf.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Outcome = reports::GraphExportResult::Outcome;

// One decoded P6 picture: width × height pixels, three bytes each for red, green and blue, rows
// from top to bottom.
struct Ppm {
    int width = 0, height = 0;
    std::string pixels;
    std::array<int, 3> At(int x, int y) const {
        // Pixel (x, y) starts at byte (y × width + x) × 3, so (5, 5) on a 595-wide page is at
        // 8940; each byte goes through unsigned char so values above 127 are not read as negative.
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {static_cast<unsigned char>(pixels[i]), static_cast<unsigned char>(pixels[i + 1]),
                static_cast<unsigned char>(pixels[i + 2])};
    }
};

// Page n drawn by pdftoppm at 72 dpi: one pixel per point.
Ppm DrawPage(const std::string& pdf, int page) {
    // Draws just the one page and reads the PPM that pdftoppm writes to standard output.
    const ProgramResult r = RunProgram(
        "/usr/bin/pdftoppm", {"-r", "72", "-f", std::to_string(page), "-l", std::to_string(page), pdf});
    Ppm ppm;
    int maxValue = 0;
    int consumed = 0;
    // %n stores how many characters the header took; a failed run or a bad header leaves the Ppm
    // empty with width 0, which the size checks then catch.
    if (r.status != 0 ||
        std::sscanf(r.out.c_str(), "P6 %d %d %d%n", &ppm.width, &ppm.height, &maxValue, &consumed) != 3)
        return ppm;
    // The +1 skips the single whitespace byte that ends a P6 header before the pixel data.
    ppm.pixels = r.out.substr(static_cast<std::size_t>(consumed) + 1);
    return ppm;
}

std::string PdfInfo(const std::string& pdf) {
    return RunProgram("/usr/bin/pdfinfo", {pdf}).out;
}

// Pages in colours 1, 2, 3, ...: red, green, blue, then red again.
constexpr std::uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF};

reports::GraphExportRequest Request(const std::string& out, int pages) {
    reports::GraphExportRequest rq;
    rq.outPath = out;
    rq.from = 1'000'000;
    // Records from 1,000,000 onward, 600 per page: three pages end at 1,001,799.
    rq.to = rq.from + 600 * pages - 1;
    rq.pageSpan = 600;
    rq.renderPage = [from = rq.from](std::int64_t a, std::int64_t, std::string& png, std::string&) {
        // Each page is coloured by its index, so a = from + 1200 gives (1200 / 600) % 3 = 2, blue;
        // the 180 × 240 picture is smaller than the area, so the export has to stretch it.
        png = report_test::SolidPng(kColours[static_cast<std::size_t>((a - from) / 600) % 3], 180, 240);
        return true;
    };
    return rq;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    // Lists the folder's names, to show that no temporary file was left beside the output.
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

}  // namespace

TEST(GraphPdf, PicturesCoverTheA4AreaInsideAHalfCentimetreMargin) {
    const auto portrait = reports::PictureArea(false);
    // A4 is about 595.28 × 841.89 points and half a centimetre is 72 × 0.5 / 2.54 ≈ 14.17 points;
    // 595.28 − 28.35 ≈ 566.9 and 841.89 − 28.35 ≈ 813.5, leaving the whole points 566 and 813.
    EXPECT_EQ(portrait.width, 566);
    EXPECT_EQ(portrait.height, 813);
    EXPECT_DOUBLE_EQ(portrait.x, 14.17325);
    const auto landscape = reports::PictureArea(true);
    EXPECT_EQ(landscape.width, 813);
    EXPECT_EQ(landscape.height, 566);
}

TEST(GraphExport, OnePortraitPagePerChartPageWithTheDocumentInformation) {
    TempDir dir;
    const std::string out = dir.File("GraphExport.pdf");
    auto rq = Request(out, 3);
    // The horizontal picture is one landscape page after them, stretched like the others.
    rq.renderHorizontal = [](std::int64_t, std::int64_t, std::string& png, std::string&) {
        png = report_test::SolidPng(0x000000, 400, 100, 0xFFFF00);
        return true;
    };
    std::vector<int> steps;
    std::atomic<bool> keepGoing{true};
    const auto result = reports::ExportGraph(
        rq, [&](int s) { steps.push_back(s); }, keepGoing);
    // details is printed so that a failure shows the export's own reason.
    ASSERT_EQ(result.outcome, Outcome::kDone) << result.details;
    // Three chart pages plus the one horizontal page.
    EXPECT_EQ(result.pages, 4);
    EXPECT_EQ(steps, (std::vector<int>{reports::kStepVertical, reports::kStepHorizontal}));

    const ProgramResult check = RunProgram("/usr/bin/qpdf", {"--check", out});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const std::string info = PdfInfo(out);
    EXPECT_NE(info.find("Creator:         Stravik"), std::string::npos) << info;
    EXPECT_NE(info.find("Author:          Stravik"), std::string::npos);
    EXPECT_NE(info.find("Title:           Graph Output"), std::string::npos);
    EXPECT_NE(info.find("Pages:           4"), std::string::npos);
    EXPECT_NE(info.find("PDF version:     1.3"), std::string::npos);
    EXPECT_NE(info.find("Encrypted:       no"), std::string::npos);

    for (int page = 1; page <= 3; ++page) {
        const Ppm ppm = DrawPage(out, page);
        // At 72 dpi a drawn A4 portrait page is 595 × 842 pixels, one per point.
        ASSERT_EQ(ppm.width, 595);
        ASSERT_EQ(ppm.height, 842);
        const std::uint32_t c = kColours[page - 1];
        const std::array<int, 3> colour{static_cast<int>(c >> 16), static_cast<int>((c >> 8) & 0xFF),
                                        static_cast<int>(c & 0xFF)};
        // Margin white; the picture from corner to corner of the area.
        EXPECT_EQ(ppm.At(5, 5), (std::array<int, 3>{255, 255, 255})) << page;
        EXPECT_EQ(ppm.At(590, 837), (std::array<int, 3>{255, 255, 255})) << page;
        // (5, 5) lies in the 14-point margin, (16, 16) just inside the picture area, and (297,
        // 421) near its centre.
        EXPECT_EQ(ppm.At(16, 16), colour) << page;
        EXPECT_EQ(ppm.At(578, 825), colour) << page;
        EXPECT_EQ(ppm.At(297, 421), colour) << page;
    }
    const Ppm wide = DrawPage(out, 4);
    EXPECT_EQ(wide.width, 842);
    EXPECT_EQ(wide.height, 595);
    // Black over yellow: the picture's top row is at the top of the page.
    EXPECT_EQ(wide.At(16, 16), (std::array<int, 3>{0, 0, 0}));
    // (825, 578) lies just inside the bottom-right corner of the landscape area, where the yellow
    // lower part is.
    EXPECT_EQ(wide.At(825, 578), (std::array<int, 3>{255, 255, 0}));
    // Nothing else is left beside it.
    EXPECT_EQ(FilesIn(dir.str()), (std::vector<std::string>{"GraphExport.pdf"}));
}

TEST(GraphExport, CancelKeepsThePagesMadeAndSkipsTheHorizontalPicture) {
    TempDir dir;
    const std::string out = dir.File("g.pdf");
    auto rq = Request(out, 5);
    std::atomic<bool> keepGoing{true};
    int drawn = 0;
    const auto render = rq.renderPage;
    rq.renderPage = [&](std::int64_t a, std::int64_t b, std::string& png, std::string& error) {
        if (++drawn == 2) keepGoing = false;  // Cancel pressed while the second page is drawn
        return render(a, b, png, error);
    };
    bool horizontal = false;
    rq.renderHorizontal = [&](std::int64_t, std::int64_t, std::string&, std::string&) {
        horizontal = true;
        return false;
    };
    const auto result = reports::ExportGraph(rq, {}, keepGoing);
    EXPECT_EQ(result.outcome, Outcome::kCancelled);
    // Both pages drawn before the cancel was seen stay in a valid two-page PDF.
    EXPECT_EQ(result.pages, 2);
    // The horizontal callback would fail, but after a cancel it must not be called at all.
    EXPECT_FALSE(horizontal);
    EXPECT_EQ(RunProgram("/usr/bin/qpdf", {"--check", out}).status, 0);
    EXPECT_NE(PdfInfo(out).find("Pages:           2"), std::string::npos);
}

TEST(GraphExport, FailuresLeaveTheDestinationAsItWas) {
    TempDir dir;
    std::atomic<bool> keepGoing{true};
    // A folder that does not exist: the file cannot be created.
    const std::string nowhere = dir.File("missing/g.pdf");
    auto created = reports::ExportGraph(Request(nowhere, 1), {}, keepGoing);
    EXPECT_EQ(created.outcome, Outcome::kCreateFailed);
    // The message names the path that could not be created.
    EXPECT_EQ(created.message, "Could not create output file " + nowhere + ".");

    // A page that cannot be drawn half-way: the earlier file stays untouched and no temporary is
    // left, and the user gets the export's error rather than a file with pages missing.
    const std::string out = dir.File("g.pdf");
    WriteFileBytes(out, "earlier export");
    auto rq = Request(out, 4);
    const auto render = rq.renderPage;
    int drawn = 0;
    rq.renderPage = [&](std::int64_t a, std::int64_t b, std::string& png, std::string& error) {
        // Fail the third of four pages, after two have been drawn.
        if (++drawn == 3) {
            error = "the chart cannot be copied";
            return false;
        }
        return render(a, b, png, error);
    };
    auto failed = reports::ExportGraph(rq, {}, keepGoing);
    EXPECT_EQ(failed.outcome, Outcome::kFailed);
    EXPECT_EQ(failed.message, "There was an unexpected error in exporting the graph");
    EXPECT_EQ(failed.details, "the chart cannot be copied");
    // A picture the PDF library cannot read fails the same way.
    rq.renderPage = [](std::int64_t, std::int64_t, std::string& png, std::string&) {
        png = "not a picture";
        return true;
    };
    // Bytes that are no picture fail the same way and, like the failed render, leave the earlier
    // file's bytes as they were.
    EXPECT_EQ(reports::ExportGraph(rq, {}, keepGoing).outcome, Outcome::kFailed);
    EXPECT_EQ(ReadFileBytes(out), "earlier export");
    EXPECT_EQ(FilesIn(dir.str()), (std::vector<std::string>{"g.pdf"}));
}

// Fails one system call of the writer as a full disk does.
class FullDisk : public platform::FileIo {
public:
    // One step for each system call to fail; kLaterWrite lets the write at offset 0 through and
    // fails writes at any later offset, so part of the file is already written when the error
    // comes.
    enum class Step { kFirstWrite, kLaterWrite, kFsync, kRename };
    explicit FullDisk(Step s) : step(s) {}
    ssize_t Pwrite(int fd, const void* data, std::size_t size, off_t offset) override {
        // The comma expression sets errno to ENOSPC and returns -1, as a failing pwrite does.
        if (step == Step::kFirstWrite || (step == Step::kLaterWrite && offset > 0)) return errno = ENOSPC, -1;
        return FileIo::Pwrite(fd, data, size, offset);
    }
    int Fsync(int fd) override { return step == Step::kFsync ? (errno = ENOSPC, -1) : FileIo::Fsync(fd); }
    int Rename(const char* a, const char* b) override {
        return step == Step::kRename ? (errno = ENOSPC, -1) : FileIo::Rename(a, b);
    }
    Step step;
};

TEST(GraphExport, AFullDiskFailsTheExportAndKeepsTheEarlierFile) {
    using Step = FullDisk::Step;
    for (const Step step : {Step::kFirstWrite, Step::kLaterWrite, Step::kFsync, Step::kRename}) {
        // SCOPED_TRACE tags any failure with the step's number; each step gets a fresh folder and
        // earlier file.
        SCOPED_TRACE(static_cast<int>(step));
        TempDir dir;
        const std::string out = dir.File("g.pdf");
        WriteFileBytes(out, "earlier export");
        FullDisk disk(step);
        auto rq = Request(out, 3);
        // io sends the writer's file calls through FullDisk.
        rq.io = &disk;
        std::atomic<bool> keepGoing{true};
        const auto result = reports::ExportGraph(rq, {}, keepGoing);
        EXPECT_EQ(result.outcome, Outcome::kFailed);
        EXPECT_EQ(result.message, "There was an unexpected error in exporting the graph");
        // The details must carry the system's text for ENOSPC.
        EXPECT_NE(result.details.find("No space left on device"), std::string::npos) << result.details;
        EXPECT_EQ(ReadFileBytes(out), "earlier export");
        EXPECT_EQ(FilesIn(dir.str()), (std::vector<std::string>{"g.pdf"}));
    }
}

TEST(GraphExport, AnEmptyPeriodStillMakesOnePage) {
    TempDir dir;
    const std::string out = dir.File("g.pdf");
    auto rq = Request(out, 1);
    rq.to = rq.from;  // a job of one record
    std::atomic<bool> keepGoing{true};
    const auto result = reports::ExportGraph(rq, {}, keepGoing);
    EXPECT_EQ(result.outcome, Outcome::kDone);
    // from == to still gives one page.
    EXPECT_EQ(result.pages, 1);
}
