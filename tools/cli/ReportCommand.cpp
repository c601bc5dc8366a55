// report: a customer report (Word document) of a recorded job, made from the job file, its data
// file beside it and the configuration, without a window.
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

#include "Command.h"
#include "Interrupt.h"
#include "JobJson.h"
#include "PeriodTime.h"
#include "RecordedJob.h"
#include "app/AppCore.h"
#include "document/DocumentSettings.h"
#include "jobdata/JobFile.h"
#include "jobdata/JobFileNames.h"
#include "platform/ScriptedUiHost.h"
#include "reports/PlainPage.h"
#include "reports/ReportGenerator.h"
#include "reports/ReportSettings.h"

namespace {

constexpr const char* kCommand = "report";

std::vector<std::string> SplitComma(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

void Print(const nlohmann::json& j) {
    std::cout << DumpJson(j) << "\n" << std::flush;
}

int Run(const CliArgs& args) {
    std::string jobFile;
    std::string type;
    std::string vars;
    std::string fromText;
    std::string toText;
    std::string out;
    bool varsGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        bool ok = true;
        if (a == "--type")
            ok = value(type);
        else if (a == "--vars")
            ok = varsGiven = value(vars);
        else if (a == "--from")
            ok = value(fromText);
        else if (a == "--to")
            ok = value(toText);
        else if (a == "--out")
            ok = value(out);
        else if (!a.empty() && a[0] != '-' && jobFile.empty())
            jobFile = a;
        else
            return CliUsageError(kCommand, "unknown argument \"" + a + "\"");
        if (!ok) return CliUsageError(kCommand, a + " needs a value");
    }
    if (jobFile.empty()) return CliUsageError(kCommand, "a job file is required");
    const int jobType = reports::JobTypeFromName(type);
    if (jobType < 0)
        return CliUsageError(kCommand, "--type must be cementing, slickline, pumping, coiled-tubing or acid");
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::string periodError;
    if (!fromText.empty() && !ParsePeriodTime(fromText, from, periodError))
        return CliUsageError(kCommand, "--from must be YYYY-MM-DD HH:MM[:SS] or seconds since 1970");
    if (!toText.empty() && !ParsePeriodTime(toText, to, periodError))
        return CliUsageError(kCommand, "--to must be YYYY-MM-DD HH:MM[:SS] or seconds since 1970");
    if (!out.empty() && ::access(out.c_str(), F_OK) == 0)
        return CliUsageError(kCommand, out + " exists; a report never replaces a file");
    if (::access(jobFile.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, FileErrorText(jobFile, errno).c_str());
        return 1;
    }

    platform::ScriptedUiHost ui(platform::MsgAnswer::No, stderr);
    AppCore app(ui);
    app.Start();
    JobInformation info;
    MarkerLists markers;
    std::string error;
    if (!ReadJobFile(jobFile, info, markers, nullptr, &error)) {
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, error.c_str());
        return 1;
    }
    // The records and comments come from the data file beside the job file.
    cli::InstallInterruptHandling();
    RecordedJob records;
    const std::string dataFile = WithExtension(StripExtension(jobFile), "csv");
    if (::access(dataFile.c_str(), F_OK) == 0 && !records.Read(dataFile, error)) {
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, error.c_str());
        return 1;
    }
    if (records.SkippedLines() > 0)
        std::fprintf(stderr,
                     "helmscope-cli %s: %llu lines of the data file were not understood and left out\n",
                     kCommand, static_cast<unsigned long long>(records.SkippedLines()));
    const JobHeader& header = records.Header();
    if (fromText.empty() || toText.empty()) {
        // The period defaults to the first record through the last; without records, a day from now.
        const std::size_t n = records.Count();
        const std::int64_t first = n ? records.At(0)->time : static_cast<std::int64_t>(std::time(nullptr));
        const std::int64_t last = n ? records.At(n - 1)->time : first + 86400;
        if (fromText.empty()) from = first;
        if (toText.empty()) to = last;
    }
    if (to < from) return CliUsageError(kCommand, "--to lies before --from");

    const reports::ReportSettings settings = reports::ReadReportSettings(app.Configuration());
    reports::ReportRequest rq;
    rq.reportFolder = app.ReportFolder();
    rq.shipped = app.Shipped();
    rq.baseFolder = app.Folders().base;
    rq.outPath = out;
    rq.jobType = jobType;
    rq.info = info;
    rq.header = header;
    if (varsGiven) {
        const auto names = SplitComma(vars);
        if (names.size() > reports::kChoices)
            return CliUsageError(kCommand, "--vars takes at most four names");
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (!names[k].empty() && reports::ColumnOf(header, names[k]) == 0)
                return CliUsageError(kCommand, "the job has no variable \"" + names[k] + "\"");
            rq.choiceNames[k] = names[k];
        }
    } else {
        rq.choiceNames = settings.variables;
        bool any = false;
        for (const auto& n : rq.choiceNames) any = any || reports::ColumnOf(header, n) > 0;
        if (!any)
            for (int k = 0; k < reports::kChoices && k < header.varCount; ++k)
                rq.choiceNames[static_cast<std::size_t>(k)] = header.names[static_cast<std::size_t>(k)].str();
    }
    rq.records = &records;
    rq.from = from;
    rq.to = to;
    rq.comments = records.Comments();
    rq.printVertical = settings.printVertical;
    rq.verticalPages = settings.verticalPages;
    const YAxisSettings y = ReadYAxisSettings(app.Configuration());
    rq.pageSpan = y.timeBased && y.max > y.min ? y.max - y.min : 1200;
    rq.printHorizontal = settings.printHorizontal;
    std::vector<reports::PlainCurve> curves;
    static constexpr std::uint32_t kColours[] = {0xD02020, 0x2040D0, 0x209020, 0x202020};
    for (int k = 0; k < reports::kChoices; ++k)
        if (const int c = reports::ColumnOf(header, rq.choiceNames[static_cast<std::size_t>(k)]))
            curves.push_back({c, kColours[k], 0, 0});
    rq.renderPage = [&](std::int64_t a, std::int64_t b, std::string& png, std::string&) {
        png = reports::RenderPlainPage(records, a, b, curves, 1800, 2400);
        return true;
    };
    std::atomic<bool> keepGoing{true};
    const auto result = reports::GenerateReport(
        rq,
        [](int step) {
            Print({{"kind", "step"}, {"step", step}, {"text", reports::StepText(step)}});
        },
        keepGoing);
    if (result.outcome != reports::ReportResult::Outcome::kDone) {
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand,
                     result.message.empty() ? "the report was not made" : result.message.c_str());
        return 1;
    }
    if (!result.message.empty())
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, result.message.c_str());
    Print({{"kind", "report"},
           {"path", result.path},
           {"records", static_cast<long long>(records.Count())},
           {"from", from},
           {"to", to},
           {"pages", result.pageFiles}});
    return 0;
}

