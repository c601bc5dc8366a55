#include "reports/gui/ChartPages.h"

#include <QBuffer>
#include <QImage>
#include <QMetaObject>
#include <QTimer>

#include <thread>

#include "chart/gui/Graph.h"
#include "reports/gui/ReportDialogs.h"

namespace reports {

ChartPageRenderer::ChartPageRenderer(Graph::CGraph* chart, PictureDrawer horizontal)
    : chart_(chart), horizontal_(std::move(horizontal)) {}

ChartPageRenderer::~ChartPageRenderer() = default;

bool ChartPageRenderer::OnGuiThread(const std::function<bool()>& draw) {
    bool ok = false;
    QMetaObject::invokeMethod(
        &context_, [&] { ok = draw(); }, Qt::BlockingQueuedConnection);
    return ok;
}

bool ChartPageRenderer::Render(std::int64_t from, std::int64_t to, std::string& png, std::string& error) {
    return OnGuiThread([&] {
        if (!copy_ && chart_) {
            copy_ = chart_->CopyFrom(QSize(1800, 2400));
            if (copy_) copy_->SetFollowing(false);
        }
        if (!copy_) {
            error = "the chart cannot be copied";
            return false;
        }
        copy_->SetVerticalRange(static_cast<double>(from), static_cast<double>(to));
        const QImage image = copy_->Render();
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) {
            error = "the chart page could not be drawn";
            return false;
        }
        png.assign(buffer.data().constData(), static_cast<std::size_t>(buffer.data().size()));
        return true;
    });
}

bool ChartPageRenderer::RenderHorizontal(std::int64_t from, std::int64_t to, std::string& png,
                                         std::string& error) {
    if (!horizontal_) {
        error = "there is no horizontal graph";
        return false;
    }
    return OnGuiThread([&] { return horizontal_(from, to, png, error); });
}

double ChartPageRenderer::PageSpan(Graph::CGraph* chart, double fallback) {
    if (chart && chart->VerticalAxis()) {
        const auto range = chart->VerticalAxis()->GetRange();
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
    const int code = progress.exec();
    if (worker.joinable()) worker.join();
    return code;
}

}  // namespace reports
