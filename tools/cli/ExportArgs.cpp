/*
 * Walks the shared export arguments once and fills ExportArgs. A name it does not know goes to the
 * command's extra option before being treated as unknown or as the input. After the loop, it
 * checks that an input and --out were given and that --from is not after --to.
 */
#include "ExportArgs.h"

#include "PeriodTime.h"

std::optional<int> ParseExportArgs(const char* command, const CliArgs& args, const char* outForm,
                                   ExportArgs& out, const ExtraExportOption& extra) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument by advancing the loop index, so a value that was taken is never
        // read again as an option.
        const std::function<bool(std::string&)> value = [&](std::string& v) {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        std::string text, error;
        if (a == "--out") {
            if (!value(out.out) || out.out.empty()) return CliUsageError(command, "--out needs a file");
        } else if (a == "--home") {
            if (!value(out.home) || out.home.empty()) return CliUsageError(command, "--home needs a folder");
        } else if (a == "--from" || a == "--to") {
            std::int64_t t = 0;
            if (!value(text) || !ParsePeriodTime(text, t, error))
                return CliUsageError(command, a + ": " + error);
            (a == "--from" ? out.from : out.to) = t;
        } else if (const std::optional<int> own = extra ? extra(a, value) : std::nullopt) {
            if (*own != 0) return own;
        } else if (a.size() > 1 && a[0] == '-') {
            return CliUsageError(command, "unknown option " + a);
        } else if (out.input.empty()) {
            out.input = a;
        } else {
            return CliUsageError(command, "expects one JOBFILE or DATAFILE");
        }
    }
    if (out.input.empty()) return CliUsageError(command, "expects a JOBFILE or DATAFILE");
    if (out.out.empty()) return CliUsageError(command, std::string("--out ") + outForm + " is required");
    if (out.from && out.to && *out.from > *out.to) return CliUsageError(command, "--from is after --to");
    return std::nullopt;
}