const CliRegistration reg{
    kCommand,
    "JOBFILE --type cementing|slickline|pumping|coiled-tubing|acid [--vars A,B,C,D] [--from T --to T] "
    "[--out FILE.docx]",
    "Makes the customer report of a recorded job: the job information of JOBFILE, the records and\n"
    "comments of the data file beside it (same name, .csv), the statistics of the period and the\n"
    "pages of the vertical graph, filled into the template of the job type from the report folder\n"
    "(a missing template is first written there from the installed templates in share/helmscope/\n"
    "templates next to the program's bin folder, else from the program's own copy).\n"
    "  --vars   the variables of the four field-mapping choices, in the order the job type names them\n"
    "           (default: those of the configuration's reportOptions, else the first four columns)\n"
    "  --from, --to  the period, as YYYY-MM-DD HH:MM[:SS] local time or seconds since 1970\n"
    "           (default: the first record through the last)\n"
    "  --out    the report's file name (never replaced); default <report folder>/<Title>-MMDDYYYY.docx,\n"
    "           numbered -0, -1, ... when that exists.\n"
    "Pages span the configured yAxis range and are drawn without a window (grid and curves).\n"
    "Prints one JSON line per step and {\"kind\":\"report\",\"path\":...} at the end.\n\n"
    "Exit status: 0 done, 1 the report could not be made, 2 bad input or usage.",
    &Run};

}  // namespace
