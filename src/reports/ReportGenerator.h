#pragma once
// Produces a customer report: claims the report file as a copy of the job type's template, renders
// the chart pages, computes the statistics on a thread of its own meanwhile, and fills the copy.
// The caller's thread runs the steps; progress goes to a listener and Cancel is a flag that every
// step checks. A report that fails or is cancelled leaves no file behind.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/ShippedData.h"
#include "jobdata/JobHeader.h"
#include "jobdata/JobInformation.h"
#include "reports/ReportFill.h"
#include "reports/ReportStatistics.h"
#include "reports/ReportTypes.h"

namespace reports {

// Step numbers the progress shows (0 to 4) and the results that end it.
enum ReportStep : int {
    kStepTemplate = 0,    // "Creating report template..."
    kStepVertical = 1,    // "Generating vertical graph"
    kStepHorizontal = 2,  // "Generating horizontal graph..."
    kStepStatistics = 3,  // "Finding minimum / maximum..."
    kStepDataTable = 4,   // "Generating data table..."
};
inline constexpr int kResultTemplateFailure = 1000;  // the template could not be copied

// The step texts, for n = 0 to 4.
const char* StepText(int step);

struct ReportRequest {
    std::string reportFolder;
    ShippedData shipped;     // where a template missing from the report folder is copied from
    std::string baseFolder;  // for the chart page files and a report the report folder cannot take
    std::string outPath;     // a given name for the report ("" makes one in the report folder)
    int jobType = 0;
    JobInformation info;
    JobHeader header;
    std::array<std::string, kChoices> choiceNames;  // variable names of the field mapping
    const IRecordSource* records = nullptr;
    std::int64_t from = 0;  // the period, seconds since 1970 (local wall-clock time)
    std::int64_t to = 0;
    std::vector<ReportComment> comments;
    bool printVertical = false;
    int verticalPages = 0;   // at most this many pages (0: no limit)
    double pageSpan = 1200;  // seconds one page covers: the main chart's span
    bool printHorizontal = false;
    // Draws the chart from..to as a PNG picture (1,800 x 2,400 pixels); false with error text.
    // Called on the generating thread.
    std::function<bool(std::int64_t from, std::int64_t to, std::string& png, std::string& error)> renderPage;
    // Draws the horizontal graph of from..to as a PNG picture (the Advanced Graph window's plot);
    // false with error text. Empty: the report says the picture is missing.
    std::function<bool(std::int64_t from, std::int64_t to, std::string& png, std::string& error)>
        renderHorizontal;
    std::int64_t now = 0;  // the time the report's name carries (0: the current time)
};

struct ReportResult {
    enum class Outcome { kDone, kCancelled, kTemplateMissing, kFailed };
    Outcome outcome = Outcome::kFailed;
    std::string path;                    // the report (kDone)
    std::string message;                 // kDone: warnings ("" when none); otherwise the message for the user
    std::vector<std::string> pageFiles;  // the chart pages saved beside the report
};

// The pages of the vertical graph: each covers span seconds, or, when more than maxPages pages
// would be needed, the period divided by maxPages. At least one page.
std::vector<std::pair<std::int64_t, std::int64_t>> VerticalPageRanges(std::int64_t from, std::int64_t to,
                                                                      double span, int maxPages);

using ProgressListener = std::function<void(int step)>;
ReportResult GenerateReport(const ReportRequest& request, const ProgressListener& progress,
                            std::atomic<bool>& keepGoing);

}  // namespace reports
