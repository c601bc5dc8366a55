#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../ReportTestSupport.h"
#include "jobdata/CsvFile.h"
#include "jobdata/JobFile.h"
#include "jobdata/JobHeader.h"
#include "support/AppHome.h"
#include "support/RunProgram.h"

using nlohmann::json;

namespace {

namespace fs = std::filesystem;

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

ProgramResult Cli(const test_support::AppHome& home, const std::vector<std::string>& args,
                  const std::string& in = {}) {
    ::setenv("HELMSCOPE_HOME", home.Home().c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    return RunProgram(HELMSCOPE_CLI, args, in);
}

struct RecordedJob {
    test_support::AppHome home{std::string(test_support::AppHome::kLoopbackLogger) +
                               "<yAxis min=\"00:00\" max=\"00:30\"/>\r\n"
                               "<reportOptions jobType=\"0\" verticalPages=\"10\" printHorizontal=\"0\" "
                               "printVeritcal=\"1\"/>\r\n"};
    std::string jobFile;
    std::vector<std::array<double, 3>> rows;  // pressure, rate, total

    // Two hours across midnight, a record every 5 s, with comments.
    RecordedJob() {
        jobFile = home.File("data-job.tdg");
        JobInformation info;
        info.client = "A&B <Ltd>";
        info.well = "Deep 1";
        WriteFileBytes(jobFile, EncodeJobArchive(info, {}));
        JobHeader h;
        h.varCount = 3;
        h.names[0] = "Pressure";
        h.names[1] = "Rate";
        h.names[2] = "Total";
        h.units[0] = "psi";
        h.units[1] = "bpm";
        h.units[2] = "bbl";
        std::string csv = FormatCsvHeader(h, HelmscopeVersionText());
        for (int i = 0; i < 1440; ++i) {
            const int t = 23 * 3600 + i * 5;  // from 23:00:00 on 03/14/26
            const int day = 14 + t / 86400;
            const int s = t % 86400;
            const double p = std::round((4000 + 2500 * std::sin(i / 50.0)) * 100) / 100;
            const double r = (i % 13) * 0.5;
            const double total = i * 0.25;
            rows.push_back({p, r, total});
            char line[160];
            std::snprintf(line, sizeof line, "03/%02d/26,%02d:%02d:%02d,%.2f,%.2f,%.2f\r\n", day, s / 3600,
                          s / 60 % 60, s % 60, p, r, total);
            csv += line;
            if (i == 100) csv += "##,Start pumping\r\n";
            if (i == 800) csv += "##,Drop ball\r\n";
        }
        WriteFileBytes(home.File("data-job.csv"), csv);
    }
};

class ReportCli : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = report_test::DocxReaderMissing(); !missing.empty())
            GTEST_SKIP() << missing;
    }
};

}  // namespace

