// export-pdf: the chart of a recorded job as a PDF file, one A4 page per chart page, drawn
// off-screen by the desktop program's page chart.
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

#include "Command.h"
#include "ExportArgs.h"
#include "Interrupt.h"
#include "JobJson.h"
#include "JobPages.h"
#include "RecordedJob.h"
#include "app/AppCore.h"
#include "document/JobOutputs.h"
#include "document/LasExport.h"
#include "platform/ScriptedUiHost.h"
#include "reports/GraphExport.h"

namespace {

// The command name prefixes every message, so all of them read "helmscope-cli export-pdf: ...".
constexpr const char* kCommand = "export-pdf";

// The records with from <= time <= to.
long long RecordsIn(const RecordedJob& records, std::int64_t from, std::int64_t to) {
    long long n = 0;
    // Scans every record instead of searching, so the count does not depend on the records being
    // in time order; with times 10, 20 and 30, from 15 and to 30 give 2.
    for (std::size_t i = 0; i < records.Count(); ++i) {
        const std::int64_t t = records.At(i)->time;
        if (t >= from && t <= to) ++n;
    }
    return n;
}

int Run(const CliArgs& args) {
    ExportArgs a;
    bool force = false;
    // Handles the one option the shared export parser leaves to this command. It returns nullopt
    // for any other name so ParseExportArgs deals with it, and for --force it sets the flag and
    // returns 0 without using the value reader, since --force takes no value.
    const auto own = [&](const std::string& name,
                         const std::function<bool(std::string&)>&) -> std::optional<int> {
        if (name != "--force") return std::nullopt;
        force = true;
        return 0;
    };
    // A returned status, such as a usage error, ends the command with that exit code before
    // anything is read.
    if (const auto status = ParseExportArgs(kCommand, args, "FILE.pdf", a, own)) return *status;
    const std::string& out = a.out;
    const LasInputFiles files = LasFilesOf(a.input);
    // The output may not be the job's own data file or job file unless --force is given, and this
    // is checked before the application starts.
    if (!force)
        if (const std::string mine = OwnFileReplacedBy(out, {files.dataFile, files.jobFile}); !mine.empty())
            return CliUsageError(kCommand, OwnFileText(out, mine) + "; --force replaces it");

    // HELMSCOPE_HOME is set before app.Start() so that the start reads the configuration of --home
    // DIR.
    if (!a.home.empty()) ::setenv("HELMSCOPE_HOME", a.home.c_str(), 1);
    // Questions are answered No and messages go to standard error, because no window is open.
    platform::ScriptedUiHost ui(platform::MsgAnswer::No, stderr);
    AppCore app(ui);
    app.Start();

    // The records of the data file (a job file stands for the one beside it).
    cli::InstallInterruptHandling();
    RecordedJob records;
    std::string error;
    if (!records.Read(files.dataFile, error)) {
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, error.c_str());
        return 1;
    }
    // Lines that were not understood only produce a warning; the export goes on with the records
    // that were read.
    if (records.SkippedLines() > 0)
        std::fprintf(stderr,
                     "helmscope-cli %s: %llu lines of the data file were not understood and left out\n",
                     kCommand, static_cast<unsigned long long>(records.SkippedLines()));

    reports::GraphExportRequest rq;
    rq.outPath = out;
    const std::size_t n = records.Count();
    // The clock is used only when there are no records and no --from.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    // The whole job by default; without records, the day that follows.
    rq.from = a.from ? *a.from : n ? records.At(0)->time : now;
    rq.to = a.to ? *a.to : n ? records.At(n - 1)->time : rq.from + 86400;
    // This can come from the defaults too: --from after the last record, with no --to, makes to
    // the last record's time, which is less than from.
    if (rq.to < rq.from) return CliUsageError(kCommand, "the period ends before it starts");

    JobPages pages;
    std::string problems;
    // Problems are warnings printed even when the build succeeds; the command fails only when
    // Build returns false, and then error holds the reason.
    const bool built = pages.Build(app, records, "", problems, error);
    if (!problems.empty()) std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, problems.c_str());
    if (!built) {
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, error.c_str());
        return 1;
    }
    // renderPage captures pages by reference; this is sound because ExportGraph runs within this
    // function while pages is alive.
    rq.pageSpan = pages.PageSpan();
    rq.renderPage = [&](std::int64_t from, std::int64_t to, std::string& png, std::string& why) {
        return pages.Render(from, to, png, why);
    };
    // keepGoing is cleared by the OnInterrupt action on the watcher thread, hence atomic. If an
    // interrupt came already, the action runs at once and the export starts out stopped.
    std::atomic<bool> keepGoing{true};
    cli::OnInterrupt stop([&] { keepGoing = false; });
    const auto result = reports::ExportGraph(rq, {}, keepGoing);
    using Outcome = reports::GraphExportResult::Outcome;
    // An interrupted export still reports how many pages it made, but exits 1.
    if (result.outcome == Outcome::kCancelled) {
        std::fprintf(stderr, "helmscope-cli %s: interrupted; %d pages were written to %s\n", kCommand,
                     result.pages, out.c_str());
        return 1;
    }
    if (result.outcome != Outcome::kDone) {
        std::fprintf(stderr, "helmscope-cli %s: %s (%s)\n", kCommand, result.message.c_str(),
                     result.details.c_str());
        return 1;
    }
    // The record count uses the final period, defaults included, not the job's total.
    std::cout << DumpJson({{"kind", "graph-export"},
                           {"path", out},
                           {"pages", result.pages},
                           {"records", RecordsIn(records, rq.from, rq.to)},
                           {"from", rq.from},
                           {"to", rq.to}})
              << "\n";
    return 0;
}

const CliRegistration reg{
    kCommand, "JOBFILE|DATAFILE --out FILE.pdf [--from T] [--to T] [--home DIR] [--force]",
    "Writes the chart of a recorded job as a PDF file: one A4 page per chart page, each page covering\n"
    "the configured yAxis span (of the configuration of --home DIR), drawn off-screen as the desktop\n"
    "program draws its graph export: the configured tracks, curves and colours, time labels, value\n"
    "scales, curve names, grid and comments. A job file stands for the data file beside it.\n"
    "--from and --to limit the period (T is \"YYYY-MM-DD HH:MM[:SS]\" local time or seconds since 1970;\n"
    "default the first record through the last, or the coming day for a job without records).\n"
    "The file is written whole or not at all; a FILE.pdf that is one of the job's own files is\n"
    "refused unless --force. Ctrl+C or SIGTERM keeps the pages made so far.\n"
    "Prints {\"kind\":\"graph-export\",\"path\":...,\"pages\":N,\"records\":R,...} where R counts the\n"
    "records of the period. Exit status 0 done, 1 failed or interrupted, 2 bad input or usage.",
    &Run};

}  // namespace
