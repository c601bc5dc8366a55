// The chart pages a customer gets, from both paths: the desktop program's (its main chart after a
// recorded job was played back, copied by the report's page renderer) and helmscope-cli render's
// (the page chart built from the configuration on the offscreen platform). The two must be the
// same picture, pixel for pixel; and across pages one value stays at one place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <QImage>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/AppCore.h"
#include "app/CurveSettings.h"
#include "chart/gui/Graph.h"
#include "chart/gui/Series.h"
#include "document/TidemarkDoc.h"
#include "jobdata/CsvFile.h"
#include "jobdata/JobFile.h"
#include "platform/ScriptedUiHost.h"
#include "reports/gui/ChartPages.h"
#include "reports/gui/PageChart.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/RunProgram.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using nlohmann::json;

std::vector<json> JsonLines(const std::string& out) {
    std::vector<json> lines;
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find('\n', start);
        lines.push_back(json::parse(out.substr(start, end - start)));
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

// A configuration that uses what a page shows: ten-minute pages, a track that ranges itself
// (starting far below the job's values), fixed tracks with their own grid colours, curve colours,
// widths, a hidden curve and a marker.
constexpr const char* kConfiguration =
    "<stravikDevice ip=\"127.0.0.1\" port=\"5000\"/>\r\n"
    "<yAxis min=\"00:00\" max=\"00:10\" autoRange=\"0\" timeBased=\"1\"/>\r\n"
    "<tracks total=\"4\">"
    "<track number=\"1\"><xAxis min=\"0\" max=\"100\" autoArrange=\"1\"/></track>"
    "<track number=\"2\"><xAxis min=\"0\" max=\"10\" autoArrange=\"0\">"
    "<majorTicks count=\"5\" thickness=\"2\" color=\"#3050A0\"/></xAxis></track>"
    "<track number=\"3\"><xAxis min=\"-50\" max=\"400\" autoArrange=\"0\"/></track>"
    "</tracks>\r\n"
    "<plotVariables>"
    "<variable id=\"Pressure\" trackNumber=\"1\"><curve color=\"#C00000\" thickness=\"2\"/></variable>"
    "<variable id=\"Rate\" trackNumber=\"2\"><curve color=\"#0060C0\"/></variable>"
    "<variable id=\"TotalVolume\" trackNumber=\"3\"><curve color=\"#008000\" marker=\"2\"/></variable>"
    "<variable id=\"Density\" trackNumber=\"4\" visible=\"0\"><curve color=\"#804000\"/></variable>"
    "</plotVariables>\r\n"
    "<reportOptions jobType=\"0\" verticalPages=\"10\" printHorizontal=\"0\" printVeritcal=\"1\"/>\r\n";

// Thirty-five minutes from 10:00:00, a record every 2 s: the pressure climbs from 500 to about
// 6,700 psi (far past the track's first range), the volume rises steadily; three comments.
struct RecordedJob {
    test_support::AppHome home{kConfiguration};
    std::string jobFile = home.File("job.tdg");
    std::string dataFile = home.File("job.csv");

    RecordedJob() {
        ::setenv("TZ", "UTC", 1);
        WriteFileBytes(jobFile, EncodeJobArchive(JobInformation{}, {}));
        JobHeader h;
        CTidemarkDoc::SetDefaultColumns(h);
        const char* names[] = {"Pressure", "Rate", "TotalVolume", "Density"};
        const char* units[] = {"psi", "bpm", "bbl", "ppg"};
        h.varCount = 4;
        for (int k = 0; k < 4; ++k) {
            h.names[static_cast<std::size_t>(k)] = names[k];
            h.units[static_cast<std::size_t>(k)] = units[k];
        }
        std::string csv = FormatCsvHeader(h, HelmscopeVersionText());
        for (int i = 0; i <= 1050; ++i) {
            const int s = 10 * 3600 + i * 2;
            char line[160];
            std::snprintf(line, sizeof line, "03/14/26,%02d:%02d:%02d,%.2f,%.2f,%.2f,%.2f\r\n", s / 3600,
                          s / 60 % 60, s % 60, 500 + 6 * i + 150 * std::sin(i / 25.0),
                          4 + 3 * std::sin(i / 40.0), i * 0.3, 12.5);
            csv += line;
            if (i == 100) csv += "##,03/14/26 10:03:20,Pumps on\r\n";
            if (i == 400) csv += "##,Drop ball\r\n";
            if (i == 401) csv += "##,Plug bumped\r\n";
        }
        WriteFileBytes(dataFile, csv);
    }

    ProgramResult Render(const std::string& out, const std::vector<std::string>& more = {}) const {
        std::vector<std::string> args = {"render", jobFile, "--out", out, "--home", home.Home()};
        args.insert(args.end(), more.begin(), more.end());
        return RunProgram(HELMSCOPE_CLI, args);
    }
};

// The number of pixels in which the two pictures differ.
int DifferingPixels(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size()) return -1;
    int n = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) n += (p[col] & 0xFFFFFF) != (q[col] & 0xFFFFFF);
    }
    return n;
}

