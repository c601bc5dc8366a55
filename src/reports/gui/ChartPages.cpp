/*
 * Draws report pictures for a worker thread by running the drawing on the thread that owns
 * context_, and runs such a worker behind the modal progress dialog. Render makes one off-screen
 * copy of the chart, fitted to the page, and reuses it for every page. RenderHorizontal calls the
 * supplied drawer and then rewrites the resolution stored in the PNG.
 */
#include "reports/gui/ChartPages.h"

#include <QBuffer>
#include <QImage>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <thread>

#include "chart/gui/Graph.h"
#include "reports/gui/PageChart.h"
#include "reports/gui/ReportDialogs.h"

namespace reports {

namespace {

// The horizontal picture goes into a report at its own size, turned onto a portrait page: it
// states the resolution at which its long side is nine inches, so that it fits the page.
bool StateFittingResolution(std::string& png) {
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size())))
        return false;
    const int longSide = std::max(image.width(), image.height());
    // Example: a 2,400-pixel long side gives 2400 / 0.2286 ≈ 10,499 dots per metre, about 267 dots
    // per inch.
    const int perMetre = static_cast<int>(std::lround(longSide / (9 * 0.0254)));
    image.setDotsPerMeterX(perMetre);
    image.setDotsPerMeterY(perMetre);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return false;
    // png is replaced only after the new image has saved; when loading or saving fails, the
    // caller's bytes stay as they were.
    png.assign(buffer.data().constData(), static_cast<std::size_t>(buffer.data().size()));
    return true;
}

}  // namespace

ChartPageRenderer::ChartPageRenderer(Graph::CGraph* chart,
                                     const std::array<TrackSettings, kMaxTracks>& tracks,
                                     PictureDrawer horizontal)
    : chart_(chart), tracks_(tracks), horizontal_(std::move(horizontal)) {}

ChartPageRenderer::~ChartPageRenderer() = default;

bool ChartPageRenderer::OnGuiThread(const std::function<bool()>& draw) {
    // context_ belongs to the thread that built the renderer. A blocking queued call to one's own
    // thread would never return, so that case draws directly.
    if (QThread::currentThread() == context_.thread()) return draw();
    bool ok = false;
    // ok can be captured by reference because the call blocks until the lambda has run.
    QMetaObject::invokeMethod(
        &context_, [&] { ok = draw(); }, Qt::BlockingQueuedConnection);
    return ok;
}

bool ChartPageRenderer::Render(std::int64_t from, std::int64_t to, std::string& png, std::string& error) {
    return OnGuiThread([&] {
        // The copy is made on first use; when making it fails, it is tried again on the next page.
        if (!copy_ && chart_) {
            copy_ = chart_->CopyFrom(QSize(kPageWidth, kPageHeight));
            if (copy_) {
                // Following is turned off on the copy and its track ranges are fitted once, before
                // any page is drawn.
                copy_->SetFollowing(false);
                FitPageRanges(*copy_, tracks_);
            }
        }
        if (!copy_) {
            error = "the chart cannot be copied";
            return false;
        }
        return RenderPagePng(*copy_, static_cast<double>(from), static_cast<double>(to), png, error);
    });
}

bool ChartPageRenderer::RenderHorizontal(std::int64_t from, std::int64_t to, std::string& png,
                                         std::string& error) {
    if (!horizontal_) {
        error = "there is no horizontal graph";
        return false;
    }
    return OnGuiThread([&] {
        if (!horizontal_(from, to, png, error)) return false;
        if (StateFittingResolution(png)) return true;
        error = "the horizontal graph could not be drawn";
        return false;
    });
}

double ChartPageRenderer::PageSpan(Graph::CGraph* chart, double fallback) {
    if (chart && chart->VerticalAxis()) {
        const auto range = chart->VerticalAxis()->GetRange();
        // An empty or inverted range falls back, so a page never spans zero or negative seconds.
        if (range.max > range.min) return range.max - range.min;
    }
    return fallback;
}

int RunBehindProgress(std::atomic<bool>& keepGoing, QWidget* parent,
                      const std::function<void(QDialog&)>& onDialog,
                      const std::function<void(CReportProgress&)>& work) {
    CReportProgress progress(keepGoing, parent);
    std::thread worker;
    if (onDialog) onDialog(progress);
    // The worker starts once the progress dialog runs, so that every message it posts finds it.
    QTimer::singleShot(0, &progress, [&] { worker = std::thread([&] { work(progress); }); });
    // exec runs the event loop that fires the zero-delay timer starting the worker, and returns
    // once work has ended the dialog.
    const int code = progress.exec();
    // The worker captures this function's locals by reference, so it is joined before they go;
    // joinable is false when the timer never fired.
    if (worker.joinable()) worker.join();
    return code;
}

}  // namespace reports
