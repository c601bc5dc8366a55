/*
 * Runs the report command from start to finish. It copies the chart's records into a private store
 * and shows the report dialog, preset from the stored settings and the records' time span. It then
 * saves the chosen settings and fills a ReportRequest that GenerateReport consumes inside
 * RunBehindProgress. Page pictures come through callbacks that capture the renderer by reference,
 * so the renderer, the records and the keep-going flag must outlive that call. Afterwards the
 * outcome is shown to the user and, on success, the report is opened and a PDF conversion is
 * started.
 */
#include "reports/gui/ReportRunner.h"

#include <QDialog>
#include <QProcess>
#include <QStandardPaths>

#include <functional>
#include <memory>

#include "app/AppCore.h"
#include "chart/BunchGate.h"
#include "chart/SeriesBunch.h"
#include "chart/gui/Graph.h"
#include "document/TidemarkDoc.h"
#include "jobdata/VirtMemory.h"
#include "platform/gui/OpenWithViewer.h"
#include "reports/ReportGenerator.h"
#include "reports/ReportSettings.h"
#include "reports/gui/ChartPages.h"
#include "reports/gui/ReportDialogs.h"

namespace reports {

namespace {

// The request holds only a raw pointer to this source (rq.records), so the unique_ptr in
// RunReportCommand must keep it alive until generation has returned.
class StoreSource : public IRecordSource {
public:
    std::size_t Count() const override { return store.Count(); }
    const Data* At(std::size_t i) const override { return store.At(i); }
    CVirtMemory<Data> store;
};

// The chart's records at this moment: the acquisition may go on while the report is made.
void Snapshot(Graph::CGraph* chart, StoreSource& out) {
    // Without a chart or its bunch A the store stays empty, and the caller falls back to the
    // current time for the default period.
    if (!chart || !chart->BunchA()) return;
    Graph::CSeriesBunch& bunch = *chart->BunchA();
    Graph::CReaderScope reader(bunch.Gate());
    // Records are copied only while the gate's reader scope is held; if it cannot be entered the
    // snapshot stays empty rather than reading unguarded.
    if (!reader.Inside()) return;
    const std::size_t n = bunch.Count();
    for (std::size_t i = 0; i < n; ++i)
        if (const Data* d = bunch.RecordAt(i)) out.store.Append(*d);
}

}  // namespace

std::string RunReportCommand(CTidemarkDoc& doc, AppCore& app, Graph::CGraph* chart, QWidget* parent,
                             const ReportCommandOptions& options) {
    platform::IUiHost& ui = app.Ui();
    auto records = std::make_unique<StoreSource>();
    Snapshot(chart, *records);
    const JobHeader header = doc.Header();
    const std::size_t n = records->Count();
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const std::int64_t first = n ? records->At(0)->time : now;
    // With no records the default period runs from now to now + 86400 s, one day.
    const std::int64_t last = n ? records->At(n - 1)->time : now + 86400;
    // Record times are local wall-clock seconds read back with the local calendar.
    auto toDateTime = [](std::int64_t t) { return QDateTime::fromSecsSinceEpoch(t); };

    CReportPrintDlg dlg(ReadReportSettings(app.Configuration()), header, doc.KnownVariables(),
                        toDateTime(first), toDateTime(last), parent);
    if (options.onDialog) options.onDialog(dlg);
    // onDialog may already have run and accepted the dialog, as tests do, so exec() runs only when
    // it has not. A cancel returns an empty path and leaves the stored settings unchanged.
    if (dlg.result() != QDialog::Accepted && dlg.exec() != QDialog::Accepted) return {};
    const ReportSettings settings = dlg.Settings();
    // Saved before generation, so the choices persist even if the report later fails or is
    // cancelled.
    WriteReportSettings(app.Configuration(), settings);

    ReportRequest rq;
    rq.reportFolder = app.ReportFolder();
    rq.shipped = app.Shipped();
    rq.baseFolder = app.Folders().base;
    rq.jobType = settings.jobType;
    rq.info = doc.JobInfo();
    rq.header = header;
    rq.choiceNames = settings.variables;
    rq.records = records.get();
    rq.from = dlg.From().toSecsSinceEpoch();
    rq.to = dlg.To().toSecsSinceEpoch();
    if (chart)
        for (const DataComment& c : chart->GetAllComments()) rq.comments.push_back({c.time, c.text});
    // Vertical pages are drawn from the chart, so without one they are switched off whatever the
    // stored setting says.
    rq.printVertical = settings.printVertical && chart;
    rq.verticalPages = settings.verticalPages;
    rq.printHorizontal = settings.printHorizontal;
    // The request's default span is passed in and replaced by what PageSpan returns for this
    // chart.
    rq.pageSpan = ChartPageRenderer::PageSpan(chart, rq.pageSpan);
    // Pictures are drawn on this (the GUI) thread: the chart's pages by an off-screen copy of the
    // main chart, the horizontal one by the Advanced Graph window.
    ChartPageRenderer pages(chart, doc.Tracks(), options.renderHorizontal);
    // Captures pages by reference; it is valid only while this function runs.
    rq.renderPage = [&](std::int64_t a, std::int64_t b, std::string& png, std::string& error) {
        return pages.Render(a, b, png, error);
    };
    // When the renderer has no horizontal drawer, renderHorizontal stays empty and the report is
    // made without that picture.
    if (pages.HasHorizontal())
        rq.renderHorizontal = [&](std::int64_t a, std::int64_t b, std::string& png, std::string& error) {
            return pages.RenderHorizontal(a, b, png, error);
        };

    std::atomic<bool> keepGoing{true};
    ReportResult result;
    // Template missing: the message is shown and Step(kResultTemplateFailure) ends the dialog with
    // that code; every other outcome ends it through Finish.
    const int code = RunBehindProgress(keepGoing, parent, options.onDialog, [&](CReportProgress& progress) {
        result = GenerateReport(
            rq, [&](int step) { progress.Step(step); }, keepGoing);
        if (result.outcome == ReportResult::Outcome::kTemplateMissing) {
            ui.Show(result.message, platform::MsgIcon::Error, "Helmscope Print");
            progress.Step(kResultTemplateFailure);
        } else {
            progress.Finish();
        }
    });

    // The progress dialog's return code decides this case before result is looked at; a template
    // failure yields an empty path.
    if (code == kResultTemplateFailure) {
        ui.Show("Could not copy report template.", platform::MsgIcon::Error, "Helmscope Report");
        return {};
    }
    switch (result.outcome) {
        case ReportResult::Outcome::kDone:
            // An empty message from a successful run is replaced by the default text.
            ui.Show(result.message.empty() ? std::string("Report has been generated") : result.message,
                    platform::MsgIcon::Information, "Helmscope Report");
            break;
        case ReportResult::Outcome::kCancelled:
            return {};
        // Any other outcome is an error: its message is shown and no path is returned.
        default:
            ui.Show(result.message, platform::MsgIcon::Error, "Helmscope Report");
            return {};
    }
    if (options.openWhenDone) {
        // A machine without a word processor is told so rather than left waiting for one.
        platform::OpenWithViewer(QString::fromStdString(result.path), [&ui](const std::string& text) {
            ui.Show(text, platform::MsgIcon::Warning, "Helmscope Report");
        });
        // A PDF copy beside it when LibreOffice is there; it runs on its own.
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        // The conversion runs only when soffice is found on the search path; it is detached,
        // writes into the report folder, and its failure is never reported.
        if (!soffice.isEmpty()) {
            const QString path = QString::fromStdString(result.path);
            QProcess::startDetached(
                soffice, {QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                          QStringLiteral("--outdir"), QString::fromStdString(rq.reportFolder), path});
        }
    }
    // Returned even when opening the report failed, since the file exists.
    return result.path;
}

}  // namespace reports
