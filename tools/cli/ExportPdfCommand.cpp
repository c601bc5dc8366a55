// export-pdf: the chart of a recorded job as a PDF file, one A4 page per chart page, drawn without
// a window.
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
#include "RecordedJob.h"
#include "app/AppCore.h"
#include "app/CurveSettings.h"
#include "document/DocumentSettings.h"
#include "document/LasExport.h"
#include "platform/ScriptedUiHost.h"
#include "reports/GraphExport.h"
#include "reports/PlainPage.h"

namespace {

constexpr const char* kCommand = "export-pdf";

// The visible curves of the header, in the configured colours.
std::vector<reports::PlainCurve> CurvesOf(const JobHeader& header, const CurveSettingsMap& settings) {
    std::vector<reports::PlainCurve> curves;
    for (int i = 0; i < header.varCount && i < kMaxVariables; ++i) {
        const std::string name = header.names[static_cast<std::size_t>(i)].str();
        Rgb colour = DefaultPenColor(static_cast<std::size_t>(i));
        if (const auto it = settings.find(name); it != settings.end()) {
            if (!it->second.visible) continue;
            colour = it->second.color;
        }
        curves.push_back({i + 1, colour, 0, 0});
    }
    return curves;
}

int Run(const CliArgs& args) {
    ExportArgs a;
    if (const auto status = ParseExportArgs(kCommand, args, "FILE.pdf", a)) return *status;
    const std::string& input = a.input;
    const std::string& out = a.out;
    const std::string& home = a.home;
    const std::optional<std::int64_t>& from = a.from;
    const std::optional<std::int64_t>& to = a.to;

    if (!home.empty()) ::setenv("HELMSCOPE_HOME", home.c_str(), 1);
    platform::ScriptedUiHost ui(platform::MsgAnswer::No, stderr);
    AppCore app(ui);
    app.Start();
    const YAxisSettings y = ReadYAxisSettings(app.Configuration());
    const CurveSettingsMap curveSettings = ReadCurveSettings(app.Configuration());

    // The records of the data file (a job file stands for the one beside it).
    cli::InstallInterruptHandling();
    RecordedJob records;
    std::string error;
    if (!records.Read(LasFilesOf(input).dataFile, error)) {
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, error.c_str());
        return 1;
    }
    if (records.SkippedLines() > 0)
        std::fprintf(stderr,
                     "helmscope-cli %s: %llu lines of the data file were not understood and left out\n",
                     kCommand, static_cast<unsigned long long>(records.SkippedLines()));
    const JobHeader& header = records.Header();

    reports::GraphExportRequest rq;
    rq.outPath = out;
    const std::size_t n = records.Count();
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    // The whole job by default; without records, the day that follows.
    rq.from = from ? *from : n ? records.At(0)->time : now;
    rq.to = to ? *to : n ? records.At(n - 1)->time : rq.from + 86400;
    if (rq.to < rq.from) return CliUsageError(kCommand, "the period ends before it starts");
    rq.pageSpan = y.timeBased && y.max > y.min ? y.max - y.min : 1200;
    const std::vector<reports::PlainCurve> curves = CurvesOf(header, curveSettings);
    rq.renderPage = [&](std::int64_t a, std::int64_t b, std::string& png, std::string&) {
        png = reports::RenderPlainPage(records, a, b, curves, 1800, 2400);
        return true;
    };
    std::atomic<bool> keepGoing{true};
    cli::OnInterrupt stop([&] { keepGoing = false; });
    const auto result = reports::ExportGraph(rq, {}, keepGoing);
    using Outcome = reports::GraphExportResult::Outcome;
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
    std::cout << DumpJson({{"kind", "graph-export"},
                           {"path", out},
                           {"pages", result.pages},
                           {"records", static_cast<long long>(n)},
                           {"from", rq.from},
                           {"to", rq.to}})
              << "\n";
    return 0;
}

const CliRegistration reg{
    kCommand, "JOBFILE|DATAFILE --out FILE.pdf [--from T] [--to T] [--home DIR]",
    "Writes the chart of a recorded job as a PDF file: one A4 page per chart page, each page covering\n"
    "the configured yAxis span (of the configuration of --home DIR), drawn without a window (grid and\n"
    "the visible curves in their configured colours). A job file stands for the data file beside it.\n"
    "--from and --to limit the period (T is \"YYYY-MM-DD HH:MM[:SS]\" local time or seconds since 1970;\n"
    "default the first record through the last, or the coming day for a job without records).\n"
    "The file is written whole or not at all; Ctrl+C keeps the pages made so far.\n"
    "Prints {\"kind\":\"graph-export\",\"path\":...,\"pages\":N,...}. Exit status 0 done, 1 failed or\n"
    "interrupted, 2 bad input or usage.",
    &Run};

}  // namespace