QImage FromPng(const std::string& png) {
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
    return image;
}

}  // namespace

TEST(ChartPages, TheDesktopsPageIsRendersPagePixelForPixel) {
    App();
    RecordedJob job;
    CTidemarkApp app(job.home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_TRUE(app.Document()->PlayBack(job.dataFile));
    Graph::CGraph* chart = app.View()->Chart();
    ASSERT_TRUE(WaitFor([&] { return chart->BunchA()->Count() == 1051 && !app.Document()->IsConnected(); }));
    ASSERT_TRUE(WaitFor([&] { return chart->GetAllComments().size() == 3; }));
    // The records and comments go straight to the chart's data set; the header reaches the chart's
    // curves through the window's event loop, so the page is taken once that has run.
    ASSERT_TRUE(WaitFor([&] { return app.View()->HeaderCopy().names[0].str() == "Pressure"; }));

    const ProgramResult r = job.Render(job.home.File("pages"));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = JsonLines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;  // four pages of ten minutes and the summary

    reports::ChartPageRenderer pages(chart, app.Document()->Tracks());
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        std::string png, error;
        ASSERT_TRUE(pages.Render(lines[static_cast<std::size_t>(p)]["from"],
                                 lines[static_cast<std::size_t>(p)]["to"], png, error))
            << error;
        const QImage desktop = FromPng(png);
        const QImage cli(
            QString::fromStdString(lines[static_cast<std::size_t>(p)]["path"].get<std::string>()));
        ASSERT_EQ(desktop.size(), QSize(reports::kPageWidth, reports::kPageHeight));
        EXPECT_EQ(DifferingPixels(desktop, cli), 0);
        if (const QByteArray keep = qgetenv("HELMSCOPE_KEEP_PAGES"); !keep.isEmpty())
            desktop.save(QString::fromLocal8Bit(keep) + QString::number(p + 1) + ".png");
    }
    app.ExitInstance();
}

