#include "reports/gui/ChartPages.h"

#include <QBuffer>
#include <QImage>
#include <QMetaObject>

#include "chart/gui/Graph.h"

namespace reports {

ChartPageRenderer::ChartPageRenderer(Graph::CGraph* chart) : chart_(chart) {}

ChartPageRenderer::~ChartPageRenderer() = default;

bool ChartPageRenderer::Render(std::int64_t from, std::int64_t to, std::string& png, std::string& error) {
    bool ok = false;
    QMetaObject::invokeMethod(
        &context_,
        [&] {
            if (!copy_ && chart_) {
                copy_ = chart_->CopyFrom(QSize(1800, 2400));
                if (copy_) copy_->SetFollowing(false);
            }
            if (!copy_) {
                error = "the chart cannot be copied";
                return;
            }
            copy_->SetVerticalRange(static_cast<double>(from), static_cast<double>(to));
            const QImage image = copy_->Render();
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            ok = image.save(&buffer, "PNG");
            if (ok)
                png.assign(buffer.data().constData(), static_cast<std::size_t>(buffer.data().size()));
            else
                error = "the chart page could not be drawn";
        },
        Qt::BlockingQueuedConnection);
    return ok;
}

}  // namespace reports
