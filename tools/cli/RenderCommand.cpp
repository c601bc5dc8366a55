// render: the chart pages of a recorded job as PNG files, drawn off-screen by the desktop
// program's page chart, optionally with an overlay file's dashed reference curves.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Command.h"
#include "Interrupt.h"
#include "JobJson.h"
#include "JobPages.h"
#include "RecordedJob.h"
#include "app/AppCore.h"
#include "document/JobOutputs.h"
#include "jobdata/JobFileNames.h"
#include "platform/AtomicFile.h"
#include "platform/ScriptedUiHost.h"
#include "reports/ReportGenerator.h"
#include "reports/ReportSettings.h"

namespace {

// The command name, used both for the registration below and as the prefix of every error message
// this command prints.
constexpr const char* kCommand = "render";

// Writes one JSON value as a line on standard output and flushes it at once, so a program reading
// the pipe sees each page line as soon as that page's file is in place.
void Print(const nlohmann::json& j) {
    const std::string text = DumpJson(j) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Reads the options, then the records from the data file, builds the chart pages and writes one
// PNG per vertical range. Returns 0 once every page is written, 1 on a read, build, render or
// write failure or an interrupt, and CliUsageError's result for bad arguments.
int Run(const CliArgs& args) {
    std::string jobFile, outDir, overlayFile, home;
    // -1 stands for no --pages given; the page count then comes from the report settings further
    // down.
    int maxPages = -1;
    bool force = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value and moves i past it. Returns false when
        // the option is the last argument; each caller turns that into a usage error.
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (a == "--out") {
            if (!value(outDir) || outDir.empty()) return CliUsageError(kCommand, "--out needs a folder");
        } else if (a == "--overlay") {
            // "-" is the value passed to Build below when no overlay is given, so it cannot also
            // name an overlay file.
            if (!value(overlayFile) || overlayFile.empty() || overlayFile == "-")
                return CliUsageError(kCommand, "--overlay needs a file");
        } else if (a == "--home") {
            if (!value(home) || home.empty()) return CliUsageError(kCommand, "--home needs a folder");
        } else if (a == "--force") {
            force = true;
        } else if (a == "--pages") {
            std::string n;
            if (!value(n)) return CliUsageError(kCommand, "--pages needs a number");
            char* end = nullptr;
            const long v = std::strtol(n.c_str(), &end, 10);
            // strtol alone is not enough. "12x" leaves end at 'x' and is refused, and "0" and
            // "1001" fall outside 1..1000. An empty string is tested on its own because strtol
            // would leave end on the terminator and read it as 0.
            if (n.empty() || *end != '\0' || v < 1 || v > 1000)
                return CliUsageError(kCommand, "--pages is a number from 1 to 1000");
            maxPages = static_cast<int>(v);
        } else if (!a.empty() && a[0] != '-' && jobFile.empty()) {
            jobFile = a;
        } else {
            return CliUsageError(kCommand, "unknown argument \"" + a + "\"");
        }
    }
    if (jobFile.empty()) return CliUsageError(kCommand, "a job file is required");
    if (outDir.empty()) return CliUsageError(kCommand, "--out FOLDER is required");
    // Checked before the application is created, so an unreadable job file fails without loading
    // any configuration.
    if (::access(jobFile.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "helmscope-cli %s: %s: %s\n", kCommand, jobFile.c_str(), std::strerror(errno));
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec) {
        std::fprintf(stderr, "helmscope-cli %s: %s: %s\n", kCommand, outDir.c_str(), ec.message().c_str());
        return 1;
    }

    // Set before the AppCore below is made and started, so that what it reads through
    // HELMSCOPE_HOME comes from the --home folder.
    if (!home.empty()) ::setenv("HELMSCOPE_HOME", home.c_str(), 1);
    platform::ScriptedUiHost ui(platform::MsgAnswer::No, stderr);
    AppCore app(ui);
    app.Start();
    cli::InstallInterruptHandling();
    // The records come from the data file beside the job file.
    RecordedJob records;
    std::string error;
    const std::string dataFile = WithExtension(StripExtension(jobFile), "csv");
    // A data file that does not exist skips Read; only an existing data file that cannot be read
    // fails here.
    if (::access(dataFile.c_str(), F_OK) == 0 && !records.Read(dataFile, error)) {
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, error.c_str());
        return 1;
    }
    const std::size_t n = records.Count();
    if (n == 0) {
        std::fprintf(stderr, "helmscope-cli %s: the job has no records to draw\n", kCommand);
        return 1;
    }
    // from and to are the times of the first and last records; the page ranges below divide this
    // span.
    const std::int64_t from = records.At(0)->time;
    const std::int64_t to = records.At(n - 1)->time;

