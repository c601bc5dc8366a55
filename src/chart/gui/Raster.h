#pragma once
// One-pixel solid polylines written straight into the chart's image. Dense curves are mostly
// horizontal runs (a row's extent); writing them as spans is many times cheaper than stroking
// them, and gives the same pixels as a one-pixel pen to the eye.
#include <QImage>
#include <QLineF>
#include <QPainter>

namespace Graph {

// Whether polylines can be written directly into the painter's image: a 32-bit image, no
// transformation or anti-aliasing, plain drawing.
bool CanRasterDirect(const QPainter& painter);
// Whether a pen draws as such a polyline: solid, opaque, one pixel wide.
bool IsDirectPen(const QPen& pen);

// Draws the polyline (end points included) into the image, clipped to `clip`.
void RasterPolyline(QImage& image, const QPoint* points, int count, QRgb colour, const QRect& clip);
// Draws separate lines (both ends included, at the nearest pixels) into the image, clipped to `clip`.
void RasterLines(QImage& image, const QLineF* lines, int count, QRgb colour, const QRect& clip);

}  // namespace Graph
