#include "chart/gui/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Graph {

bool CanRasterDirect(const QPainter& painter) {
    const QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image) return false;
    const auto* image = static_cast<const QImage*>(device);
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    return painter.transform().isIdentity() && !painter.testRenderHint(QPainter::Antialiasing) &&
           painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

bool IsDirectPen(const QPen& pen) {
    return pen.style() == Qt::SolidLine && pen.widthF() <= 1.0 && pen.color().alpha() == 255 &&
           pen.brush().style() == Qt::SolidPattern;
}

namespace {

// A row of pixels set to one colour; spans are most of a dense curve's pixels, so four at a store.
void Fill(QRgb* p, int n, QRgb colour) {
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(static_cast<int>(colour));
    for (; n >= 4; n -= 4, p += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
#endif
    for (; n > 0; --n) *p++ = colour;
}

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
        Fill(reinterpret_cast<QRgb*>(bits + y * stride) + x0, x1 - x0 + 1, colour);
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
        // Entirely outside the clip: nothing to draw.
        if (std::max(a.y(), b.y()) < top || std::min(a.y(), b.y()) > bottom) return;
        if (std::max(a.x(), b.x()) < left || std::min(a.x(), b.x()) > right) return;
        const int runX = b.x() - a.x();
        const int rows = std::abs(b.y() - a.y());
        if (std::abs(runX) >= rows) {
            // A shallow line: one span a row, each ending where the line crosses to the next row
            // (at half a row), both ends included.
            // Only the rows inside the clip are walked: a point far off the axis costs nothing.
            const int step = b.y() > a.y() ? 1 : -1;
            const int dir = runX > 0 ? 1 : -1;
            const auto twice = 2LL * rows;
            auto cross = [&](int j) {
                return a.x() + static_cast<int>(static_cast<long long>(runX) * (2LL * j + 1) / twice);
            };
            const int j0 = std::max(0, step > 0 ? top - a.y() : a.y() - bottom);
            const int j1 = std::min(rows - 1, step > 0 ? bottom - a.y() : a.y() - top);
            int from = j0 == 0 ? a.x() : cross(j0 - 1) + dir;
            for (int j = j0; j <= j1; ++j) {
                const int to = cross(j);
                Span(a.y() + j * step, from, to);
                from = to + dir;
            }
            if (b.y() >= top && b.y() <= bottom) {
                from = cross(rows - 1) + dir;
                if ((b.x() - from) * dir < 0) from = b.x();
                Span(b.y(), from, b.x());
            }
            return;
        }
        // A steep line: Bresenham, both ends included.
        int x = a.x();
        int y = a.y();
        const int dx = std::abs(b.x() - x);
        const int dy = -std::abs(b.y() - y);
        const int sx = x < b.x() ? 1 : -1;
        const int sy = y < b.y() ? 1 : -1;
        int err = dx + dy;
        // The pixels of one row are gathered into a run and written as a span.
        int runY = y;
        int runFrom = x;
        int runTo = x;
        for (;;) {
            if (y != runY) {
                Span(runY, runFrom, runTo);
                runY = y;
                runFrom = x;
            }
            runTo = x;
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
        Span(runY, runFrom, runTo);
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

void RasterLines(QImage& image, const QLineF* lines, int count, QRgb colour, const QRect& clip) {
    if (count <= 0) return;
    const QRect c = clip.intersected(image.rect());
    if (c.isEmpty()) return;
    const Target t{image.bits(), image.bytesPerLine(), colour | 0xff000000u, c.left(), c.top(), c.right(),
                   c.bottom()};
    // Coordinates are far inside int's range: the chart's pixels are clamped before they get here.
    auto at = [](const QPointF& p) {
        return QPoint(static_cast<int>(std::floor(p.x() + 0.5)), static_cast<int>(std::floor(p.y() + 0.5)));
    };
    for (int i = 0; i < count; ++i) t.Line(at(lines[i].p1()), at(lines[i].p2()));
}

}  // namespace Graph
