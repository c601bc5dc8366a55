// report: a customer report (Word document) of a recorded job, made from the job file, its data
// file beside it and the configuration, without a window.
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

#include "Command.h"
#include "Interrupt.h"
#include "JobJson.h"
#include "JobPages.h"
#include "PeriodTime.h"
#include "RecordedJob.h"
#include "app/AppCore.h"
#include "document/DocumentSettings.h"
#include "jobdata/JobFile.h"
#include "jobdata/JobFileNames.h"
#include "platform/ScriptedUiHost.h"
#include "reports/ReportChoices.h"
#include "reports/ReportGenerator.h"
#include "reports/ReportSettings.h"

namespace {

// The command name, used for the registration and as the prefix of every message.
constexpr const char* kCommand = "report";

// Splits at each comma and keeps empty parts. "A,,B" gives {"A","","B"}, "A," gives {"A",""}, and
// "" gives {""}, since the first find already returns npos.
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

// Writes one JSON line to standard output and flushes it, so each progress step shows as it
// happens.
void Print(const nlohmann::json& j) {
    std::cout << DumpJson(j) << "\n" << std::flush;
}

// The job's variables as "Name (unit), ..." for messages.
std::string VariableList(const JobHeader& h) {
    std::string out;
    // Stops at varCount or kMaxVariables, whichever is smaller. A unit is added only when it is
    // non-empty, giving for example "Pressure (psi), Rate".
    for (int k = 0; k < h.varCount && k < kMaxVariables; ++k) {
        if (!out.empty()) out += ", ";
        out += h.names[static_cast<std::size_t>(k)].str();
        if (!h.units[static_cast<std::size_t>(k)].str().empty())
            out += " (" + std::string(h.units[static_cast<std::size_t>(k)].str()) + ")";
    }
    return out.empty() ? "none" : out;
}

// Reads the options, the job file and the data file beside it, and settles the type, the period
// and the variable choices. It then hands a ReportRequest to GenerateReport, printing each step
// and a final summary. Returns 0 when the report is made, 1 when it fails or is interrupted.
int Run(const CliArgs& args) {
    std::string jobFile;
    std::string type;
    std::string vars;
    std::string fromText;
    std::string toText;
    std::string out;
    std::string home;
    // Tells "--vars ''" apart from no --vars. An empty value still means explicit choices, which
    // SplitComma turns into one empty name that leaves the first caption out, instead of
    // preselection.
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
        else if (a == "--home")
            ok = value(home) && !home.empty();
        else if (!a.empty() && a[0] != '-' && jobFile.empty())
            jobFile = a;
        else
            return CliUsageError(kCommand, "unknown argument \"" + a + "\"");
        // Every option missing its value, and --home with an empty one, ends here with a usage
        // error naming the option.
        if (!ok) return CliUsageError(kCommand, a + " needs a value");
    }
    if (jobFile.empty()) return CliUsageError(kCommand, "a job file is required");
    int jobType = -1;
    // Without --type, jobType stays -1 and is taken from the job's header once the data file has
    // been read.
    if (!type.empty() && (jobType = reports::JobTypeFromName(type)) < 0)
        return CliUsageError(kCommand, "--type must be cementing, slickline, pumping, coiled-tubing or acid");
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::string periodError;
    if (!fromText.empty() && !ParsePeriodTime(fromText, from, periodError))
        return CliUsageError(kCommand, "--from must be YYYY-MM-DD HH:MM[:SS] or seconds since 1970");
    if (!toText.empty() && !ParsePeriodTime(toText, to, periodError))
        return CliUsageError(kCommand, "--to must be YYYY-MM-DD HH:MM[:SS] or seconds since 1970");
    // An existing --out path is refused before anything is read, so the report never writes over a
    // file.
    if (!out.empty() && ::access(out.c_str(), F_OK) == 0)
        return CliUsageError(kCommand, out + " exists; a report never replaces a file");
    if (::access(jobFile.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, FileErrorText(jobFile, errno).c_str());
        return 1;
    }

