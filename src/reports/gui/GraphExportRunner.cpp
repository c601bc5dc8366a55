/*
 * Runs the Export Graph command from the dialog to a finished PDF. The period runs from the
 * chart's first record to its last, read under the bunch's reader gate. ExportGraph runs on the
 * worker that RunBehindProgress starts, while a ChartPageRenderer draws the pages on the GUI
 * thread. The outcome is reported through the UI host afterwards.
 */
#include "reports/gui/GraphExportRunner.h"

#include <ctime>

#include "app/AppCore.h"
#include "chart/BunchGate.h"
#include "chart/SeriesBunch.h"
#include "chart/gui/Graph.h"
#include "document/JobOutputs.h"
#include "document/TidemarkDoc.h"
#include "jobdata/JobFileNames.h"
#include "platform/gui/OpenWithViewer.h"
#include "reports/GraphExport.h"
#include "reports/gui/ChartPages.h"
#include "reports/gui/ExportGraphDlg.h"
#include "reports/gui/ReportDialogs.h"

namespace reports {

namespace {

// The first and last record times of the chart; false when it holds none.
bool RecordPeriod(Graph::CGraph* chart, std::int64_t& first, std::int64_t& last) {
    if (!chart || !chart->BunchA()) return false;
    Graph::CSeriesBunch& bunch = *chart->BunchA();
    // The reader scope holds the gate while the first and last records are read; when it cannot
    // enter, the chart counts as empty.
    Graph::CReaderScope reader(bunch.Gate());
    if (!reader.Inside()) return false;
    const std::size_t n = bunch.Count();
    const Data* a = n ? bunch.RecordAt(0) : nullptr;
    const Data* b = n ? bunch.RecordAt(n - 1) : nullptr;
    if (!a || !b) return false;
    first = a->time;
    last = b->time;
    return true;
}

}  // namespace

std::string RunExportGraphCommand(CTidemarkDoc& doc, AppCore& app, Graph::CGraph* chart, QWidget* parent,
                                  const GraphExportOptions& options) {
    platform::IUiHost& ui = app.Ui();
    CExportGraphDlg dlg(QString::fromStdString(app.ReportFolder() + "/GraphExport.pdf"), parent);
    if (options.onDialog) options.onDialog(dlg);
    // A dialog already accepted by onDialog is not run again; otherwise it runs modally, and
    // anything but OK ends the command.
    if (dlg.result() != QDialog::Accepted && dlg.exec() != QDialog::Accepted) return {};
    const std::string path = dlg.Path().toStdString();
    if (path.empty()) return {};
    // A PDF over the job's own data or job file would destroy the recording: asked first.
    std::vector<std::string> jobFiles = {doc.JobFiles().DataFilePath(), doc.JobFiles().JobFilePath()};
    if (const std::string base = doc.JobFiles().BasePath(); !base.empty()) {
        jobFiles.push_back(WithExtension(base, "csv"));
        jobFiles.push_back(WithExtension(base, "tdg"));
    }
    const std::string own = OwnFileReplacedBy(path, jobFiles);
    if (!own.empty() &&
        ui.Ask(OwnFileText(path, own) + ". The recording would be lost. Do you want to replace it?",
               platform::MsgButtons::YesNo, platform::MsgIcon::Warning) != platform::MsgAnswer::Yes)
        return {};

    GraphExportRequest rq;
    rq.outPath = path;
    if (!RecordPeriod(chart, rq.from, rq.to)) {
        // No record yet: the day that follows.
        rq.from = static_cast<std::int64_t>(std::time(nullptr));
        // Example: with no records and a clock reading t seconds, the pages cover t to t + 86,400,
        // one day.
        rq.to = rq.from + 86400;
    }
    // The page span is the chart's vertical range, or the request's own default when that range is
    // empty.
    rq.pageSpan = ChartPageRenderer::PageSpan(chart, rq.pageSpan);
    // pages lives on this stack and the lambdas capture it by reference. RunBehindProgress joins
    // the worker before returning, so pages is destroyed on the GUI thread after the worker has
    // ended, as its destructor requires.
    ChartPageRenderer pages(chart, doc.Tracks(), options.renderHorizontal);
    rq.renderPage = [&](std::int64_t a, std::int64_t b, std::string& png, std::string& error) {
        return pages.Render(a, b, png, error);
    };
    if (pages.HasHorizontal())
        rq.renderHorizontal = [&](std::int64_t a, std::int64_t b, std::string& png, std::string& error) {
            return pages.RenderHorizontal(a, b, png, error);
        };

    std::atomic<bool> keepGoing{true};
    GraphExportResult result;
    RunBehindProgress(keepGoing, parent, options.onDialog, [&](CReportProgress& progress) {
        result = ExportGraph(
            rq, [&](int step) { progress.Step(step); }, keepGoing);
        // Finish closes the dialog, which lets exec return and the GUI thread continue below.
        progress.Finish();
    });

    // Only a completed export goes on; a cancel returns quietly, and any other outcome shows its
    // message.
    switch (result.outcome) {
        case GraphExportResult::Outcome::kDone:
            break;
        case GraphExportResult::Outcome::kCancelled:
            return {};
        default:
            ui.Show(result.message, platform::MsgIcon::Error, "Helmscope");
            return {};
    }
    // A machine without a PDF viewer is told so rather than left waiting for one.
    if (options.openWhenDone)
        platform::OpenWithViewer(QString::fromStdString(path), [&ui](const std::string& text) {
            ui.Show(text, platform::MsgIcon::Warning, "Helmscope");
        });
    ui.Show(FormatExportText(kExportDone, path), platform::MsgIcon::Information, "Helmscope");
    return path;
}

}  // namespace reports