TEST_F(ReportCli, ReportOfARecordedJobAcrossMidnight) {
    RecordedJob job;
    const std::string out = job.home.File("report.docx");
    const ProgramResult r =
        Cli(job.home, {"report", job.jobFile, "--type", "cementing", "--vars", "Pressure,Rate,,Total",
                       "--from", "2026-03-14 23:30", "--to", "2026-03-15 00:30:00", "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = JsonLines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["path"], out);
    // The records of the period (23:30:00 to 00:30:00 at 5 s), not of the whole file.
    EXPECT_EQ(lines.back()["records"], 721);
    report_test::ExpectIntactArchive(out);
    const json doc = report_test::ReadDocx(out);
    EXPECT_EQ(doc["bookmarks"]["header_client"], "A&B <Ltd>");
    EXPECT_EQ(doc["bookmarks"]["body_reporttitle"], "Cementing");

    // Statistics of the hour 23:30 to 00:30, computed here from the rows written.
    double max = -1e300, min = 1e300, sum = 0;
    int n = 0;
    for (int i = 360; i <= 1080; ++i) {  // 23:30:00 is record 360, 00:30:00 record 1080
        max = std::max(max, job.rows[i][0]);
        min = std::min(min, job.rows[i][0]);
        sum += job.rows[i][0];
        ++n;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%0.2f psi", max);
    EXPECT_EQ(doc["bookmarks"]["max_tp"], buf);
    std::snprintf(buf, sizeof buf, "%0.2f psi", min);
    EXPECT_EQ(doc["bookmarks"]["min_tp"], buf);
    std::snprintf(buf, sizeof buf, "%0.2f psi", sum / n);
    EXPECT_EQ(doc["bookmarks"]["avg_tp"], buf);
    // Table 4 holds the last record of the period, past midnight.
    EXPECT_EQ(doc["tables"][3].back()[1], "00:30:00");
    // The comment inside the period is listed; the one before it is not.
    std::vector<std::string> texts;
    for (const auto& row : doc["tables"][2]) texts.push_back(row[1]);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Drop ball"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Start pumping"), texts.end());
    // Pages span the configured 30 minutes: two for the hour.
    EXPECT_EQ(doc["pictures"], 2);
    EXPECT_EQ(lines.back()["pages"].size(), 2u);

    // A given name is never replaced.
    const ProgramResult again = Cli(job.home, {"report", job.jobFile, "--type", "pumping", "--out", out});
    EXPECT_EQ(again.status, 2);
}

TEST_F(ReportCli, DefaultNameAndTemplateInTheReportFolder) {
    RecordedJob job;
    // Without --type the report is of the job's own type (its header says cementing); without
    // --vars each caption takes the variable its name says, and the job has no density.
    const ProgramResult r = Cli(job.home, {"report", job.jobFile});
    ASSERT_EQ(r.status, 0) << r.err;
    const json summary = JsonLines(r.out).back();
    const std::string path = summary["path"];
    EXPECT_EQ(summary["type"], "cementing");
    EXPECT_EQ(
        summary["choices"],
        json({{"Treating Pressure:", "Pressure"}, {"Rate:", "Rate"}, {"Density:", ""}, {"Total:", "Total"}}));
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(job.home.File("Reports")));
    EXPECT_TRUE(fs::path(path).filename().string().starts_with("Cementing-"));
    EXPECT_TRUE(fs::exists(job.home.File("Reports/CementingCustomerReportTemplate.docx")));
    const json doc = report_test::ReadDocx(path);
    EXPECT_EQ(doc["bookmarks"]["header_well"], "Deep 1");
    // Every comment of the whole job is in the data table.
    std::vector<std::string> texts;
    for (const auto& row : doc["tables"][2]) texts.push_back(row[1]);
    for (const char* c : {"Start pumping", "Drop ball"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), c), texts.end()) << c;

    // A coiled-tubing report of this job: no variable is a depth or a speed, and the job's
    // variables are left over, so the user is asked to name them.
    const ProgramResult unmatched = Cli(job.home, {"report", job.jobFile, "--type", "coiled-tubing"});
    EXPECT_EQ(unmatched.status, 2);
    EXPECT_NE(unmatched.err.find("no variable of the job fits \"Depth:\", \"Speed:\""), std::string::npos)
        << unmatched.err;
    EXPECT_NE(unmatched.err.find("--vars"), std::string::npos);

    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"report", job.jobFile, "--type", "fracking"},
          std::vector<std::string>{"report", job.jobFile, "--type", "acid", "--vars", "Nope"},
          std::vector<std::string>{"report", job.jobFile, "--type", "acid", "--from", "2026-13-01 00:00"}}) {
        const ProgramResult e = Cli(job.home, bad);
        EXPECT_EQ(e.status, 2) << bad.back();
    }
}

