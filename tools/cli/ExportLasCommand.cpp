// export-las: a recorded job as a LAS 2.0 file for log-analysis tools.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "Command.h"
#include "PeriodTime.h"
#include "app/AppCore.h"
#include "document/DocumentSettings.h"
#include "document/LasExport.h"
#include "document/PlayFromFile.h"
#include "jobdata/JobFile.h"
#include "jobdata/JobFileNames.h"
#include "platform/ScriptedUiHost.h"

namespace {

constexpr const char* kCommand = "export-las";

int Run(const CliArgs& args) {
    std::string input, out, home, depthName, indexText = "time";
    LasExportOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        std::string text, error;
        if (a == "--out") {
            if (!value(out) || out.empty()) return CliUsageError(kCommand, "--out needs a file");
        } else if (a == "--index") {
            if (!value(indexText) || (indexText != "time" && indexText != "depth"))
                return CliUsageError(kCommand, "--index is time or depth");
        } else if (a == "--depth-name") {
            if (!value(depthName) || depthName.empty())
                return CliUsageError(kCommand, "--depth-name needs a name");
        } else if (a == "--home") {
            if (!value(home) || home.empty()) return CliUsageError(kCommand, "--home needs a folder");
        } else if (a == "--from" || a == "--to") {
            std::int64_t t = 0;
            if (!value(text) || !ParsePeriodTime(text, t, error))
                return CliUsageError(kCommand, a + ": " + error);
            (a == "--from" ? options.from : options.to) = t;
        } else if (a.size() > 1 && a[0] == '-') {
            return CliUsageError(kCommand, "unknown option " + a);
        } else if (input.empty()) {
            input = a;
        } else {
            return CliUsageError(kCommand, "expects one JOBFILE or DATAFILE");
        }
    }
    if (input.empty()) return CliUsageError(kCommand, "expects a JOBFILE or DATAFILE");
    if (out.empty()) return CliUsageError(kCommand, "--out FILE.las is required");
    if (options.from && options.to && *options.from > *options.to)
        return CliUsageError(kCommand, "--from is after --to");
    options.index = indexText == "depth" ? LasIndex::Depth : LasIndex::Time;

    if (depthName.empty() && options.index == LasIndex::Depth) {
        // The configured depth variable of the known variables.
        if (!home.empty()) ::setenv("HELMSCOPE_HOME", home.c_str(), 1);
        platform::ScriptedUiHost ui(platform::MsgAnswer::No, stderr);
        AppCore app(ui);
        app.Start();
        depthName = ReadKnownVariableNames(app.Configuration()).depth;
    }
    options.depthName = depthName;

    // A job file names its data file; a data file may have its job file beside it.
    const bool isData = IsCsvFileName(input);
    const LasInputFiles files = LasFilesOf(input);
    const std::string& dataFile = files.dataFile;
    const std::string& jobFile = files.jobFile;
    JobInformation info;
    MarkerLists markers;
    std::string error;
    if (!isData || PathExists(jobFile)) {
        if (!ReadJobFile(jobFile, info, markers, nullptr, &error)) {
            std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, error.c_str());
            return 1;
        }
    }
    LasExportResult result;
    if (!ExportLas(dataFile, info, options, out, result, error)) {
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, error.c_str());
        return 1;
    }
    if (result.skippedLines > 0)
        std::fprintf(stderr,
                     "helmscope-cli %s: %llu lines of the data file were not understood and left out\n",
                     kCommand, static_cast<unsigned long long>(result.skippedLines));
    if (result.withoutDepth > 0)
        std::fprintf(stderr, "helmscope-cli %s: %llu records without a depth value were left out\n", kCommand,
                     static_cast<unsigned long long>(result.withoutDepth));
    std::cout << out << "\n";
    return 0;
}

const CliRegistration reg{
    kCommand,
    "JOBFILE|DATAFILE --out FILE.las [--index time|depth] [--from T] [--to T] [--depth-name NAME] [--home "
    "DIR]",
    "Writes the job's records as a LAS 2.0 file (one row per record, every value with six decimals,\n"
    "-999.25 for a missing or non-finite value) and prints its path. The index is TIME, the seconds\n"
    "since the job's first record, or with --index depth DEPT, the depth variable: --depth-name, else\n"
    "the one configured (in the configuration of --home DIR), else \"depth\"; a depth that does not\n"
    "only rise or only fall is refused. The well section comes from the job file (for a data file:\n"
    "the .tdg beside it, when there is one). --from and --to limit the period: T is\n"
    "\"YYYY-MM-DD HH:MM[:SS]\" local time or seconds since 1970. The file is written whole or not at\n"
    "all. Exit status 1 when the export fails (message on standard error).",
    &Run};

}  // namespace
