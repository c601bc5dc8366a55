// render: the chart pages of a recorded job as PNG files, drawn off-screen by the page renderer
// the report uses, optionally with an overlay file's dashed reference curves.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Command.h"
#include "Interrupt.h"
#include "JobJson.h"
#include "RecordedJob.h"
#include "app/AppCore.h"
#include "app/CurveSettings.h"
#include "chart/OverlayTime.h"
#include "document/DocumentSettings.h"
#include "document/OverlayLoader.h"
#include "jobdata/JobFileNames.h"
#include "platform/ScriptedUiHost.h"
#include "reports/PlainPage.h"
#include "reports/ReportGenerator.h"
#include "reports/ReportSettings.h"

namespace {

constexpr const char* kCommand = "render";
constexpr int kPageWidth = 1800;
constexpr int kPageHeight = 2400;

void Print(const nlohmann::json& j) {
    const std::string text = DumpJson(j) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

class VectorSource : public reports::IRecordSource {
public:
    std::size_t Count() const override { return records.size(); }
    const Data* At(std::size_t i) const override { return &records[i]; }
    std::vector<Data> records;
};

// The overlay's records and its last header, read on this thread.
struct OverlayCollector : IOverlaySink {
    void OnOverlayHeader(const JobHeader& h) override { header = h; }
    void OnOverlayRecord(const Data& r) override { source.records.push_back(r); }
    JobHeader header;
    VectorSource source;
};

int ColumnOfName(const JobHeader& h, const std::string& name) {
    for (int k = 0; k < h.varCount && k < kMaxVariables; ++k)
        if (h.names[static_cast<std::size_t>(k)].str() == name) return k + 1;
    return 0;
}

// A curve's range over [from, to] as the page renderer finds it, so that an overlay curve can
// share the live curve's scale. False when the period holds no finite value.
bool RangeOf(const reports::IRecordSource& records, int column, std::int64_t from, std::int64_t to,
             double& lo, double& hi) {
    lo = HUGE_VAL;
    hi = -HUGE_VAL;
    const auto k = static_cast<std::size_t>(column - 1);
    for (std::size_t i = 0; i < records.Count(); ++i) {
        const Data* r = records.At(i);
        if (r->time < from || static_cast<int>(k) >= r->count) continue;
        if (r->time > to) break;
        if (!std::isfinite(r->values[k])) continue;
        lo = std::min(lo, r->values[k]);
        hi = std::max(hi, r->values[k]);
    }
    if (!(hi >= lo)) return false;
    if (hi == lo) {
        lo -= 1;
        hi += 1;
    }
    return true;
}

int Run(const CliArgs& args) {
    std::string jobFile, outDir, overlayFile;
    int maxPages = -1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (a == "--out") {
            if (!value(outDir) || outDir.empty()) return CliUsageError(kCommand, "--out needs a folder");
        } else if (a == "--overlay") {
            if (!value(overlayFile) || overlayFile.empty())
                return CliUsageError(kCommand, "--overlay needs a file");
        } else if (a == "--pages") {
            std::string n;
            if (!value(n)) return CliUsageError(kCommand, "--pages needs a number");
            char* end = nullptr;
            const long v = std::strtol(n.c_str(), &end, 10);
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

    platform::ScriptedUiHost ui(platform::MsgAnswer::No, stderr);
    AppCore app(ui);
    app.Start();
    // The records come from the data file beside the job file.
    cli::InstallInterruptHandling();
    RecordedJob records;
    std::string readError;
    const std::string dataFile = WithExtension(StripExtension(jobFile), "csv");
    if (::access(dataFile.c_str(), F_OK) == 0 && !records.Read(dataFile, readError)) {
        std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, readError.c_str());
        return 1;
    }
    const JobHeader& header = records.Header();
    const CurveSettingsMap curveSettings = ReadCurveSettings(app.Configuration());
    const std::size_t n = records.Count();
    if (n == 0) {
        std::fprintf(stderr, "helmscope-cli %s: the job has no records to draw\n", kCommand);
        return 1;
    }
    const std::int64_t from = records.At(0)->time;
    const std::int64_t to = records.At(n - 1)->time;

    // The report's choice of curves and colours, so that a page here is a report's page.
    const reports::ReportSettings settings = reports::ReadReportSettings(app.Configuration());
    std::array<std::string, reports::kChoices> names = settings.variables;
    bool any = false;
    for (const auto& name : names) any = any || reports::ColumnOf(header, name) > 0;
    if (!any)
        for (int k = 0; k < reports::kChoices && k < header.varCount; ++k)
            names[static_cast<std::size_t>(k)] = header.names[static_cast<std::size_t>(k)].str();
    static constexpr std::uint32_t kColours[] = {0xD02020, 0x2040D0, 0x209020, 0x202020};
    std::vector<reports::PlainCurve> curves;
    std::vector<std::string> curveNames;
    for (int k = 0; k < reports::kChoices; ++k)
        if (const int c = reports::ColumnOf(header, names[static_cast<std::size_t>(k)])) {
            curves.push_back({c, kColours[k], 0, 0});
            curveNames.push_back(names[static_cast<std::size_t>(k)]);
        }

    OverlayCollector overlay;
    std::int64_t shift = 0;
    if (!overlayFile.empty()) {
        const OverlaySettings& o = app.Overlay();
        COverlayLoader loader;
        platform::ErrorRecord error;
        if (!loader.Open(overlayFile, error)) {
            std::fprintf(stderr, "helmscope-cli %s: %s: %s (%s)\n", kCommand, kOverlayNotInitialized,
                         overlayFile.c_str(), error.message.c_str());
            return 2;
        }
        // As the desktop program places it: from the first record of the job, moved by the lag.
        const Data& first = *records.At(0);
        COverlayLoader::Result r;
        {
            cli::OnInterrupt stop([&loader] { loader.Cancel(); });
            r = loader.Run(overlay, OverlayFormat::FromSettings(o.format, o.timeInSeconds),
                           OverlayLoaderDate(first.time));
        }
        if (r.cancelled) {
            std::fprintf(stderr, "helmscope-cli %s: interrupted while reading the overlay\n", kCommand);
            return 1;
        }
        if (!r.problems.empty()) std::fprintf(stderr, "helmscope-cli %s: %s\n", kCommand, r.problems.c_str());
        if (!overlay.source.records.empty())
            shift = Graph::OverlayTimeShift(first.tm, o.timeLag, overlay.source.records[0].tm);
    }

    const YAxisSettings y = ReadYAxisSettings(app.Configuration());
    const double span = y.timeBased && y.max > y.min ? y.max - y.min : 1200;
    const int pagesLimit = maxPages > 0 ? maxPages : settings.verticalPages;
    const auto ranges = reports::VerticalPageRanges(from, to, span, pagesLimit);
    std::vector<std::string> files;
    for (std::size_t p = 0; p < ranges.size(); ++p) {
        const auto [a, b] = ranges[p];
        std::string png;
        if (overlay.source.records.empty()) {
            png = reports::RenderPlainPage(records, a, b, curves, kPageWidth, kPageHeight);
        } else {
            // Live and overlay curves of one variable share the live curve's scale.
            std::vector<reports::PlainCurve> live = curves;
            reports::PlainOverlay over;
            over.records = &overlay.source;
            over.shift = shift;
            for (std::size_t k = 0; k < live.size(); ++k) {
                RangeOf(records, live[k].column, a, b, live[k].min, live[k].max);
                const int oc = ColumnOfName(overlay.header, curveNames[k]);
                if (oc == 0) continue;
                const auto it = curveSettings.find(curveNames[k]);
                const Rgb colour = it != curveSettings.end()
                                       ? it->second.overlayColor
                                       : DefaultOverlayColor(static_cast<std::size_t>(live[k].column - 1));
                over.curves.push_back({oc, colour, live[k].min, live[k].max});
            }
            png = reports::RenderPlainPage(records, a, b, live, kPageWidth, kPageHeight, over);
        }
        char name[32];
        std::snprintf(name, sizeof name, "page-%03zu.png", p + 1);
        const std::string path = (std::filesystem::path(outDir) / name).string();
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(png.data(), static_cast<std::streamsize>(png.size()));
        if (!f.flush()) {
            std::fprintf(stderr, "helmscope-cli %s: %s: %s\n", kCommand, path.c_str(), std::strerror(errno));
            return 1;
        }
        Print({{"kind", "page"}, {"path", path}, {"from", a}, {"to", b}});
        files.push_back(path);
    }
    Print({{"kind", "render"},
           {"records", static_cast<long long>(n)},
           {"overlayRecords", static_cast<long long>(overlay.source.records.size())},
           {"shift", shift},
           {"pages", files}});
    return 0;
}

const CliRegistration reg{
    kCommand, "JOBFILE --out DIR [--overlay FILE] [--pages N]",
    "Draws the chart pages of a recorded job (JOBFILE and the data file beside it) as PNG files\n"
    "page-001.png, ... in DIR, off-screen, with the page renderer of the report: the report's\n"
    "variables, one page per span of the vertical axis, at most N pages (default: the report\n"
    "settings' page count). --overlay FILE adds the file's curves dashed, read with the\n"
    "configuration's overlay settings and placed from the job's first record, moved by the time\n"
    "lag. Prints one JSON line per page and a summary.",
    &Run};

}  // namespace