TEST(JobInfoCli, SetChangesOnlyTheGivenKeysAndStoresTheCompanyPart) {
    test_support::AppHome home;
    const std::string jobFile = home.File("job.tdg");
    JobInformation info;
    info.client = "Old client";
    info.well = "W-1";
    MarkerLists markers;
    markers.times[1] = {1000, 2000};
    WriteFileBytes(jobFile, EncodeJobArchive(info, markers));

    const std::string json1 = home.File("set.json");
    WriteFileBytes(json1, R"({"client": "A&B <Ltd>", "serviceCompany": "Stravik Services", "land": true,
                              "toolString": [["Rope Socket", "1.5", "2", "1.375"]]})");
    ProgramResult r = Cli(home, {"jobinfo", "set", jobFile, "--json", json1});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["saved"], true);

    r = Cli(home, {"jobinfo", "show", jobFile});
    ASSERT_EQ(r.status, 0) << r.err;
    const json shown = json::parse(r.out);
    EXPECT_EQ(shown["client"], "A&B <Ltd>");
    EXPECT_EQ(shown["well"], "W-1") << "keys not given stay";
    EXPECT_EQ(shown["serviceCompany"], "Stravik Services");
    EXPECT_EQ(shown["land"], true);
    EXPECT_EQ(shown["toolString"][0][0], "Rope Socket");
    // The marker lists of the job file are kept.
    JobInformation back;
    MarkerLists backMarkers;
    std::string error;
    ASSERT_TRUE(ReadJobFile(jobFile, back, backMarkers, nullptr, &error)) << error;
    EXPECT_EQ(backMarkers, markers);
    // The company part went into the configuration, where a new job starts from it.
    const std::string config = ReadFileBytes(home.File("Helmscope.config"));
    EXPECT_NE(config.find("<serviceCompany>Stravik Services</serviceCompany>"), std::string::npos) << config;
    EXPECT_EQ(config.find("A&amp;B"), std::string::npos) << "the client is not company data";

    // Nothing changed: nothing saved. Unknown keys and wrong types are refused.
    r = Cli(home, {"jobinfo", "set", jobFile, "--json", "-"}, R"({"client": "A&B <Ltd>"})");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["saved"], false);
    for (const char* bad : {R"({"clients": "x"})", R"({"land": "yes"})", "[1]", "{"}) {
        r = Cli(home, {"jobinfo", "set", jobFile, "--json", "-"}, bad);
        EXPECT_EQ(r.status, 2) << bad;
    }
    r = Cli(home, {"jobinfo", "show", jobFile});
    EXPECT_EQ(json::parse(r.out)["client"], "A&B <Ltd>");
    EXPECT_EQ(Cli(home, {"jobinfo", "show", home.File("missing.tdg")}).status, 1);
}

