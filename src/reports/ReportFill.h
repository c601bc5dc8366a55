#pragma once
// Fills a copy of a report template: the job information at its bookmarks, the logo, the job
// type's statistics, the record tables, the data table with the comments, and the pictures of
// the chart.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "jobdata/JobHeader.h"
#include "jobdata/JobInformation.h"
#include "reports/Docx.h"
#include "reports/ReportStatistics.h"
#include "reports/ReportTypes.h"

namespace reports {

struct ReportComment {
    std::int64_t time = 0;  // seconds since 1970, local wall-clock time
    std::string text;
    double depth = 0;  // the first value of the record before it (its place in depth mode)
};

inline constexpr const char* kNoRecordsText = "No records in the chosen period";
// A statistic of a period without records.
inline constexpr const char* kNoValueText = "\u2013";
inline constexpr const char* kNoHorizontalText =
    "The horizontal graph is not included: the Advanced Graph window has not drawn this job.";
// Rows of the data table are at least this far apart.
inline constexpr std::int64_t kDataTableStep = 60;

struct ReportContent {
    int jobType = 0;
    JobInformation info;
    JobHeader header;
    std::array<int, kChoices> columns{};  // 1-based columns of the four choices (0: not mapped)
    const ReportStatistics* stats = nullptr;
    const IRecordSource* records = nullptr;
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::vector<ReportComment> comments;     // sorted by time
    std::vector<std::string> verticalPages;  // PNG bytes, in page order
    bool printHorizontal = false;
    std::string horizontalPicture;  // PNG bytes; empty when there is none
};

// Fills doc. Returns false with a failure text (the report is not usable then); warnings (a logo
// that could not be inserted) are added to `warnings` and the fill goes on.
bool FillReport(DocxDocument& doc, const ReportContent& content, std::string& error, std::string& warnings,
                const std::atomic<bool>* keepGoing = nullptr);

// "%02d:%02d:%02d" of a local wall-clock time.
std::string ClockText(std::int64_t time);

}  // namespace reports
