#pragma once
// One-pixel solid polylines written straight into the chart's image. Dense curves are mostly
// horizontal runs (a row's extent); writing them as spans is many times cheaper than stroking
// them, and gives the same pixels as a one-pixel pen to the eye.
#include <QImage>
#include <QPainter>

namespace Graph {

// Whether a polyline with this pen can be written directly into the painter's image: a 32-bit
// image, no transformation or anti-aliasing, a solid, opaque pen one pixel wide.
bool CanRasterDirect(const QPainter& painter, const QPen& pen);

// Draws the polyline (end points included) into the image, clipped to `clip`.
void RasterPolyline(QImage& image, const QPoint* points, int count, QRgb colour, const QRect& clip);

}  // namespace Graph
