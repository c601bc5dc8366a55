// overlay: reads an overlay file with the desktop program's reader and rules and prints its
// header and records as JSON lines, in the shapes `read` prints.
#include <cstdio>
#include <ctime>
#include <string>

#include "Command.h"
#include "Interrupt.h"
#include "JobJson.h"
#include "document/OverlayLoader.h"
#include "link/LoggerProtocol.h"

namespace {

// Used both in usage errors and as the prefix of every standard-error line.
constexpr const char* kCommand = "overlay";

// Receives the loader's callbacks and prints each item as soon as it arrives.
class PrintingSink : public IOverlaySink {
public:
    void OnOverlayHeader(const JobHeader& header) override {
        // The flag tells the JSON writer whether the header has a source-tag line, which is when
        // its position in linePos is not negative. "kind" is set after the conversion, so it
        // always reads "header".
        nlohmann::json j = JobHeaderToJson(header, header.linePos[kLineSourceTag] >= 0);
        j["kind"] = "header";
        PrintJsonLine(j, false);
    }
    void OnOverlayRecord(const Data& record) override { PrintJsonLine(DataToJson(record), false); }
};

// "YYYY-MM-DD" as the loader's date (00:00:00 local time).
bool ParseDate(const std::string& text, BrokenDownTime& out) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The trailing %c makes sscanf return 4 when anything follows the day, so "2024-05-01x" is
    // refused, and fewer than 3 conversions are refused too. "2024-5-1" passes, while "24-05-01"
    // fails the year check below.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return false;
    // Day 31 passes here for every month; the calendar round trip below catches the impossible
    // ones.
    if (y < 1970 || m < 1 || m > 12 || d < 1 || d > 31) return false;
    BrokenDownTime tm;
    tm.year = y - 1900;
    tm.mon = m - 1;
    tm.mday = d;
    // isdst -1 leaves the daylight-saving decision to the local calendar conversion instead of
    // fixing it.
    tm.isdst = -1;
    LocalCalendarTime(tm);
    // 31 February and the like are refused rather than moved into the next month.
    if (tm.mday != d || tm.mon != m - 1) return false;
    out = tm;
    return true;
}

int Run(const CliArgs& args) {
    std::string file, format = "native";
    bool minutes = false;
    // The default is today, as the loader's date for the current time.
    BrokenDownTime date = OverlayLoaderDate(static_cast<std::int64_t>(std::time(nullptr)));
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--format") {
            if (i + 1 >= args.size()) return CliUsageError(kCommand, "--format is native or ascii");
            format = args[++i];
            if (format != "native" && format != "ascii")
                return CliUsageError(kCommand, "--format is native or ascii");
        } else if (a == "--minutes") {
            minutes = true;
        } else if (a == "--date") {
            // The ++i inside the condition consumes the value. A missing value and a bad date give
            // the same message.
            if (i + 1 >= args.size() || !ParseDate(args[++i], date))
                return CliUsageError(kCommand, "--date needs a date as YYYY-MM-DD");
        } else if (!a.empty() && a[0] == '-') {
            return CliUsageError(kCommand, "unknown option " + a);
        } else if (file.empty()) {
            file = a;
        } else {
            return CliUsageError(kCommand, "one overlay file only");
        }
    }
    if (file.empty()) return CliUsageError(kCommand, "an overlay file is needed");
    // This is checked after the loop, so the options can come in any order.
    if (minutes && format != "ascii") return CliUsageError(kCommand, "--minutes applies to the ascii format");

    // Ctrl+C or SIGTERM ends the reading after the step it is in.
    cli::InstallInterruptHandling();
    COverlayLoader loader;
    platform::ErrorRecord error;
    if (!loader.Open(file, error)) {
        std::fprintf(stderr, "helmscope-cli %s: %s: %s (%s)\n", kCommand, kOverlayNotInitialized,
                     file.c_str(), error.message.c_str());
        // An unopenable file exits with 2, the same status as a reading that ended early.
        return 2;
    }
    PrintingSink sink;
    // Ascii receives the negation of --minutes.
    const OverlayFormat f = format == "native" ? OverlayFormat::Native() : OverlayFormat::Ascii(!minutes);
    COverlayLoader::Result r;
    {
        // The scope ends the interrupt hook as soon as Run returns. A Ctrl+C after that no longer
        // calls Cancel on the loader.
        cli::OnInterrupt stop([&loader] { loader.Cancel(); });
        r = loader.Run(sink, f, date);
    }
    // Flushing first makes every printed record come before the problem lines on standard error.
    std::fflush(stdout);
    if (r.cancelled) {
        std::fprintf(stderr, "helmscope-cli %s: interrupted after %llu records\n", kCommand,
                     static_cast<unsigned long long>(r.records));
        return 1;
    }
    if (!r.problems.empty()) {
        // The problems text holds one line per problem, separated by '\n'. "a\nb" prints two
        // lines. A trailing '\n' sets start to the size and ends the loop without printing an
        // empty line.
        std::size_t start = 0;
        while (start < r.problems.size()) {
            std::size_t end = r.problems.find('\n', start);
            if (end == std::string::npos) end = r.problems.size();
            std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand,
                         r.problems.substr(start, end - start).c_str());
            start = end + 1;
        }
    }
    // Problems alone do not change the status: only an early end gives 2.
    return r.endedEarly ? 2 : 0;
}

const CliRegistration reg{
    kCommand, "FILE [--format native|ascii] [--minutes] [--date YYYY-MM-DD]",
    "Reads an overlay file as the desktop program does and prints its header ({\"kind\":\"header\"})\n"
    "and records ({\"kind\":\"data\"}) as JSON lines, in the shapes of `read`. native: the logger's\n"
    "overlay format (\"#\" header block, \"##\" comments, \"TIME v1 v2 ...\", up to 32 values); ascii:\n"
    "\"Time,Name (unit),...\" then \"TIME,v1,...\" (up to 4 values), TIME in seconds or, with\n"
    "--minutes, minutes. Times are placed on --date (default today) at their time since 00:00.\n"
    "Lines that cannot be used are named on standard error. Only a regular file is read (not a\n"
    "FIFO or a device). Exit 2 when the file cannot be opened or a line that cannot be read ended\n"
    "the reading early; exit 1 when Ctrl+C or SIGTERM stopped it.",
    &Run};

}  // namespace
