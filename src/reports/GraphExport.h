#pragma once
// "Export Graph": the chart of a period written to a PDF file, one portrait page per vertical chart
// page and, when a horizontal picture can be drawn, one landscape page for it. Runs on the caller's
// (worker) thread; progress goes to a listener and Cancel is a flag checked between pages.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/FileIo.h"
#include "reports/ReportGenerator.h"

namespace reports {

struct GraphExportRequest {
    std::string outPath;
    std::int64_t from = 0;  // the period, seconds since 1970 (local wall-clock time)
    std::int64_t to = 0;
    double pageSpan = 1200;  // seconds one vertical page covers
    // Draws the chart from..to as a PNG picture; false with error text.
    std::function<bool(std::int64_t from, std::int64_t to, std::string& png, std::string& error)> renderPage;
    // Draws the horizontal picture of the period; empty when there is none to draw.
    std::function<bool(std::int64_t from, std::int64_t to, std::string& png, std::string& error)>
        renderHorizontal;
    platform::FileIo* io = nullptr;  // the writer's system calls (null: the real ones)
};

struct GraphExportResult {
    enum class Outcome {
        kDone,          // every page written, the file in place
        kCancelled,     // the pages made before Cancel are in the file; no success
        kCreateFailed,  // the file could not be created; nothing else happened
        kFailed,        // a page could not be made or written; nothing is left at the destination
    };
    Outcome outcome = Outcome::kFailed;
    int pages = 0;
    std::string message;  // for the user (kCreateFailed, kFailed)
    std::string details;  // what failed, for the log and the command line
};

// The texts of the export.
inline constexpr const char* kExportCreateFailed = "Could not create output file %s.";
inline constexpr const char* kExportUnexpected = "There was an unexpected error in exporting the graph";
inline constexpr const char* kExportDone = "Graph has been exported to %s";

// progress gets kStepVertical and kStepHorizontal as the steps begin.
GraphExportResult ExportGraph(const GraphExportRequest& request, const ProgressListener& progress,
                              std::atomic<bool>& keepGoing);

// "%s" of one of the texts above filled with text.
std::string FormatExportText(const char* format, const std::string& text);

}  // namespace reports
