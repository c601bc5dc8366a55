/*
 * Drives reports::GenerateReport end to end and reads each produced .docx back as JSON through
 * report_test::ReadDocx (bookmarks, tables, inline pictures, floating shapes, paragraphs). The Job
 * fixture builds a request over a temporary folder with an hour of records every 10 s, job
 * information full of awkward text, three comments and a page renderer that returns a solid PNG.
 * The expected statistics are recomputed here from the same records by Column and formatted by F,
 * so a test never hard-codes a generator number. Each test may change the request before Run, and
 * Run can be called again on the same Job.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "ReportTestSupport.h"
#include "TestPictures.h"
#include "platform/Numbers.h"
#include "reports/ReportFiles.h"
#include "reports/ReportFill.h"
#include "reports/ReportGenerator.h"
#include "resources/Resources.h"
#include "support/TempDir.h"

using nlohmann::json;
using report_test::Record;
using report_test::VectorSource;

namespace {

namespace fs = std::filesystem;

// A local time of a fixed day, so that names and clock texts do not depend on when the test runs.
std::int64_t Local(int hour, int min, int sec) {
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 2;
    tm.tm_mday = 15;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    // -1 lets mktime work out daylight saving itself; Job sets TZ to UTC first, so the result is
    // the plain UTC instant of that clock time.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

// rq.records points at this Job's own records, so the request is usable only while the Job lives
// and where it was built.
struct Job {
    TempDir dir;
    VectorSource records;
    reports::ReportRequest rq;

    // Pressure, rate, density, total: an hour of records every 10 s, the pressure peaking at the
    // first record.
    explicit Job(int jobType = 2) {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // The report folder is inside the temporary folder and is created here, because the
        // generator writes the template and the reports into it.
        rq.reportFolder = dir.File("Reports");
        // The horizontal test expects its picture under this base folder, in Helmscope_GraphFiles.
        rq.baseFolder = dir.str();
        fs::create_directories(rq.reportFolder);
        rq.jobType = jobType;
        rq.header.varCount = 5;
        const char* names[] = {"Pressure", "Rate", "Density", "Total", "Temp"};
        const char* units[] = {"psi", "bpm", "ppg", "bbl", "F"};
        for (int k = 0; k < 5; ++k) {
            rq.header.names[k] = names[k];
            rq.header.units[k] = units[k];
        }
        rq.choiceNames = {"Pressure", "Rate", "Density", "Total"};
        // 361 records, i = 0 to 360 at 10 s apart, cover 10:00:00 to 11:00:00 with both ends
        // included. Pressure is 9000 only at i = 0, while the sine keeps the rest between 2000 and
        // 4000. Total reaches 360 * 0.5 = 180, the slickline test's maximum depth.
        for (int i = 0; i <= 360; ++i) {
            const double p = i == 0 ? 9000 : 3000 + 1000 * std::sin(i / 20.0);
            records.records.push_back(Record(Local(10, 0, 0) + i * 10, {p, 2.5 + i % 7, 12.5, i * 0.5, 60}));
        }
        rq.records = &records;
        rq.from = Local(10, 0, 0);
        rq.to = Local(11, 0, 0);
        // Characters that XML must escape, a byte that is not UTF-8 and a CRLF line break test how
        // the generator cleans text before it writes it into the document.
        rq.info.client = "A&B <Ltd>";
        rq.info.well = "Well \xC3\xA9 7";
        rq.info.lease = "North \xFF lease";  // a byte that is not UTF-8
        rq.info.companyAddress = "1 Main St\r\nSpringfield";
        rq.info.supervisor = "J. Doe";
        rq.comments = {{Local(10, 5, 0), "Pumps on"},
                       {Local(10, 30, 0), "Pressure test \"ok\""},
                       {Local(11, 0, 0), "Job end"}};
        rq.now = Local(12, 0, 0);
        rq.printVertical = true;
        // Pages of 1200 s, 20 minutes each, with at most 10 of them: the hour gives 3 pages.
        rq.pageSpan = 1200;
        rq.verticalPages = 10;
        // Every page comes back as the same red 180 x 240 picture, whatever range is asked for.
        rq.renderPage = [](std::int64_t, std::int64_t, std::string& png, std::string&) {
            png = report_test::SolidPng(0xFF0000, 180, 240);
            return true;
        };
    }
    // Without a caller's flag, a local flag that stays true is passed. The progress callback
    // records each step number the generator reports.
    reports::ReportResult Run(std::atomic<bool>* flag = nullptr, std::vector<int>* steps = nullptr) {
        std::atomic<bool> keepGoing{true};
        return reports::GenerateReport(
            rq,
            [&](int s) {
                if (steps) steps->push_back(s);
            },
            flag ? *flag : keepGoing);
    }
    // The template copied into the report folder ends in Template.docx and is left out. Only the
    // reports are listed, sorted by name.
    std::vector<std::string> ReportFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(rq.reportFolder))
            if (!e.path().filename().string().ends_with("Template.docx"))
                names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct Expected {
    // The extremes start at minus and plus infinity so the first value in the period replaces
    // them. On an empty period n stays 0.
    double max = -HUGE_VAL, min = HUGE_VAL, sum = 0;
    int n = 0;
};
// Both ends of the period are inclusive, so records at from and at to both count.
Expected Column(const VectorSource& src, int k, std::int64_t from, std::int64_t to) {
    Expected e;
    for (const Data& d : src.records) {
        if (d.time < from || d.time > to) continue;
        e.max = std::max(e.max, d.values[k]);
        e.min = std::min(e.min, d.values[k]);
        e.sum += d.values[k];
        ++e.n;
    }
    return e;
}
std::string F(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

class ReportGenerator : public ::testing::Test {
protected:
    // Every test reads its report through python3-docx, so each one is skipped, with the reason,
    // when that reader cannot be imported.
    void SetUp() override {
        if (const std::string missing = report_test::DocxReaderMissing(); !missing.empty())
            GTEST_SKIP() << missing;
    }
};

}  // namespace

TEST_F(ReportGenerator, PumpingReportHoldsTheJobStatisticsTablesCommentsAndPages) {
    Job job;
    std::vector<int> steps;
    const auto result = job.Run(nullptr, &steps);
    ASSERT_EQ(result.outcome, reports::ReportResult::Outcome::kDone) << result.message;
    EXPECT_EQ(result.path, job.rq.reportFolder + "/Pumping-03152026.docx");
    // Steps 0, 1, 3 and 4 are reported. Step 1 comes with vertical pages, and step 2 appears
    // instead when the horizontal picture is printed.
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 3, 4}));
    report_test::ExpectIntactArchive(result.path);
    const json doc = report_test::ReadDocx(result.path);

    const json& b = doc["bookmarks"];
    EXPECT_EQ(b["header_client"], "A&B <Ltd>");
    EXPECT_EQ(b["header_client2"], "A&B <Ltd>");
    EXPECT_EQ(b["header_well"], "Well \xC3\xA9 7");
    // The stray lease byte comes back as the Unicode replacement character, and the CRLF of the
    // address as a single line break.
    EXPECT_EQ(b["header_lease"], "North \xEF\xBF\xBD lease");
    EXPECT_EQ(b["body_address"], "1 Main St\nSpringfield");
    EXPECT_EQ(b["body_prepby"], "J. Doe");
    EXPECT_EQ(b["body_reporttitle"], "Pumping");

    // Statistics, computed here from the records of the period.
    const Expected p = Column(job.records, 0, job.rq.from, job.rq.to);
    const Expected r = Column(job.records, 1, job.rq.from, job.rq.to);
    // The first record's 9000 is above anything the sine gives, so max_tp checks that the peak at
    // the very first record is not skipped.
    EXPECT_EQ(p.max, 9000) << "the first record is the peak";
    EXPECT_EQ(b["max_tp"], F("%0.2f psi", p.max));
    EXPECT_EQ(b["max_tp2"], F("%0.0f psi", p.max));
    EXPECT_EQ(b["min_tp"], F("%0.2f psi", p.min));
    EXPECT_EQ(b["avg_tp"], F("%0.2f psi", p.sum / p.n));
    // The rate bookmarks are written with "bbl/min" even though the header's rate unit is bpm.
    EXPECT_EQ(b["max_sr"], F("%0.2f bbl/min", r.max));
    EXPECT_EQ(b["max_rate"], F("%0.1f bbl/min", r.max));
    EXPECT_EQ(b["avg_sr"], F("%0.2f bbl/min", r.sum / r.n));
    EXPECT_EQ(b["min_sr"], F("%0.2f bbl/min", r.min));

    const json& t = doc["tables"];
    ASSERT_EQ(t.size(), 8u);
    // Table 1: the summary row (maximum rate, minutes).
    EXPECT_EQ(t[0].back(), json({F("%0.2f", r.max), "60.00"}));
    // Table 2: the first record; pressure is the fourth column.
    EXPECT_EQ(t[1].back()[1], "10:00:00");
    EXPECT_EQ(t[1].back()[3], "9000.00");
    // Table 4: the last record.
    EXPECT_EQ(t[3].back()[1], "11:00:00");
    // Table 6: the record at the first choice's maximum (the pressure peak at the first record).
    EXPECT_EQ(t[5].back()[1], "10:00:00");

    // Table 3: header, a row a minute, and every comment in its place.
    const json& data = t[2];
    EXPECT_EQ(data[0],
              json({"Time", "Pressure (psi)", "Rate (bpm)", "Density (ppg)", "Total (bbl)", "Temp (F)"}));
    std::vector<std::string> times;
    std::vector<std::string> comments;
    for (std::size_t i = 1; i < data.size(); ++i) {
        times.push_back(data[i][0]);
        // A comment row is the one with text in the second column and nothing in the third.
        if (data[i][2] == "" && data[i][1] != "") comments.push_back(data[i][1]);
    }
    EXPECT_EQ(comments, (std::vector<std::string>{"Pumps on", "Pressure test \"ok\"", "Job end"}));
    // One header row, 61 rows a minute apart from 10:00 to 11:00 inclusive, and one row for each
    // of the 3 comments.
    EXPECT_EQ(data.size(), 1u + 61u + 3u);
    EXPECT_EQ(times[1], "10:01:00");
    const auto pumpsOn = std::find(times.begin(), times.end(), "10:05:00");
    ASSERT_NE(pumpsOn, times.end());
    // times[j] comes from data[j + 1], and no comment row comes before 10:05. The row right after
    // the 10:05 record is therefore data[j + 2].
    EXPECT_EQ(data[2 + (pumpsOn - times.begin())][1], "Pumps on")
        << "a comment follows the record of its time";

    // One picture per vertical page: an hour over pages of 20 minutes.
    EXPECT_EQ(doc["pictures"], 3);
    EXPECT_EQ(result.pageFiles.size(), 3u);
    for (const auto& f : result.pageFiles) EXPECT_TRUE(fs::exists(f)) << f;

    // The same day's next reports are numbered, the earlier ones kept.
    EXPECT_EQ(job.Run().path, job.rq.reportFolder + "/Pumping-03152026-0.docx");
    EXPECT_EQ(job.Run().path, job.rq.reportFolder + "/Pumping-03152026-1.docx");
    EXPECT_EQ(job.ReportFiles().size(), 3u);
}

TEST_F(ReportGenerator, EmptyPeriodWritesTheJobInformationAndSaysThereAreNoStatistics) {
    Job job;
    // No record falls between 20:00 and 21:00, since the records end at 11:00.
    job.rq.from = Local(20, 0, 0);
    job.rq.to = Local(21, 0, 0);
    job.rq.printVertical = false;
    job.rq.printHorizontal = true;
    const auto result = job.Run();
    ASSERT_EQ(result.outcome, reports::ReportResult::Outcome::kDone) << result.message;
    const json doc = report_test::ReadDocx(result.path);
    EXPECT_EQ(doc["bookmarks"]["header_client"], "A&B <Ltd>");
    // No numbers where there is nothing to count, and the reason said once, in the data table.
    EXPECT_EQ(doc["bookmarks"]["max_tp"], reports::kNoValueText);
    EXPECT_EQ(doc["bookmarks"]["avg_rate"], reports::kNoValueText);
    EXPECT_EQ(doc["tables"][2].back()[0], reports::kNoRecordsText);
    // The first and last places of the text are equal only when it appears once, and the line
    // above shows that it does appear.
    EXPECT_EQ(doc.dump().find(reports::kNoRecordsText), doc.dump().rfind(reports::kNoRecordsText));
    EXPECT_EQ(doc["tables"][1].back()[1], "") << "no record rows";
    EXPECT_EQ(doc["pictures"], 0);
    const auto& paragraphs = doc["paragraphs"];
    // Even with horizontal printing asked for, an empty period puts a no-horizontal paragraph in
    // place of the picture.
    EXPECT_NE(std::find(paragraphs.begin(), paragraphs.end(), reports::kNoHorizontalText), paragraphs.end());
}

TEST_F(ReportGenerator, HorizontalPictureIsDrawnForThePeriodAndKeptBesideThePages) {
    Job job;
    job.rq.printVertical = false;
    job.rq.printHorizontal = true;
    std::vector<std::pair<std::int64_t, std::int64_t>> asked;
    job.rq.renderHorizontal = [&](std::int64_t a, std::int64_t b, std::string& png, std::string&) {
        asked.emplace_back(a, b);
        png = report_test::SolidPng(0x0000FF, 240, 180);
        return true;
    };
    std::vector<int> steps;
    const auto result = job.Run(nullptr, &steps);
    ASSERT_EQ(result.outcome, reports::ReportResult::Outcome::kDone) << result.message;
    // Step 2 replaces step 1 because only the horizontal picture is drawn.
    EXPECT_EQ(steps, (std::vector<int>{0, 2, 3, 4}));
    // The horizontal drawer is called once, for the whole period.
    EXPECT_EQ(asked, (std::vector<std::pair<std::int64_t, std::int64_t>>{{job.rq.from, job.rq.to}}));
    const std::string picture = job.rq.baseFolder + "/Helmscope_GraphFiles/Pumping-03152026-advance.png";
    EXPECT_EQ(result.pageFiles, std::vector<std::string>{picture});
    EXPECT_TRUE(fs::exists(picture));
    // A floating shape at the picture's own size (240 x 180 pixels at the 96 dots an inch it
    // states), turned to fill a portrait page.
    const json doc = report_test::ReadDocx(result.path);
    // The horizontal picture is a floating shape, not one of the inline pictures that this count
    // holds.
    EXPECT_EQ(doc["pictures"], 0);
    ASSERT_EQ(doc["floating"].size(), 1u);
    EXPECT_EQ(doc["floating"][0]["rotation"], 270);
    // 3780 dots a metre times 0.0254 metres an inch is 96.012 dots an inch. With 914400 EMU an
    // inch, 240 px comes to about 2,285,700 EMU.
    const double dpi = 3780 * 0.0254;
    EXPECT_NEAR(doc["floating"][0]["cx"].get<double>(), 240 * 914400 / dpi, 1);
    EXPECT_NEAR(doc["floating"][0]["cy"].get<double>(), 180 * 914400 / dpi, 1);

    // A drawer that fails fails the report with its reason.
    job.rq.renderHorizontal = [](std::int64_t, std::int64_t, std::string&, std::string& error) {
        error = "no window";
        return false;
    };
    const auto failed = job.Run();
    EXPECT_EQ(failed.outcome, reports::ReportResult::Outcome::kFailed);
    // The drawer's error text is appended to the generator's fixed failure message.
    EXPECT_EQ(failed.message, "There was an error in generating the report. Details: no window");
}

TEST_F(ReportGenerator, AcidAndSlicklineFillTheirOwnPlaces) {
    Job acid(4);
    // The acid report takes Rate as its first choice, and an empty fourth choice is allowed.
    acid.rq.choiceNames = {"Rate", "Total", "Pressure", ""};
    acid.rq.info.endOfTubing = "5000";
    acid.rq.info.tubingCapacity = "0.00579";
    acid.rq.info.topPerf = "5100";
    acid.rq.info.bottomPerf = "5150";
    acid.rq.info.casingCapacity = "0.0238";
    acid.rq.printVertical = false;
    auto result = acid.Run();
    ASSERT_EQ(result.outcome, reports::ReportResult::Outcome::kDone) << result.message;
    EXPECT_EQ(result.path, acid.rq.reportFolder + "/Acid-03152026.docx");
    json doc = report_test::ReadDocx(result.path);
    const Expected p = Column(acid.records, 0, acid.rq.from, acid.rq.to);
    // For acid, the rounded pressure bookmarks carry no unit text.
    EXPECT_EQ(doc["bookmarks"]["max_tp2"], F("%0.0f", p.max));
    EXPECT_EQ(doc["bookmarks"]["min_tp2"], F("%0.0f", p.min));
    // tbgCapacity is end of tubing times tubing capacity: 5000 * 0.00579 = 28.95.
    EXPECT_EQ(doc["bookmarks"]["tbgCapacity"], F("%0.2f", 5000 * 0.00579));
    // Capacities of a few thousandths of a barrel a foot keep their digits.
    EXPECT_EQ(doc["bookmarks"]["tubingInFt"], "0.00579");
    EXPECT_EQ(doc["bookmarks"]["casingInFt"], "0.02380");
    EXPECT_EQ(doc["tables"][1][1], json({"Tubing capacity (bbl/ft)", "0.00579"}));
    // flushTopPerf adds the casing volume from the end of tubing to the top perforation: (5100 -
    // 5000) * 0.0238 = 2.38, plus 28.95, which is 31.33.
    EXPECT_EQ(doc["bookmarks"]["flushTopPerf"], F("%0.2f", 100 * 0.0238 + 5000 * 0.00579));
    // Acid's record tables start at table 5, the time in the first column.
    EXPECT_EQ(doc["tables"][4].back()[0], "10:00:00");

    Job slick(1);
    // Slickline puts Total first, so max_depth is the largest total, 360 * 0.5 = 180.
    slick.rq.choiceNames = {"Total", "Rate", "Density", ""};
    slick.rq.printVertical = false;
    result = slick.Run();
    ASSERT_EQ(result.outcome, reports::ReportResult::Outcome::kDone) << result.message;
    doc = report_test::ReadDocx(result.path);
    EXPECT_EQ(doc["bookmarks"]["max_depth"], "180.00");
    EXPECT_EQ(doc["tables"][0].back(), json({"180.00", "12.50", "60.00"}));
}

// The job information's numbers are read the same whatever the user's locale, written with a
// decimal point or with a decimal comma.
TEST_F(ReportGenerator, TypedJobNumbersReadTheSameUnderEveryLocale) {
    // The locale is switched once to find out whether de_DE.UTF-8 exists, then restored at once so
    // the fixture and the skip message run in the usual locale.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not generated";
    std::setlocale(LC_NUMERIC, before.c_str());
    const struct {
        const char* locale;
        const char* capacity;
    } cases[] = {{"de_DE.UTF-8", "0.00579"}, {"de_DE.UTF-8", "0,00579"}, {"C", "0,00579"}, {"C", "0.00579"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.capacity);
        Job acid(4);
        acid.rq.choiceNames = {"Rate", "Total", "Pressure", ""};
        acid.rq.info.endOfTubing = "5000";
        acid.rq.info.tubingCapacity = c.capacity;
        acid.rq.printVertical = false;
        // The locale changes only around the generator. ReadDocx and the checks run in the
        // original locale, and the original is restored before any ASSERT can leave the loop.
        std::setlocale(LC_NUMERIC, c.locale);
        const auto result = acid.Run();
        std::setlocale(LC_NUMERIC, before.c_str());
        ASSERT_EQ(result.outcome, reports::ReportResult::Outcome::kDone) << result.message;
        const json doc = report_test::ReadDocx(result.path);
        const std::string shown = doc["bookmarks"]["tbgCapacity"];
        // 5000 * 0.00579 = 28.95 in every case.
        EXPECT_NEAR(platform::LeadingDecimal(shown), 28.95, 1e-9) << shown;
    }
}

TEST_F(ReportGenerator, ATemplateWithoutSomeBookmarksSkipsThem) {
    Job job;
    // The built-in template without its "graph" and "header_lease" bookmarks.
    const std::string templ = job.rq.reportFolder + "/PumpingCustomerReportTemplate.docx";
    const std::string unpacked = job.dir.File("unpacked");
    fs::create_directories(unpacked);
    WriteFileBytes(templ, std::string(*resources::Find("PumpingCustomerReportTemplate.docx")));
    ASSERT_EQ(RunProgram("/usr/bin/unzip", {"-q", templ, "-d", unpacked}).status, 0);
    std::string xml = ReadFileBytes(unpacked + "/word/document.xml");
    for (const std::string name : {"graph", "header_lease"}) {
        const auto at = xml.find("w:name=\"" + name + "\"");
        ASSERT_NE(at, std::string::npos);
        // The 8 characters of w:name=", the name and the closing quote are the whole attribute.
        // Renaming it with a prefix leaves the bookmark in place but under a name the generator
        // does not fill.
        xml.replace(at, 8 + name.size() + 1, "w:name=\"_unused_" + name + "\"");
    }
    WriteFileBytes(unpacked + "/word/document.xml", xml);
    // The old archive is removed first, so that zip builds a new one from the unpacked folder.
    fs::remove(templ);
    ASSERT_EQ(RunProgram("/bin/sh", {"-c", "cd '" + unpacked + "' && zip -q -r '" + templ + "' ."}).status, 0)
        << "zip is needed to build the test template";
    const auto result = job.Run();
    ASSERT_EQ(result.outcome, reports::ReportResult::Outcome::kDone) << result.message;
    const json doc = report_test::ReadDocx(result.path);
    // Without the graph bookmark no page picture is placed, even though vertical printing and a
    // renderer are set.
    EXPECT_EQ(doc["pictures"], 0);
    EXPECT_FALSE(doc["bookmarks"].contains("header_lease"));
    EXPECT_EQ(doc["bookmarks"]["header_client"], "A&B <Ltd>");
}

TEST_F(ReportGenerator, CancelBrokenAndMissingTemplatesLeaveNoReport) {
    // Cancel at each step: no report, no page files.
    for (int at : {0, 1, 3, 4}) {
        SCOPED_TRACE(at);
        Job job;
        std::atomic<bool> keepGoing{true};
        const auto result = reports::GenerateReport(
            job.rq,
            [&](int s) {
                // The flag is cleared as soon as the step is reported, so the generator sees
                // cancellation during that step.
                if (s == at) keepGoing = false;
            },
            keepGoing);
        EXPECT_EQ(result.outcome, reports::ReportResult::Outcome::kCancelled);
        EXPECT_TRUE(job.ReportFiles().empty());
        // The graph files folder may have been created, but it must not keep any page picture.
        EXPECT_TRUE(!fs::exists(job.dir.File("Helmscope_GraphFiles")) ||
                    fs::is_empty(job.dir.File("Helmscope_GraphFiles")));
    }
    // A broken template: the failure is told and nothing is left.
    {
        Job job;
        // A file that is not a zip archive takes the template's place and is therefore used as the
        // template.
        WriteFileBytes(job.rq.reportFolder + "/PumpingCustomerReportTemplate.docx", "not a zip archive");
        const auto result = job.Run();
        EXPECT_EQ(result.outcome, reports::ReportResult::Outcome::kFailed);
        EXPECT_EQ(result.message.rfind("There was an error in generating the report. Details: ", 0), 0u)
            << result.message;
        EXPECT_TRUE(job.ReportFiles().empty());
    }
    // A report folder that cannot take the template: the specified message.
    {
        Job job;
        fs::remove_all(job.rq.reportFolder);
        // A plain file at the report folder's path means the template cannot be written there.
        WriteFileBytes(job.rq.reportFolder, "a file where the folder should be");
        const auto result = job.Run();
        EXPECT_EQ(result.outcome, reports::ReportResult::Outcome::kTemplateMissing);
        EXPECT_EQ(result.message, "Report template file '" + job.rq.reportFolder +
                                      "/PumpingCustomerReportTemplate.docx' not found, cannot print");
    }
}

TEST(ReportTemplates, AMissingTemplateIsWrittenOnceAndNeverReplaced) {
    TempDir dir;
    // With no template present, the built-in one for type 3 is written under that type's name.
    const std::string path = reports::EnsureTemplate(dir.str(), 3);
    EXPECT_EQ(path, dir.File("CoiledTubingCustomerReportTemplate.docx"));
    EXPECT_EQ(ReadFileBytes(path), std::string(*resources::Find("CoiledTubingCustomerReportTemplate.docx")));
    WriteFileBytes(path, "the operator's own template");
    // A template that already exists is returned as it is and is never overwritten.
    EXPECT_EQ(reports::EnsureTemplate(dir.str(), 3), path);
    EXPECT_EQ(ReadFileBytes(path), "the operator's own template");
    // Unknown types use the pumping template.
    EXPECT_EQ(reports::EnsureTemplate(dir.str(), 9), dir.File("PumpingCustomerReportTemplate.docx"));
}