    if (!home.empty()) ::setenv("HELMSCOPE_HOME", home.c_str(), 1);
    platform::ScriptedUiHost ui(platform::MsgAnswer::No, stderr);
    AppCore app(ui);
    app.Start();
    JobInformation info;
    MarkerLists markers;
    std::string error;
    // The job file supplies the job information and markers; the records come afterwards from the
    // data file.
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
    // Lines that were not understood are only reported; the report is still made without them.
    if (records.SkippedLines() > 0)
        std::fprintf(stderr,
                     "helmscope-cli %s: %llu lines of the data file were not understood and left out\n",
                     kCommand, static_cast<unsigned long long>(records.SkippedLines()));
    const JobHeader& header = records.Header();
    // Without --type the report is of the job's own type.
    if (jobType < 0)
        jobType =
            header.jobType >= 0 && header.jobType < reports::kJobTypeCount ? header.jobType : kJobPumping;
    if (fromText.empty() || toText.empty()) {
        // The period defaults to the first record through the last; without records, a day from now.
        const std::size_t n = records.Count();
        // Only the missing end is filled in. With no records and neither bound given, the period
        // is now to now plus 86400 seconds. With only --from given and no records, --to becomes
        // now plus a day, not --from plus a day.
        const std::int64_t first = n ? records.At(0)->time : static_cast<std::int64_t>(std::time(nullptr));
        const std::int64_t last = n ? records.At(n - 1)->time : first + 86400;
        if (fromText.empty()) from = first;
        if (toText.empty()) to = last;
    }
    // Checked after the defaults are filled in, so a --from later than the last record, with no
    // --to, is refused here too.
    if (to < from) return CliUsageError(kCommand, "--to lies before --from");

    // Read once; used for preselecting the variables and for the vertical and horizontal print
    // flags.
    const reports::ReportSettings settings = reports::ReadReportSettings(app.Configuration());
    reports::ReportRequest rq;
    rq.reportFolder = app.ReportFolder();
    rq.shipped = app.Shipped();
    rq.baseFolder = app.Folders().base;
    rq.outPath = out;
    rq.jobType = jobType;
    rq.info = info;
    rq.header = header;
    const auto captions = reports::ChoiceCaptions(jobType);
    if (varsGiven) {
        const auto names = SplitComma(vars);
        // More names than kChoices are refused; fewer leave the remaining choices as they were.
        if (names.size() > reports::kChoices)
            return CliUsageError(kCommand, "--vars takes at most four names");
        for (std::size_t k = 0; k < names.size(); ++k) {
            // An empty name is accepted and leaves its caption out. A non-empty name must be found
            // by ColumnOf, which gives 0 for a name the header lacks.
            if (!names[k].empty() && reports::ColumnOf(header, names[k]) == 0)
                return CliUsageError(kCommand, "the job has no variable \"" + names[k] + "\"");
            rq.choiceNames[k] = names[k];
        }
    } else if (header.varCount > 0) {
        // Each caption takes the variable its name and unit say. A caption that no variable fits
        // stays empty when every variable of the job has its caption (the job lacks that value);
        // while some variable is left over it might be the one, and the user is asked to say.
        rq.choiceNames = reports::PreselectChoices(header, jobType, settings.variables, settings.jobType,
                                                   ReadKnownVariableNames(app.Configuration()));
        // Collects each empty caption in quotes, for example "Rate", "Total", for the refusal
        // below.
        std::string unmatched;
        for (int k = 0; k < reports::kChoices; ++k)
            if (rq.choiceNames[static_cast<std::size_t>(k)].empty())
                unmatched += (unmatched.empty() ? "\"" : ", \"") +
                             std::string(captions[static_cast<std::size_t>(k)]) + "\"";
        int taken = 0;
        for (const std::string& name : rq.choiceNames) taken += name.empty() ? 0 : 1;
        // Say there are 4 captions. A job with 3 variables, all taken by 3 captions, has taken 3,
        // which is not below min(3, kMaxVariables), so the fourth caption stays empty. A job with
        // 5 variables and 3 taken has 3 < 5, so the command refuses and lists the variables.
        if (!unmatched.empty() && taken < std::min(header.varCount, kMaxVariables))
            return CliUsageError(
                kCommand, "no variable of the job fits " + unmatched + " of the " +
                              std::string(reports::ReportTitle(jobType)) + " report (the job has " +
                              VariableList(header) +
                              "); name the variables with --vars in the order of the captions (an empty "
                              "name leaves a caption out, as in --vars \"Pressure,Rate,,Total\")");
    }
    // A pointer to the local records; it stays valid because GenerateReport returns within this
    // function.
    rq.records = &records;
    rq.from = from;
    rq.to = to;
    rq.comments = records.Comments();
    rq.printVertical = settings.printVertical;
    rq.verticalPages = settings.verticalPages;
    rq.printHorizontal = settings.printHorizontal;