TEST(ExportPdfCli, TheWholeJobOnePagePerChartSpanWithItsCurves) {
    RecordedJob job;
    const std::string out = job.home.File("graph.pdf");
    const ProgramResult r = Cli(job.home, {"export-pdf", job.jobFile, "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const json result = JsonLines(r.out).back();
    EXPECT_EQ(result["path"], out);
    EXPECT_EQ(result["records"], 1440);
    // Two hours less 5 s at the configured 30 minutes a page.
    EXPECT_EQ(result["pages"], 4);
    EXPECT_EQ(RunProgram("/usr/bin/qpdf", {"--check", out}).status, 0);
    EXPECT_NE(RunProgram("/usr/bin/pdfinfo", {out}).out.find("Pages:           4"), std::string::npos);

    // The first page drawn by poppler: the pressure curve's default pen (blue) is on it.
    const ProgramResult page = RunProgram("/usr/bin/pdftoppm", {"-r", "100", "-f", "1", "-l", "1", out});
    ASSERT_EQ(page.status, 0);
    int w = 0, h = 0, maxValue = 0, consumed = 0;
    ASSERT_EQ(std::sscanf(page.out.c_str(), "P6 %d %d %d%n", &w, &h, &maxValue, &consumed), 3);
    const std::string pixels = page.out.substr(static_cast<std::size_t>(consumed) + 1);
    int blue = 0;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
        const auto r8 = static_cast<unsigned char>(pixels[i]);
        const auto g8 = static_cast<unsigned char>(pixels[i + 1]);
        const auto b8 = static_cast<unsigned char>(pixels[i + 2]);
        if (b8 > 180 && r8 < 90 && g8 < 90) ++blue;
    }
    EXPECT_GT(blue, 200);

    // The data file itself and a period; a bad period and a missing file are refused.
    const ProgramResult part = Cli(job.home, {"export-pdf", job.home.File("data-job.csv"), "--out", out,
                                              "--from", "2026-03-14 23:30", "--to", "2026-03-15 00:00"});
    ASSERT_EQ(part.status, 0) << part.err;
    EXPECT_EQ(JsonLines(part.out).back()["pages"], 1);
    EXPECT_EQ(JsonLines(part.out).back()["records"], 361) << "the records of the period";
    EXPECT_EQ(Cli(job.home, {"export-pdf", job.jobFile, "--out", out, "--from", "2026-03-15 01:00", "--to",
                             "2026-03-15 00:00"})
                  .status,
              2);
    EXPECT_EQ(Cli(job.home, {"export-pdf", job.jobFile}).status, 2);
    const ProgramResult missing = Cli(job.home, {"export-pdf", job.home.File("none.tdg"), "--out", out});
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(missing.err.empty());
    // The earlier export is still whole.
    EXPECT_EQ(RunProgram("/usr/bin/qpdf", {"--check", out}).status, 0);
}

namespace {

// A recorded job of a job type whose variables stand in an order of their own, each with a
// value that tells it from the others; no --type and no --vars are given, so every caption
// must find its variable by name and unit.
struct TypedJob {
    struct Variable {
        const char* name;
        const char* unit;
        double base;   // value at the first record
        double slope;  // added per record
    };
    test_support::AppHome home{std::string(test_support::AppHome::kLoopbackLogger) +
                               "<yAxis min=\"00:00\" max=\"00:30\"/>\r\n"
                               "<reportOptions jobType=\"2\" verticalPages=\"1\" printHorizontal=\"0\" "
                               "printVeritcal=\"0\"/>\r\n"};
    std::string jobFile = home.File("typed.tdg");
    std::vector<Variable> variables;
    static constexpr int kRecords = 120;

    TypedJob(int jobType, std::vector<Variable> vars) : variables(std::move(vars)) {
        JobInformation info;
        info.client = "Client Co";
        info.well = "W-9";
        info.field = "Troll";
        info.state = "Rogaland";
        info.country = "Norway";
        info.supervisor = "Kari Nordmann";
        info.endOfTubing = "5000";
        info.tubingCapacity = "0.00579";
        WriteFileBytes(jobFile, EncodeJobArchive(info, {}));
        JobHeader h;
        h.jobType = jobType;
        h.varCount = static_cast<int>(variables.size());
        for (std::size_t k = 0; k < variables.size(); ++k) {
            h.names[k] = variables[k].name;
            h.units[k] = variables[k].unit;
        }
        std::string csv = FormatCsvHeader(h, HelmscopeVersionText());
        for (int i = 0; i < kRecords; ++i) {
            const int s = 10 * 3600 + i * 5;
            char line[64];
            std::snprintf(line, sizeof line, "03/14/26,%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
            csv += line;
            for (const Variable& v : variables) {
                std::snprintf(line, sizeof line, ",%.2f", Value(v, i));
                csv += line;
            }
            csv += "\r\n";
        }
        WriteFileBytes(home.File("typed.csv"), csv);
    }
    // Rises to the middle of the job and falls back: maximum in the middle, minimum at the start.
    static double Value(const Variable& v, int i) {
        return v.base + v.slope * (i <= kRecords / 2 ? i : kRecords - i);
    }
    const Variable& Of(const std::string& name) const {
        for (const Variable& v : variables)
            if (name == v.name) return v;
        return variables.front();
    }
    double Max(const std::string& name) const { return Value(Of(name), kRecords / 2); }
    double Min(const std::string& name) const { return Value(Of(name), 0); }
};

std::string Fmt(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

}  // namespace

TEST_F(ReportCli, EveryJobTypeLabelsEachValueWithItsOwnVariable) {
    struct Case {
        int type;
        const char* title;
        std::vector<TypedJob::Variable> variables;
        std::map<std::string, std::string> bookmarks;  // filled in below from the values
    };
    std::vector<Case> cases = {
        {0,
         "Cementing",
         {{"Density", "ppg", 12.5, 0.01},
          {"TotalVolume", "bbl", 0, 0.5},
          {"Rate", "bpm", 2, 0.05},
          {"Temp", "F", 70, 0.1},
          {"Pressure", "psi", 3000, 10}},
         {}},
        {2,
         "Pumping",
         {{"TotalVolume", "bbl", 0, 0.5},
          {"Pressure", "psi", 3000, 10},
          {"Density", "ppg", 12.5, 0.01},
          {"Rate", "bpm", 2, 0.05}},
         {}},
        {3,
         "Coiled Tubing",
         {{"Speed", "ft/min", 10, 0.5},
          {"WHP", "psi", 900, 3},
          {"Depth", "ft", 100, 7.1},
          {"Weight", "lbs", 5000, 20}},
         {}},
        {1,
         "Slickline",
         {{"Tension", "lbs", 800, 4}, {"Depth", "ft", 50, 6.3}, {"Speed", "ft/min", 20, 0.2}},
         {}},
        {4,
         "Acid",
         {{"CasingPressure", "psi", 500, 1},
          {"Pressure", "psi", 2500, 9},
          {"TotalVolume", "bbl", 0, 0.4},
          {"Rate", "bpm", 1, 0.03}},
         {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.title);
        TypedJob job(c.type, c.variables);
        switch (c.type) {
            case 0:
            case 2:
                c.bookmarks = {{"max_tp", Fmt("%0.2f psi", job.Max("Pressure"))},
                               {"min_tp", Fmt("%0.2f psi", job.Min("Pressure"))},
                               {"max_tp2", Fmt("%0.0f psi", job.Max("Pressure"))},
                               {"max_sr", Fmt("%0.2f bbl/min", job.Max("Rate"))},
                               {"min_sr", Fmt("%0.2f bbl/min", job.Min("Rate"))}};
                break;
            case 3:  // depth and speed, each in its own unit
                c.bookmarks = {{"max_tp", Fmt("%0.2f ft", job.Max("Depth"))},
                               {"min_tp", Fmt("%0.2f ft", job.Min("Depth"))},
                               {"max_tp2", Fmt("%0.0f ft", job.Max("Depth"))},
                               {"max_sr", Fmt("%0.2f ft/min", job.Max("Speed"))},
                               {"max_rate", Fmt("%0.1f ft/min", job.Max("Speed"))}};
                break;
            case 1:
                c.bookmarks = {{"max_depth", Fmt("%0.2f", job.Max("Depth"))}};
                break;
            case 4:
                c.bookmarks = {{"max_tp2", Fmt("%0.0f", job.Max("Pressure"))},
                               {"min_tp2", Fmt("%0.0f", job.Min("Pressure"))},
                               {"max_rate", Fmt("%0.0f", job.Max("Rate"))},
                               {"tubingInFt", "0.00579"}};
                break;
        }
        const ProgramResult r = Cli(job.home, {"report", job.jobFile});
        ASSERT_EQ(r.status, 0) << r.err;
        const json summary = JsonLines(r.out).back();
        EXPECT_TRUE(fs::path(summary["path"].get<std::string>()).filename().string().starts_with(c.title));
        const json doc = report_test::ReadDocx(summary["path"]);
        for (const auto& [name, text] : c.bookmarks) EXPECT_EQ(doc["bookmarks"][name], text) << name;

        // The data table: a heading for each value the job has, none empty.
        // Under every heading something: acid's statistics are its first table.
        if (c.type == 4) {
            EXPECT_EQ(doc["tables"][0][1], json({"Maximum", c.bookmarks["max_tp2"]}));
        }
        const json& heads = doc["tables"][2][0];
        EXPECT_EQ(heads.size(), 1 + std::min<std::size_t>(c.variables.size(), 5));
        for (const auto& h : heads) EXPECT_NE(h, "");
        EXPECT_EQ(heads[1], std::string(c.variables[0].name) + " (" + c.variables[0].unit + ")");

        // Every fact of the job information once in the body, and the page header and footer
        // carrying their own copies; no line shows a value twice; the font is one every office
        // suite has.
        std::string body;
        for (const auto& p : doc["paragraphs"]) body += p.get<std::string>() + "\n";
        for (const auto& t : doc["tables"])
            for (const auto& row : t)
                for (const auto& cell : row) body += cell.get<std::string>() + "\n";
        for (const char* fact : {"Client Co", "W-9", "Troll", "Rogaland", "Norway", "Kari Nordmann"}) {
            const std::size_t at = body.find(fact);
            EXPECT_NE(at, std::string::npos) << fact;
            EXPECT_EQ(body.find(fact, at + 1), std::string::npos) << fact << " is shown twice";
        }
        for (const auto& p : doc["paragraphs"])
            EXPECT_EQ(p.get<std::string>().find(" / "), std::string::npos) << p;
        std::string header, footer;
        for (const auto& p : doc["headers"]) header += p.get<std::string>();
        for (const auto& p : doc["footers"]) footer += p.get<std::string>();
        EXPECT_NE(header.find("Client Co"), std::string::npos) << header;
        EXPECT_NE(footer.find("Kari Nordmann"), std::string::npos) << footer;
        EXPECT_EQ(doc["font"], "Arial");
    }
}
