// export-las: a recorded job as a LAS 2.0 file for log-analysis tools.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "Command.h"
#include "ExportArgs.h"
#include "app/AppCore.h"
#include "document/DocumentSettings.h"
#include "document/JobOutputs.h"
#include "document/LasExport.h"
#include "document/PlayFromFile.h"
#include "jobdata/JobFile.h"
#include "jobdata/JobFileNames.h"
#include "platform/ScriptedUiHost.h"

namespace {

// Writes a job file or data file as a LAS file. The shared export arguments are parsed along with
// --index, --force and --depth-name. When needed, the depth variable is looked up in the
// configuration. The job and data files are then located, the job file is read when there is one,
// and ExportLas writes the output. Counts of left-out lines, records and changed characters go to
// standard error, and the output path goes to standard output.
constexpr const char* kCommand = "export-las";

int Run(const CliArgs& args) {
    std::string depthName, indexText = "time";
    bool force = false;
    ExportArgs a;
    // The command's own options for ParseExportArgs: nullopt for names it does not know, 0 when an
    // option is taken, 2 after a usage message.
    const auto own = [&](const std::string& name,
                         const std::function<bool(std::string&)>& value) -> std::optional<int> {
        if (name == "--index") {
            // Only the words time and depth are accepted; time is the default.
            if (!value(indexText) || (indexText != "time" && indexText != "depth"))
                return CliUsageError(kCommand, "--index is time or depth");
            return 0;
        }
        if (name == "--force") {
            force = true;
            return 0;
        }
        if (name == "--depth-name") {
            if (!value(depthName) || depthName.empty())
                return CliUsageError(kCommand, "--depth-name needs a name");
            return 0;
        }
        return std::nullopt;
    };
    if (const auto status = ParseExportArgs(kCommand, args, "FILE.las", a, own)) return *status;
    const std::string& input = a.input;
    const std::string& out = a.out;
    const std::string& home = a.home;
    LasExportOptions options;
    options.from = a.from;
    options.to = a.to;
    options.index = indexText == "depth" ? LasIndex::Depth : LasIndex::Time;

    // The configuration is loaded only for a depth index without --depth-name, so time exports
    // never start AppCore.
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
    // LasFilesOf gives both names, whichever kind of file the input is.
    const LasInputFiles files = LasFilesOf(input);
    const std::string& dataFile = files.dataFile;
    const std::string& jobFile = files.jobFile;
    // The export never takes the place of the recording it is made from, unless told.
    if (!force)
        if (const std::string own = OwnFileReplacedBy(out, {dataFile, jobFile}); !own.empty())
            return CliUsageError(kCommand, OwnFileText(out, own) + "; --force replaces it");
    JobInformation info;
    MarkerLists markers;
    std::string error;
    // A job-file input is always read; a data-file input is read only when its job file exists,
    // otherwise info stays default-constructed.
    if (!isData || PathExists(jobFile)) {
        if (!ReadJobFile(jobFile, info, markers, nullptr, &error)) {
            std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, error.c_str());
            return 1;
        }
    }
    LasExportResult result;
    // Failures of reading and of exporting both exit 1 with their message, and nothing is printed
    // to standard output.
    if (!ExportLas(dataFile, info, options, out, result, error)) {
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, error.c_str());
        return 1;
    }
    // These counts are warnings only; the export still succeeded and the exit status stays 0.
    if (result.skippedLines > 0)
        std::fprintf(stderr,
                     "helmscope-cli %s: %llu lines of the data file were not understood and left out\n",
                     kCommand, static_cast<unsigned long long>(result.skippedLines));
    if (result.notAscii > 0)
        std::fprintf(stderr,
                     "helmscope-cli %s: LAS 2.0 is ASCII: %llu characters of names and job information were "
                     "written without their accents or as '?'\n",
                     kCommand, static_cast<unsigned long long>(result.notAscii));
    if (result.withoutDepth > 0)
        std::fprintf(stderr, "helmscope-cli %s: %llu records without a depth value were left out\n", kCommand,
                     static_cast<unsigned long long>(result.withoutDepth));
    // The printed path is the --out argument exactly as given.
    std::cout << out << "\n";
    return 0;
}

const CliRegistration reg{
    kCommand,
    "JOBFILE|DATAFILE --out FILE.las [--index time|depth] [--from T] [--to T] [--depth-name NAME] [--home "
    "DIR] [--force]",
    "Writes the job's records as a LAS 2.0 file (one row per record, every value with six decimals,\n"
    "-999.25 for a missing or non-finite value) and prints its path. The index is TIME, the seconds\n"
    "since the job's first record (STIM in the well section gives that moment; the rows of one second\n"
    "are spread evenly over it, as the data file keeps whole seconds only, so the index always rises),\n"
    "or with --index depth DEPT, the depth variable: --depth-name, else\n"
    "the one configured (in the configuration of --home DIR), else \"depth\"; a depth that does not\n"
    "only rise or only fall is refused. The well section comes from the job file (for a data file:\n"
    "the .tdg beside it, when there is one). --from and --to limit the period: T is\n"
    "\"YYYY-MM-DD HH:MM[:SS]\" local time or seconds since 1970. The file is written whole or not at\n"
    "all; a FILE.las that is the job's own data or job file is refused unless --force. LAS 2.0 is\n"
    "ASCII: accented letters lose their accents, other characters become '?' (counted on standard\n"
    "error). Exit status 1 when the export fails (message on standard error), 2 bad input or usage.",
    &Run};

}  // namespace