TEST(ChartPages, ARisingCurveContinuesFromPageToPageOnOneScale) {
    App();
    RecordedJob job;
    const ProgramResult r = job.Render(job.home.File("pages"));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = JsonLines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;

    // Where things are on a page: the layout of the same page chart built here.
    ::setenv("HELMSCOPE_HOME", job.home.Home().c_str(), 1);
    platform::ScriptedUiHost ui(platform::MsgAnswer::No);
    AppCore core(ui);
    core.Start();
    std::string problems, error;
    const reports::ChartConfiguration config = reports::ReadChartConfiguration(core, problems);
    reports::PageJob none;
    auto chart = reports::BuildPageChart(config, none, error);
    ASSERT_TRUE(chart) << error;
    chart->EnsureLayout();
    const Graph::Rect pressure = chart->Layout().data[0];
    const Graph::Rect volume = chart->Layout().data[2];

    // The middle of the curve's pixels (of its colour) on a row of a track; -1 when none.
    auto curveX = [](const QImage& page, const Graph::Rect& track, int y, QRgb colour) {
        int first = -1, last = -1;
        for (int x = track.left; x < track.right; ++x)
            if ((page.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) {
                if (first < 0) first = x;
                last = x;
            }
        return first < 0 ? -1 : (first + last) / 2;
    };
    const QRgb green = qRgb(0, 0x80, 0), red = qRgb(0xC0, 0, 0);
    std::vector<QImage> images;
    for (int p = 0; p < 4; ++p)
        images.emplace_back(
            QString::fromStdString(lines[static_cast<std::size_t>(p)]["path"].get<std::string>()));
    for (int p = 0; p + 1 < 4; ++p) {
        SCOPED_TRACE("pages " + std::to_string(p + 1) + " and " + std::to_string(p + 2));
        const QImage& a = images[static_cast<std::size_t>(p)];
        const QImage& b = images[static_cast<std::size_t>(p + 1)];
        // The end of one page and the start of the next hold the same record: the curve leaves
        // one page where it enters the next.
        for (const auto& [track, colour] : {std::pair{volume, green}, std::pair{pressure, red}}) {
            const int leaves = curveX(a, track, track.bottom - 2, colour);
            const int enters = curveX(b, track, track.top + 1, colour);
            ASSERT_GE(leaves, 0);
            ASSERT_GE(enters, 0);
            EXPECT_LE(std::abs(leaves - enters), 3) << leaves << " / " << enters;
        }
        // The value scales under the tracks (left and right of the time axis) are the same on
        // every page.
        for (const auto& [from, to] : {std::pair{0, 1}, std::pair{2, 3}}) {
            const Graph::Rect& l = chart->Layout().data[static_cast<std::size_t>(from)];
            const Graph::Rect& r = chart->Layout().data[static_cast<std::size_t>(to)];
            const QRect labels(l.left, l.bottom + 1, r.right - l.left, 40);
            EXPECT_EQ(a.copy(labels), b.copy(labels));
        }
    }
    // The self-ranging pressure track holds the whole job: its last record (10:35:00, on the last
    // page) is inside the track, not cut off at its edge.
    chart->SetVerticalRange(lines[3]["from"].get<double>(), lines[3]["to"].get<double>());
    const int y = chart->VerticalAxis()->ValueToPixel(lines[0]["from"].get<double>() + 2100);
    const int x = curveX(images.back(), pressure, y - 1, red);
    EXPECT_GT(x, pressure.left + 2);
    EXPECT_LT(x, pressure.right - 4);
}

namespace {

// An hour from 10:00:00, a record every 5 s: Pressure 1000 + i, Rate (i % 10) / 2; an overlay
// configured with a 60 s lag, pages of 30 minutes.
struct OverlaidJob {
    test_support::AppHome home{std::string(test_support::AppHome::kLoopbackLogger) +
                               "<yAxis min=\"00:00\" max=\"00:30\"/>\r\n"
                               "<reportOptions jobType=\"0\" verticalPages=\"10\" printHorizontal=\"0\" "
                               "printVeritcal=\"1\"/>\r\n"
                               "<overlay fileName=\"\" timeLag=\"60\" enabled=\"1\" format=\"1\" "
                               "timeInSeconds=\"1\" hideOverlay=\"0\"/>\r\n"};
    std::string jobFile = home.File("job.tdg");
    static constexpr std::int64_t kStart = 1773482400;  // 2026-03-14 10:00:00 UTC

    OverlaidJob() {
        ::setenv("TZ", "UTC", 1);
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
        }
        WriteFileBytes(home.File("job.csv"), csv);
    }
    ProgramResult Render(const std::vector<std::string>& more) const {
        std::vector<std::string> args = {"render", jobFile, "--home", home.Home()};
        args.insert(args.end(), more.begin(), more.end());
        return RunProgram(HELMSCOPE_CLI, args);
    }
};

}  // namespace

