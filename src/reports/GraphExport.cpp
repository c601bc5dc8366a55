/*
 * ExportGraph turns a request into a PDF through GraphPdf: it creates the file, adds one portrait
 * page per vertical range drawn by renderPage, then one landscape page drawn by renderHorizontal,
 * and checks keepGoing before each page. Any failure to draw or write a page discards the file and
 * reports kFailed with the reason in details. A cancel keeps the pages made so far and closes the
 * file, or discards it when there are none. FormatExportText fills the user texts declared in the
 * header.
 */
#include "reports/GraphExport.h"

#include "reports/GraphPdf.h"

namespace reports {

// Only the first "%s" is replaced, and the inserted text is not searched again; a format without
// "%s" comes back unchanged. Example: kExportDone with "/tmp/g.pdf" gives "Graph has been exported
// to /tmp/g.pdf".
std::string FormatExportText(const char* format, const std::string& text) {
    std::string out(format);
    const auto at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, text);
    return out;
}

GraphExportResult ExportGraph(const GraphExportRequest& rq, const ProgressListener& progress,
                              std::atomic<bool>& keepGoing) {
    GraphExportResult result;
    // A null rq.io means the writer uses platform::SystemFileIo().
    GraphPdf pdf(rq.io ? *rq.io : platform::SystemFileIo());
    if (!pdf.Create(rq.outPath)) {
        result.outcome = GraphExportResult::Outcome::kCreateFailed;
        result.message = FormatExportText(kExportCreateFailed, rq.outPath);
        result.details = pdf.ErrorText();
        return result;
    }
    // A page that cannot be drawn or written fails the export as a whole: a file with pages missing
    // from its middle must not be reported as the job's graph.
    auto fail = [&](std::string details) {
        pdf.Discard();
        result.outcome = GraphExportResult::Outcome::kFailed;
        result.message = kExportUnexpected;
        result.details = std::move(details);
        return result;
    };
    // Draws a..b with the given renderer and adds exactly one page for it. On failure it leaves
    // the reason in result.details and returns false, and the caller passes that text on to fail.
    auto addPicture = [&](bool landscape, const auto& render, std::int64_t a, std::int64_t b) {
        std::string png;
        std::string error;
        if (!render(a, b, png, error)) {
            result.details = error.empty() ? "a chart picture could not be drawn" : error;
            return false;
        }
        if (pdf.AddPages({std::move(png)}, landscape) != 1) {
            result.details = pdf.ErrorText();
            return false;
        }
        return true;
    };

    if (progress) progress(kStepVertical);
    if (rq.renderPage) {
        // Each pair is handed to renderPage as its from and to. Cancel is checked before each
        // page, so it takes effect after the page in progress.
        for (const auto& [a, b] : VerticalPageRanges(rq.from, rq.to, rq.pageSpan, 0)) {
            if (!keepGoing.load()) break;
            if (!addPicture(false, rq.renderPage, a, b)) return fail(result.details);
        }
    }
    if (keepGoing.load() && rq.renderHorizontal) {
        if (progress) progress(kStepHorizontal);
        if (!addPicture(true, rq.renderHorizontal, rq.from, rq.to)) return fail(result.details);
    }
    result.pages = pdf.PageCount();
    // No page while not cancelled (for example, neither renderer set) counts as a failure, not as
    // success.
    if (result.pages == 0 && keepGoing.load()) return fail("no page was made");
    // Cancel still completes the document with the pages made so far.
    if (result.pages > 0 && !pdf.Close()) return fail(pdf.ErrorText());
    // A cancel before the first page leaves no file at all, and the outcome is still kCancelled.
    if (result.pages == 0) pdf.Discard();
    result.outcome =
        keepGoing.load() ? GraphExportResult::Outcome::kDone : GraphExportResult::Outcome::kCancelled;
    return result;
}

}  // namespace reports
