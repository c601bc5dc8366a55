/*
 * Turns a report request into a finished DOCX. It resolves the choice columns and starts the
 * statistics on a second thread. It then claims a new report file as a copy of the template and
 * renders the vertical pages and the horizontal picture while the statistics run. Last, it joins
 * the thread, then fills and saves the copy. keepGoing is shared by the caller, the statistics
 * thread and the fill. Once the report file exists, each failure or cancellation goes through
 * fail, which stops and joins the statistics thread and deletes the report and the picture files.
 */
#include "reports/ReportGenerator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/AtomicFile.h"
#include "reports/Docx.h"
#include "reports/ReportFiles.h"

namespace reports {

// A step outside 0 to 4 gives an empty text instead of reading past the table.
const char* StepText(int step) {
    static const char* const kTexts[] = {"Creating report template...", "Generating vertical graph",
                                         "Generating horizontal graph...", "Finding minimum / maximum...",
                                         "Generating data table..."};
    return step >= 0 && step <= 4 ? kTexts[step] : "";
}

// Splits from..to into consecutive pages of span seconds, with each boundary rounded to a whole
// second. For example, a period of 3,000 s with a span of 1,200 gives ceil(2.5) = 3 pages: 0–1200,
// 1200–2400 and 2400–3600. With maxPages 2, 2.5 > 2, so the span becomes 1,500 and the pages are
// 0–1500 and 1500–3000.
std::vector<std::pair<std::int64_t, std::int64_t>> VerticalPageRanges(std::int64_t from, std::int64_t to,
                                                                      double span, int maxPages) {
    std::vector<std::pair<std::int64_t, std::int64_t>> pages;
    const double period = static_cast<double>(std::max<std::int64_t>(to - from, 0));
    // A zero, negative or NaN span makes one page that covers the whole period (at least 1 s).
    if (!(span > 0)) span = std::max(period, 1.0);
    double count = std::ceil(period / span);
    if (maxPages > 0 && period / span > maxPages) {
        span = period / maxPages;
        count = maxPages;
    }
    // An empty or reversed period still yields one page, starting at from.
    count = std::max(count, 1.0);
    for (int i = 0; i < static_cast<int>(count); ++i) {
        const auto a = from + static_cast<std::int64_t>(std::llround(i * span));
        const auto b = from + static_cast<std::int64_t>(std::llround((i + 1) * span));
        pages.emplace_back(a, b);
    }
    return pages;
}

namespace {

// Sizes the buffer from the argument and the format, so a single %s substitution is never cut.
std::string Format1(const char* format, const std::string& a) {
    std::vector<char> buf(a.size() + std::strlen(format) + 16);
    std::snprintf(buf.data(), buf.size(), format, a.c_str());
    return buf.data();
}

// Removes what a failed or cancelled report made.
void Discard(const std::string& path, const std::vector<std::string>& pages) {
    // Failures of unlink are ignored.
    if (!path.empty()) ::unlink(path.c_str());
    for (const std::string& p : pages) ::unlink(p.c_str());
}

// For example, "/r/Report-x.docx" gives "Report-x"; a name that is just ".docx" is kept whole.
std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > 5 && name.ends_with(".docx")) name.resize(name.size() - 5);
    return name;
}

}  // namespace