TEST(ChartPages, RenderDrawsTheOverlayDashedWhereItsTimesPlaceIt) {
    App();
    OverlaidJob job;
    ProgramResult r = job.Render({"--out", job.home.File("pages")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(JsonLines(r.out).size(), 3u) << "two pages of 30 minutes and the summary";
    r = job.Render({"--out", job.home.File("one"), "--pages", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(JsonLines(r.out).size(), 2u) << "at most --pages pages";

    // Pressure 1180 from 00:00:00 to 00:10:00 of the job's date, placed from the first record
    // (10:00:00) and 60 s later (the configured lag): 10:01:00 to 10:11:00, dashed.
    WriteFileBytes(job.home.File("plan.csv"), "Time,Pressure (psi)\n0,1180\n600,1180\n");
    r = job.Render({"--out", job.home.File("over"), "--overlay", job.home.File("plan.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = JsonLines(r.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2]["overlayRecords"], 2);
    EXPECT_EQ(lines[2]["shift"], 10 * 3600 + 60);

    // Where the overlay's value and times fall on page 1: the page chart built here.
    ::setenv("HELMSCOPE_HOME", job.home.Home().c_str(), 1);
    platform::ScriptedUiHost ui(platform::MsgAnswer::No);
    AppCore core(ui);
    core.Start();
    std::string problems, error;
    const reports::ChartConfiguration config = reports::ReadChartConfiguration(core, problems);
    reports::PageJob plain;
    plain.header.varCount = 2;
    plain.header.names[0] = "Pressure";
    plain.header.names[1] = "Rate";
    auto chart = reports::BuildPageChart(config, plain, error);
    ASSERT_TRUE(chart) << error;
    chart->EnsureLayout();
    chart->SetVerticalRange(lines[0]["from"].get<double>(), lines[0]["to"].get<double>());
    Graph::CSeries* pressure = chart->SeriesAt(0);
    ASSERT_TRUE(pressure && pressure->track);
    const int x = pressure->track->axis->ValueToPixel(1180);
    const QRgb dashes =
        QColor::fromRgb(config.curves.count("Pressure") ? config.curves.at("Pressure").overlayColor
                                                        : DefaultOverlayColor(0))
            .rgb();
    const QImage page(QString::fromStdString(lines[0]["path"].get<std::string>()));
    auto rowOf = [&](std::int64_t t) { return chart->VerticalAxis()->ValueToPixel(static_cast<double>(t)); };
    auto overlayAt = [&](int y) {
        for (int dx = -1; dx <= 1; ++dx)
            if ((page.pixel(x + dx, y) & 0xFFFFFF) == (dashes & 0xFFFFFF)) return true;
        return false;
    };
    int on = 0, off = 0;
    for (int y = rowOf(OverlaidJob::kStart + 65); y <= rowOf(OverlaidJob::kStart + 655); ++y)
        (overlayAt(y) ? on : off)++;
    EXPECT_GT(on, 100);
    EXPECT_GT(off, 20) << "dashed: gaps along the line";
    for (int y = rowOf(OverlaidJob::kStart + 680); y <= rowOf(OverlaidJob::kStart + 1790); ++y)
        EXPECT_FALSE(overlayAt(y)) << "row " << y;
}

TEST(ChartPages, RenderStopsOnSigtermWhileReadingAnEndlessOverlay) {
    App();
    OverlaidJob job;
    // An overlay of 64 GiB of zero bytes (a sparse file): reading it would take many minutes.
    const std::string endless = job.home.File("zeros.txt");
    WriteFileBytes(endless, "");
    ASSERT_EQ(::truncate(endless.c_str(), off_t{64} << 30), 0);
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ProgramProcess render(HELMSCOPE_CLI, {"render", job.jobFile, "--home", job.home.Home(), "--out",
                                              job.home.File("stopped"), "--overlay", endless});
        // Once it reads the overlay (the file is open), the signal comes.
        auto reading = [&] {
            std::error_code ec;
            for (const auto& e :
                 std::filesystem::directory_iterator("/proc/" + std::to_string(render.Pid()) + "/fd", ec))
                if (std::filesystem::read_symlink(e.path(), ec) == endless) return true;
            return false;
        };
        ASSERT_TRUE(WaitFor(reading, 30));
        ASSERT_TRUE(render.Signal(signal));
        ProgramResult r;
        ASSERT_TRUE(render.Wait(10000, r)) << "still reading after the signal";
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(job.home.File("stopped/page-001.png")));
    }
}