    JobPages pages;
    std::string problems;
    const bool built = pages.Build(app, records, overlayFile.empty() ? "-" : overlayFile, problems, error);
    // Problems are printed even when the build succeeds, as warnings on standard error.
    if (!problems.empty()) std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, problems.c_str());
    if (!built) {
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, error.c_str());
        // An unreadable overlay is reported as bad input with status 2; any other build failure
        // gives 1.
        return pages.OverlayUnreadable() ? 2 : 1;
    }

    // With --pages 3 at most 3 pages are drawn; without --pages the report settings' verticalPages
    // is the limit.
    const int pagesLimit =
        maxPages > 0 ? maxPages : reports::ReadReportSettings(app.Configuration()).verticalPages;
    const auto ranges = reports::VerticalPageRanges(from, to, pages.PageSpan(), pagesLimit);
    // The files a page may not overwrite without --force: the job file, its data file and, when
    // given, the overlay.
    std::vector<std::string> inputs = {jobFile, dataFile};
    if (!overlayFile.empty()) inputs.push_back(overlayFile);
    std::vector<std::string> files;
    for (std::size_t p = 0; p < ranges.size(); ++p) {
        // Checked once per page, so an interrupt stops between pages. Pages already written stay
        // on disk and are counted in the message.
        if (cli::Interrupted()) {
            std::fprintf(stderr, "helmscope-cli %s: interrupted; %zu pages were written\n", kCommand,
                         files.size());
            return 1;
        }
        char name[32];
        // Pages are numbered from 1 and padded to three digits: the first is page-001.png, the
        // twelfth page-012.png. 32 bytes hold the name with any size_t number.
        std::snprintf(name, sizeof name, "page-%03zu.png", p + 1);
        const std::string path = (std::filesystem::path(outDir) / name).string();
        // Without --force, a page path that would replace one of the inputs stops the whole
        // command before that page is rendered. Earlier pages are already written.
        if (!force) {
            if (const std::string own = OwnFileReplacedBy(path, inputs); !own.empty())
                return CliUsageError(kCommand, OwnFileText(path, own) + "; --force replaces it");
        }
        const auto [a, b] = ranges[p];
        std::string png;
        if (!pages.Render(a, b, png, error)) {
            std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, error.c_str());
            return 1;
        }
        // A page is replaced whole or not at all: a full disk leaves an earlier page as it was.
        if (const int code = platform::WriteFileAtomically(path, png)) {
            std::fprintf(stderr, "helmscope-cli %s: %s: %s\n", kCommand, path.c_str(), std::strerror(code));
            return 1;
        }
        // One line per page, printed only after its file has been written.
        Print({{"kind", "page"}, {"path", path}, {"from", a}, {"to", b}});
        files.push_back(path);
    }
    // The summary after all pages: the record count, the overlay's record count and shift, and the
    // paths written.
    Print({{"kind", "render"},
           {"records", static_cast<long long>(n)},
           {"overlayRecords", static_cast<long long>(pages.OverlayRecords())},
           {"shift", pages.OverlayShift()},
           {"pages", files}});
    return 0;
}

// Registers the command's name, usage line, help text and handler Run. As a namespace-scope
// constant it is constructed during static initialisation, before main runs.
const CliRegistration reg{
    kCommand, "JOBFILE --out DIR [--overlay FILE] [--pages N] [--home DIR] [--force]",
    "Draws the chart pages of a recorded job (JOBFILE and the data file beside it) as PNG files\n"
    "page-001.png, ... in DIR (1,800 x 2,400 pixels), off-screen, as the desktop program draws the\n"
    "pages of its report and graph export: the configured tracks, curves, colours and grid (of the\n"
    "configuration of --home DIR), time labels, value scales, curve names and comments; a track\n"
    "that ranges itself takes the whole job's range, so every page has the same scales. One page\n"
    "per span of the vertical axis, at most N pages (default: the report settings' page count).\n"
    "--overlay FILE adds the file's curves dashed, read with the configuration's overlay settings\n"
    "and placed from the job's first record, moved by the time lag. A page is written whole or not\n"
    "at all; a page that would replace one of the job's own files is refused unless --force.\n"
    "Ctrl+C or SIGTERM stops it. Prints one JSON line per page and a summary.\n"
    "Exit status 0 done, 1 failed or interrupted, 2 bad input or usage.",
    &Run};

}  // namespace