ReportResult GenerateReport(const ReportRequest& rq, const ProgressListener& progress,
                            std::atomic<bool>& keepGoing) {
    ReportResult result;
    auto step = [&](int n) {
        if (progress) progress(n);
    };
    auto cancelled = [&] { return !keepGoing.load(); };

    // The statistics run beside the pictures.
    ReportStatistics stats;
    // Columns of the choices are found by variable name. The statistics cover every header
    // variable, up to kMaxVariables, and at least up to the highest mapped column, so a lookup by
    // any mapped column stays in range.
    std::array<int, kChoices> columns{};
    int highest = 0;
    for (int k = 0; k < kChoices; ++k) {
        columns[static_cast<std::size_t>(k)] =
            ColumnOf(rq.header, rq.choiceNames[static_cast<std::size_t>(k)]);
        highest = std::max(highest, columns[static_cast<std::size_t>(k)]);
    }
    const int statColumns = std::max(std::clamp(rq.header.varCount, 0, kMaxVariables), highest);
    // The thread captures stats and statColumns by reference. Joiner is declared after them, so on
    // any return it is destroyed first and joins the thread before stats goes away.
    std::thread statsThread;
    if (rq.records)
        statsThread = std::thread(
            [&] { ComputeStatistics(*rq.records, rq.from, rq.to, statColumns, stats, &keepGoing); });
    struct Joiner {
        std::thread& t;
        ~Joiner() {
            if (t.joinable()) t.join();
        }
    } joiner{statsThread};

    // Step 0: the template and the copy that becomes the report.
    step(kStepTemplate);
    const std::string templatePath = EnsureTemplate(rq.reportFolder, rq.jobType, rq.shipped);
    if (templatePath.empty()) {
        // Clears keepGoing, which the statistics thread was given, before Joiner waits for that
        // thread.
        keepGoing = false;
        result.outcome = ReportResult::Outcome::kTemplateMissing;
        result.message = Format1("Report template file '%s' not found, cannot print",
                                 rq.reportFolder + "/" + std::string(TemplateFileName(rq.jobType)));
        return result;
    }
    std::string error;
    std::string path;
    // A given outPath is created exclusively, so an existing file there is an error rather than
    // being overwritten. Without outPath, the name is made from the title and the day of rq.now,
    // or of the current time when now is 0.
    if (!rq.outPath.empty()) {
        std::string bytes;
        if (!ReadFileBytes(templatePath, bytes) || !CreateNewFile(rq.outPath, bytes)) {
            keepGoing = false;
            result.message = "Could not copy report template. " + rq.outPath + ": " + std::strerror(errno);
            return result;
        }
        path = rq.outPath;
    } else if (!CreateReportCopy(templatePath, rq.reportFolder, rq.baseFolder, ReportTitle(rq.jobType),
                                 rq.now ? rq.now : static_cast<std::int64_t>(std::time(nullptr)), path,
                                 error)) {
        keepGoing = false;
        result.message = "Could not copy report template. " + error;
        return result;
    }
    // Used only after path names the new report. Returns result with the outcome and the message
    // after joining the statistics thread and deleting the report and every picture file written
    // so far.
    auto fail = [&](ReportResult::Outcome outcome, std::string message) {
        keepGoing = false;
        if (statsThread.joinable()) statsThread.join();
        Discard(path, result.pageFiles);
        result.pageFiles.clear();
        result.outcome = outcome;
        result.message = std::move(message);
        return result;
    };
    if (cancelled()) return fail(ReportResult::Outcome::kCancelled, "");

    // Step 1: the vertical pages, each kept as a picture file beside the others of the report.
    ReportContent content;
    if (rq.printVertical && rq.renderPage) {
        step(kStepVertical);
        // A failing mkdir, for example when the folder already exists, is ignored.
        const std::string folder = rq.baseFolder + "/Helmscope_GraphFiles";
        ::mkdir(folder.c_str(), 0755);
        const std::string stem = folder + "/" + BaseName(path);
        int index = 0;
        for (const auto& [a, b] : VerticalPageRanges(rq.from, rq.to, rq.pageSpan, rq.verticalPages)) {
            if (cancelled()) return fail(ReportResult::Outcome::kCancelled, "");
            std::string png;
            if (!rq.renderPage(a, b, png, error))
                return fail(ReportResult::Outcome::kFailed,
                            "There was an error in generating the report. Details: " + error);
            // Pages are named "<report name>-0.png", "-1.png" and so on, in page order.
            const std::string file = stem + "-" + std::to_string(index++) + ".png";
            // A picture file is replaced whole or not at all.
            if (platform::WriteFileAtomically(file, png) == 0) result.pageFiles.push_back(file);
            content.verticalPages.push_back(std::move(png));
        }
    }
    // Step 2: the horizontal picture of the period, kept as "<report>-advance.png" beside the
    // pages; without a drawer the report says so in the picture's place.
    if (rq.printHorizontal) {
        step(kStepHorizontal);
        if (rq.renderHorizontal) {
            const std::string folder = rq.baseFolder + "/Helmscope_GraphFiles";
            ::mkdir(folder.c_str(), 0755);
            std::string png;
            if (!rq.renderHorizontal(rq.from, rq.to, png, error))
                return fail(ReportResult::Outcome::kFailed,
                            "There was an error in generating the report. Details: " + error);
            const std::string file = folder + "/" + BaseName(path) + "-advance.png";
            if (platform::WriteFileAtomically(file, png) == 0) result.pageFiles.push_back(file);
            content.horizontalPicture = std::move(png);
        }
    }
    if (cancelled()) return fail(ReportResult::Outcome::kCancelled, "");

    // Step 3: the statistics.
    step(kStepStatistics);
    // Waits for the statistics only now, so they ran alongside the rendering.
    if (statsThread.joinable()) statsThread.join();
    if (cancelled()) return fail(ReportResult::Outcome::kCancelled, "");

    // Step 4: fill the copy.
    step(kStepDataTable);
    content.jobType = rq.jobType;
    content.info = rq.info;
    content.header = rq.header;
    content.columns = columns;
    content.stats = &stats;
    content.records = rq.records;
    content.from = rq.from;
    content.to = rq.to;
    content.comments = rq.comments;
    // A stable sort keeps comments that share a time in their given order. Comments outside
    // from..to are then dropped, and DataTable relies on this order.
    std::stable_sort(content.comments.begin(), content.comments.end(),
                     [](const ReportComment& x, const ReportComment& y) { return x.time < y.time; });
    std::erase_if(content.comments,
                  [&](const ReportComment& m) { return m.time < rq.from || m.time > rq.to; });
    content.printHorizontal = rq.printHorizontal;
    DocxDocument doc;
    std::string warnings;
    if (!doc.Open(path, error))
        return fail(ReportResult::Outcome::kFailed,
                    "There was an error in generating the report. Details: " + error);
    if (!FillReport(doc, content, error, warnings, &keepGoing)) {
        // A false fill with keepGoing cleared counts as a cancellation, not a failure.
        if (cancelled()) return fail(ReportResult::Outcome::kCancelled, "");
        return fail(ReportResult::Outcome::kFailed,
                    "There was an error in generating the report. Details: " + error);
    }
    if (cancelled()) return fail(ReportResult::Outcome::kCancelled, "");
    if (!doc.Save(error))
        return fail(ReportResult::Outcome::kFailed,
                    "There was an error in generating the report. Details: " + error);
    result.outcome = ReportResult::Outcome::kDone;
    result.path = path;
    // On success, the message carries the fill's warnings, such as a logo that could not be
    // inserted.
    result.message = warnings;
    return result;
}

}  // namespace reports