    JobPages pages;
    // Pages are built only when vertical printing is on and there are records. Otherwise pageSpan
    // and renderPage are not set.
    if (rq.printVertical && records.Count() > 0) {
        std::string problems;
        const bool built = pages.Build(app, records, "", problems, error);
        if (!problems.empty()) std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, problems.c_str());
        if (!built) {
            std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, error.c_str());
            return 1;
        }
        rq.pageSpan = pages.PageSpan();
        // Captures pages by reference, so pages must outlive every call GenerateReport makes to
        // renderPage, which holds while both live in Run.
        rq.renderPage = [&](std::int64_t a, std::int64_t b, std::string& png, std::string& why) {
            return pages.Render(a, b, png, why);
        };
    }
    // The interrupt callback clears keepGoing, and GenerateReport is handed keepGoing to watch. It
    // is atomic because the callback and the report both touch it.
    std::atomic<bool> keepGoing{true};
    cli::OnInterrupt stop([&] { keepGoing = false; });
    const auto result = reports::GenerateReport(
        rq,
        [](int step) {
            Print({{"kind", "step"}, {"step", step}, {"text", reports::StepText(step)}});
        },
        keepGoing);
    // A cancelled report is told apart from other failures so the message can say it was
    // interrupted.
    if (result.outcome == reports::ReportResult::Outcome::kCancelled) {
        std::fprintf(stderr, "helmscope-cli %s: interrupted; no report was left\n", kCommand);
        return 1;
    }
    if (result.outcome != reports::ReportResult::Outcome::kDone) {
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand,
                     result.message.empty() ? "the report was not made" : result.message.c_str());
        return 1;
    }
    // A message that comes with a finished report is printed as a warning on standard error.
    if (!result.message.empty())
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, result.message.c_str());
    // Counts the records whose time lies in [from, to], both ends included, for the summary.
    long long inPeriod = 0;
    for (std::size_t i = 0; i < records.Count(); ++i)
        if (records.At(i)->time >= from && records.At(i)->time <= to) ++inPeriod;
    // Maps each caption to its chosen variable; a caption left out maps to an empty name.
    nlohmann::json choices = nlohmann::json::object();
    for (int k = 0; k < reports::kChoices; ++k)
        choices[std::string(captions[static_cast<std::size_t>(k)])] =
            rq.choiceNames[static_cast<std::size_t>(k)];
    Print({{"kind", "report"},
           {"path", result.path},
           {"type", std::string(reports::JobTypeName(jobType))},
           {"choices", choices},
           {"records", inPeriod},
           {"from", from},
           {"to", to},
           {"pages", result.pageFiles}});
    return 0;
}

// Registers the command's name, usage line, help text and handler Run.
const CliRegistration reg{
    kCommand,
    "JOBFILE [--type cementing|slickline|pumping|coiled-tubing|acid] [--vars A,B,C,D] [--from T --to T] "
    "[--out FILE.docx] [--home DIR]",
    "Makes the customer report of a recorded job: the job information of JOBFILE, the records and\n"
    "comments of the data file beside it (same name, .csv), the statistics of the period and the\n"
    "pages of the vertical graph, filled into the template of the job type from the report folder\n"
    "(a missing template is first written there from the installed templates in share/helmscope/\n"
    "templates next to the program's bin folder, else from the program's own copy).\n"
    "  --type   the kind of report (default: the job's own type, as its header says)\n"
    "  --vars   the variables of the four field-mapping choices, in the order of the job type's\n"
    "           captions; an empty name leaves a caption out. Without it each caption takes the\n"
    "           variable its name and unit say (or the one the configuration's reportOptions named\n"
    "           for this type); a caption no variable fits stays empty when every variable has its\n"
    "           caption, and is refused (naming the variables) while some variable is left over.\n"
    "  --from, --to  the period, as YYYY-MM-DD HH:MM[:SS] local time or seconds since 1970\n"
    "           (default: the first record through the last)\n"
    "  --out    the report's file name (never replaced); default <report folder>/<Title>-MMDDYYYY.docx,\n"
    "           numbered -0, -1, ... when that exists.\n"
    "  --home   the program's folder (its configuration, report folder and templates)\n"
    "Pages are the desktop program's chart pages, drawn off-screen. Ctrl+C or SIGTERM stops the\n"
    "report and leaves no file. Prints one JSON line per step and at the end\n"
    "{\"kind\":\"report\",\"path\":...,\"choices\":{...},\"records\":R,...} with R the records of the "
    "period.\n\n"
    "Exit status: 0 done, 1 the report could not be made, 2 bad input or usage.",
    &Run};

}  // namespace
