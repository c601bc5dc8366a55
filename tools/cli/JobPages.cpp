/*
 * Builds the desktop program's page chart for a recorded job on Qt's offscreen platform and
 * renders its pages as PNG. The constructor starts a QApplication only when none exists. Build
 * must run before Render or OverlayShift: it reads the chart configuration, attaches the overlay
 * file if one is chosen, builds the chart, and records overlay counts and failures for the
 * accessors. Ctrl+C or SIGTERM cancels the overlay's reading and fails Build.
 */
#include "JobPages.h"

#include <sys/stat.h>

#include <clocale>
#include <cstdio>

#include "Interrupt.h"
#include "app/AppCore.h"
#include "chart/OverlayTime.h"
#include "chart/gui/Graph.h"
#include "document/OverlayLoader.h"

namespace {

// Qt's notices go to standard error with the program's name; that the offscreen platform runs
// without a runtime folder is no news to the user.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // Debug and info messages, and the notice about XDG_RUNTIME_DIR, are dropped; everything else
    // is printed to stderr with the program name.
    if (type == QtDebugMsg || type == QtInfoMsg || text.contains(QLatin1String("XDG_RUNTIME_DIR"))) return;
    std::fprintf(stderr, "helmscope-cli: %s\n", qPrintable(text));
}

// QApplication keeps references to argc and argv, so they live at namespace scope for the whole
// run.
int g_argc = 1;
char g_name[] = "helmscope-cli";
char* g_argv[] = {g_name, nullptr};

}  // namespace

JobPages::JobPages() {
    // When an application object already exists, app_ stays null and that object is used instead.
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QtMessages);
    // Qt takes the user's locale for the C library as well; numbers this program prints (JSON,
    // report values) keep the point as their decimal separator.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    // The locale read just before is restored right after, because QApplication's constructor
    // changes the C library's locale.
    app_ = std::make_unique<QApplication>(g_argc, g_argv);
    std::setlocale(LC_ALL, locale.c_str());
}

JobPages::~JobPages() {
    // The chart is released first, while the application object it was drawn with still exists.
    chart_.reset();
}

bool JobPages::Build(AppCore& app, const RecordedJob& job, const std::string& overlayFile,
                     std::string& problems, std::string& error) {
    config_ = reports::ReadChartConfiguration(app, problems);
    reports::PageJob pageJob;
    pageJob.header = job.Header();
    pageJob.records = &job;
    pageJob.comments = job.Comments();

    std::string overlay = overlayFile;
    if (overlay.empty()) {
        struct stat st {};
        // The desktop program draws the configured overlay when it is enabled and not empty.
        const bool shown =
            config_.overlay.enabled && ::stat(app.OverlayFile().c_str(), &st) == 0 && st.st_size > 0;
        overlay = shown ? app.OverlayFile() : "-";
    }
    if (overlay != "-") {
        // The loader captures Build's locals by reference, so it is only valid while Build is
        // running.
        pageJob.overlay = [&](IOverlaySink& sink) {
            COverlayLoader loader;
            platform::ErrorRecord openError;
            if (!loader.Open(overlay, openError)) {
                overlayUnreadable_ = true;
                error = std::string(kOverlayNotInitialized) + ": " + overlay + " (" + openError.message + ")";
                return;
            }
            // Overlay dates are resolved against the job's first record time, or 0 for a job with
            // no records.
            const std::int64_t t0 = job.Count() ? job.At(0)->time : 0;
            cli::OnInterrupt stop([&] { loader.Cancel(); });
            const auto r = loader.Run(
                sink, OverlayFormat::FromSettings(config_.overlay.format, config_.overlay.timeInSeconds),
                OverlayLoaderDate(t0));
            overlayRecords_ = r.records;
            if (r.cancelled || cli::Interrupted()) error = "interrupted";
            if (!r.problems.empty()) problems += r.problems;
        };
    }
    chart_ = reports::BuildPageChart(config_, pageJob, error);
    // An error set by the overlay loader fails the build even when a chart was returned.
    if (!chart_ || !error.empty()) return false;
    reports::FitPageRanges(*chart_, config_.tracks);
    if (cli::Interrupted()) {
        error = "interrupted";
        return false;
    }
    return true;
}

bool JobPages::Render(std::int64_t from, std::int64_t to, std::string& png, std::string& error) {
    if (!chart_) {
        error = "the chart has not been built";
        return false;
    }
    // The page limits are passed as seconds in double precision.
    return reports::RenderPagePng(*chart_, static_cast<double>(from), static_cast<double>(to), png, error);
}

std::int64_t JobPages::OverlayShift() const {
    // Returns 0 when there is no chart, the second bunch is empty, or it has no first date.
    Graph::CSeriesBunch* b = chart_ ? chart_->BunchB() : nullptr;
    if (!b || b->Count() == 0) return 0;
    const auto first = b->FirstDate();
    return first ? Graph::OverlayTimeShift(b->StartTime(), b->LagTotalSeconds(), *first) : 0;
}
