#include "chart/gui/Raster.h"

#include <algorithm>
#include <cstdlib>

namespace Graph {

bool CanRasterDirect(const QPainter& painter, const QPen& pen) {
    const QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image) return false;
    const auto* image = static_cast<const QImage*>(device);
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    return painter.transform().isIdentity() && !painter.testRenderHint(QPainter::Antialiasing) &&
           painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
           pen.style() == Qt::SolidLine && pen.widthF() <= 1.0 && pen.color().alpha() == 255 &&
           pen.brush().style() == Qt::SolidPattern;
}

namespace {

struct Target {
    uchar* bits;
    qsizetype stride;
    QRgb colour;
    int left, top, right, bottom;  // inclusive clip

    void Span(int y, int x0, int x1) const {
        if (y < top || y > bottom) return;
        if (x0 > x1) std::swap(x0, x1);
        x0 = std::max(x0, left);
        x1 = std::min(x1, right);
        if (x0 > x1) return;
        auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
        std::fill(line + x0, line + x1 + 1, colour);
    }
    void Pixel(int x, int y) const {
        if (x < left || x > right || y < top || y > bottom) return;
        reinterpret_cast<QRgb*>(bits + y * stride)[x] = colour;
    }
    void Line(QPoint a, QPoint b) const {
        if (a.y() == b.y()) {
            Span(a.y(), a.x(), b.x());
            return;
        }
        // Bresenham, both ends included.
        int x = a.x();
        int y = a.y();
        const int dx = std::abs(b.x() - x);
        const int dy = -std::abs(b.y() - y);
        const int sx = x < b.x() ? 1 : -1;
        const int sy = y < b.y() ? 1 : -1;
        int err = dx + dy;
        // Entirely outside the clip: nothing to draw.
        if (std::max(a.y(), b.y()) < top || std::min(a.y(), b.y()) > bottom) return;
        if (std::max(a.x(), b.x()) < left || std::min(a.x(), b.x()) > right) return;
        for (;;) {
            Pixel(x, y);
            if (x == b.x() && y == b.y()) break;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
    }
};

}  // namespace

void RasterPolyline(QImage& image, const QPoint* points, int count, QRgb colour, const QRect& clip) {
    if (count <= 0) return;
    const QRect c = clip.intersected(image.rect());
    if (c.isEmpty()) return;
    const Target t{image.bits(), image.bytesPerLine(), colour | 0xff000000u, c.left(), c.top(), c.right(),
                   c.bottom()};
    if (count == 1) {
        t.Pixel(points[0].x(), points[0].y());
        return;
    }
    for (int i = 1; i < count; ++i) t.Line(points[i - 1], points[i]);
}

}  // namespace Graph
