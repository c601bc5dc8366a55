// combine: joins two recordings into one data file, as Tools > Combine Data Files does.
#include <cstdio>
#include <iostream>
#include <string>

#include "Command.h"
#include "document/CombineFiles.h"
#include "platform/ScriptedUiHost.h"

namespace {

// Parses the combine arguments, runs CombineFiles with a scripted UI host whose fixed answer
// stands in for the overwrite question, and turns the result into an exit status and the printed
// path of the combined data. Options and file names may come in any order; the three names are
// taken as first, second and destination.
constexpr const char* kCommand = "combine";

int Run(const CliArgs& args) {
    bool force = false;
    CliArgs files;
    for (const auto& a : args) {
        // A lone "-" is not an option, because of the size check, and counts as a file name.
        if (a == "--force")
            force = true;
        else if (a.size() > 1 && a[0] == '-')
            return CliUsageError(kCommand, "unknown option " + a);
        else
            files.push_back(a);
    }
    if (files.size() != 3) return CliUsageError(kCommand, "expects FIRST SECOND DEST");
    // Messages go to standard error; the overwrite question is answered by --force.
    platform::ScriptedUiHost ui(force ? platform::MsgAnswer::Yes : platform::MsgAnswer::No, stderr);
    const CombineResult result = CombineFiles({files[0], files[1], files[2]}, ui);
    // declined is checked first so a refused overwrite gets the --force hint; other failures exit
    // 1 with no extra text here.
    if (result.declined) {
        std::fprintf(stderr, "helmscope-cli combine: %s exists; use --force to replace it\n",
                     files[2].c_str());
        return 1;
    }
    if (!result.ok) return 1;
    std::cout << result.destinationData << "\n";
    return 0;
}

const CliRegistration reg{
    kCommand, "FIRST SECOND DEST [--force]",
    "Combines two recordings into one data file: the earlier one (by the time of its first data\n"
    "line; a file without one counts as now) with its header and records, then the later one.\n"
    "FIRST and SECOND are job files (.tdg, whose data file is the .csv beside it) or data files.\n"
    "When FIRST is a job file it is copied to DEST. The combined data is DEST with the extension\n"
    ".csv; its path is printed. An existing destination is replaced only with --force (exit\n"
    "status 1 otherwise). Inputs are never changed; on any failure nothing is written.",
    &Run};

}  // namespace
