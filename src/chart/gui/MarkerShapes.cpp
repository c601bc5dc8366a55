/*
 * Implements the marker base, the eleven marker shapes and the factory that maps a kind number to
 * its class. A marker takes its pen colour from its series, or black when it has none. `Refresh`,
 * or `EnsureRefreshed` with the painter's device, turns inch sizes into device pixels; `Plot`
 * calls it first, so sizes are known before any drawing. The simple kinds record a spacing
 * rectangle around each drawn point and skip later points that fall inside one. The wellbore kinds
 * record nothing, so they are drawn at every point.
 */
#include "chart/gui/MarkerShapes.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "chart/gui/Series.h"

namespace Graph {

namespace {

constexpr double kCos45 = 0.70710678;
constexpr double kSin60 = 0.8660254;

// Coordinates reach the device truncated, as integer device calls take them.
int T(double v) {
    // Truncation goes toward zero, so 10.9 becomes 10 and -2.5 becomes -2.
    return static_cast<int>(v);
}

// A rectangle given by its edges, right and bottom excluded.
QRect Edges(int left, int top, int right, int bottom) {
    // For example, Edges(0, 0, 10, 10) spans pixels 0 to 9, which is 10 wide.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// Himetric (0.01 mm) to device pixels, rounded.
int FromHimetric(int himetric, int dpi) {
    // At 96 dpi, 1800 gives 1800·96/2540 = 68.03, so 68 px, and 2200 gives 83.15, so 83 px.
    return static_cast<int>(std::lround(static_cast<double>(himetric) * dpi / 2540.0));
}

}  // namespace

// ---- CMarker ----

CMarker::CMarker(CSeries* series, int kind) : series_(series), kind_(kind) {
    // Only the pen is set here; the brush stays default-constructed until `Refresh`.
    UpdateColor();
}

QColor CMarker::Color() const {
    return series_ ? series_->ShownColor() : QColor(0, 0, 0);
}

void CMarker::UpdateColor() {
    pen_ = QPen(Color(), 1, Qt::SolidLine);
    pen_.setCosmetic(true);
}

void CMarker::Refresh(int dpiX, int dpiY, bool printer) {
    // At 96 dpi the half size is 0.05·96 = 4.8 px; on a 600 dpi printer it is 30 px.
    sizeY_ = SizeInches() * dpiY;
    sizeX_ = SizeInches() * dpiX;
    spacingX_ = FromHimetric(kSpacingHimetricX, dpiX);
    spacingY_ = FromHimetric(kSpacingHimetricY, dpiY);
    // Old rectangles were measured with the previous spacing, so they are dropped.
    drawnRects_.clear();
    // The brush is rebuilt only here, so a colour change reaches fills at the next refresh.
    brush_ = QBrush(Color());
    printer_ = printer;
    dpiY_ = dpiY;
    needsRefresh_ = false;
}

void CMarker::EnsureRefreshed(QPainter& painter) {
    if (!needsRefresh_) return;
    const QPaintDevice* d = painter.device();
    // A painter without a device falls back to a 96 dpi screen.
    if (d)
        Refresh(d->logicalDpiX(), d->logicalDpiY(), d->devType() == QInternal::Printer);
    else
        Refresh(96, 96, false);
}

void CMarker::Plot(QPainter& painter, int x, int y) {
    EnsureRefreshed(painter);
    // Every earlier rectangle is scanned in turn; a point inside any of them draws nothing.
    for (const QRect& r : drawnRects_)
        if (r.contains(x, y)) return;
    // Saving and restoring keeps the pen, brush and antialiasing changes from leaking to the
    // caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(pen_);
    if (!IsWellbore()) painter.setBrush(brush_);
    Draw(painter, x, y);
    painter.restore();
    if (!IsWellbore())
        drawnRects_.push_back(Edges(x - spacingX_, y - spacingY_, x + spacingX_, y + spacingY_));
}

// ---- simple kinds ----

void CRectangleMarker::Draw(QPainter& p, int x, int y) {
    // This fills with the brush and draws no outline; x = 100 gives edges 95 to 104, so the
    // rectangle is 9 px wide.
    p.fillRect(Edges(T(x - sizeX_), T(y - sizeY_), T(x + sizeX_), T(y + sizeY_)), brush_);
}

void CCrossMarker::Draw(QPainter& p, int x, int y) {
    p.drawLine(T(x - sizeX_), T(y - sizeY_), T(x + sizeX_), T(y + sizeY_));
    p.drawLine(T(x - sizeX_), T(y + sizeY_), T(x + sizeX_), T(y - sizeY_));
}

void CCircleMarker::Draw(QPainter& p, int x, int y) {
    // Both radii use `sizeY_`, so the circle stays round when the X and Y resolutions differ.
    p.drawEllipse(Edges(T(x - sizeY_), T(y - sizeY_), T(x + sizeY_), T(y + sizeY_)));
}

void CDiamondMarker::Draw(QPainter& p, int x, int y) {
    const QPoint pts[] = {
        {T(x - sizeX_), y}, {x, T(y + sizeY_)}, {T(x + sizeX_), y}, {x, T(y - sizeY_)}, {T(x - sizeX_), y}};
    // The fifth point repeats the first to close the outline.
    p.drawPolyline(pts, 5);
}

void CStarMarker::Draw(QPainter& p, int x, int y) {
    const QPoint pts[] = {{x, T(y - sizeY_)},
                          {T(x - sizeX_), T(y + sizeY_)},
                          {T(x + sizeX_), T(y + sizeY_)},
                          {x, T(y - sizeY_)}};
    // This draws a triangle with its apex above the point and closes on the apex.
    p.drawPolyline(pts, 4);
}

// ---- wellbore kinds ----

void CWellboreMarker::Refresh(int dpiX, int dpiY, bool printer) {
    // Spacing, drawn rectangles and brush are not touched, because wellbore kinds neither space
    // nor fill through `Plot`.
    sizeY_ = SizeInches() * dpiY;
    sizeX_ = SizeInches() * dpiX;
    printer_ = printer;
    dpiY_ = dpiY;
    needsRefresh_ = false;
}

void CWellboreMarker::Draw(QPainter& p, int x, int y) {
    // `Draw` may be called directly, not only from `Plot`, so the sizes are ensured here too.
    EnsureRefreshed(p);
    DrawInColor(Color(), p, x, y);
}

void CNippleMarker::DrawInColor(const QColor&, QPainter& p, int x, int y) {
    // At 96 dpi, f = T(3.6) = 3, so the symbol spans from y − 9 to y + 9.
    const int f = T(sizeY_);
    const double k = kCos45 * f;
    const QPoint a[] = {{T(x - k), T(y - k)}, {T(x + k), T(y + k)}, {x, y + 2 * f}};
    p.drawPolyline(a, 3);
    const QPoint b[] = {{T(x - k), T(y - k)}, {x, y - 2 * f}, {x, y - 3 * f}};
    p.drawPolyline(b, 3);
    p.drawLine(x, y + 2 * f, x, y + 3 * f);
}

void CCollarMarker::DrawInColor(const QColor&, QPainter& p, int x, int y) {
    const int e = T(sizeY_);
    const double h = kSin60 * e;
    const QPoint a[] = {{x - e, y}, {x + e, y}, {T(x + 1.5 * e), T(y - h)}};
    p.drawPolyline(a, 3);
    p.drawLine(x + e, y, T(x + 1.5 * e), T(y + h));
    p.drawLine(x - e, y, T(x - 1.5 * e), T(y - h));
    p.drawLine(x - e, y, T(x - 1.5 * e), T(y + h));
}

void CValveMarker::DrawInColor(const QColor& c, QPainter& p, int x, int y) {
    const int d = T(sizeY_);
    p.save();
    // A printer keeps the brush it was given (the page is often printed in one colour).
    if (!printer_) p.setBrush(c);
    p.drawEllipse(Edges(x - d, y - d, x + d, y + d));
    // At 96 dpi, inner = T(0.216) = 0 and the dot is skipped; at 600 dpi sizeY_ is 22.5, so inner
    // is 1.
    const int inner = T(0.06 * sizeY_);
    p.setBrush(kInnerColor);
    if (inner > 0) p.drawEllipse(Edges(x - inner, y - inner, x + inner, y + inner));
    // On a printer the width is 0.02 in, at least 1 px, which is 12 px at 600 dpi; on screen it is
    // 2 px.
    QPen line(kInnerColor, printer_ ? std::max(1.0, 0.02 * dpiY_) : 2.0, Qt::SolidLine);
    p.setPen(line);
    p.drawLine(T(x - 1.5 * d), T(y + 1.5 * d), T(x + 1.5 * d), T(y - 1.5 * d));
    p.restore();
}

void COtherMarker::DrawInColor(const QColor&, QPainter& p, int x, int y) {
    const int e = T(sizeY_);
    // This uses the pen and whatever brush the painter already holds.
    p.drawRect(Edges(x - e, y - e, x + e, y + e));
}

void CSlidingSideDoorMarker::DrawInColor(const QColor&, QPainter& p, int x, int y) {
    p.drawLine(x, y, T(x + sizeX_), y);
    p.drawLine(x, T(y - sizeY_), x, T(y + sizeY_));
    const int q = T(0.25 * sizeX_);
    const double k = kCos45 * q;
    // At 96 dpi, q = T(0.9) = 0, so only the cross lines are drawn.
    if (q == 0) return;
    p.drawLine(x, y, T(x + k), T(y + k));
    p.drawLine(x, y, T(x + k), T(y - k));
}

void CVenturiMarker::DrawInColor(const QColor& c, QPainter& p, int x, int y) {
    // At 96 dpi, T(0.54) = 0 gives r = 0; at 600 dpi, T(3.375) = 3 gives r = 6.
    const int r = 2 * T(0.15 * sizeX_);
    const double cx = x + 0.5 * sizeX_;
    const double cy = y + 0.5 * sizeY_;
    const double y2 = cy + 0.125 * sizeY_;
    // Each part: a circle (empty at screen sizes) joined to a one-pixel strip, framed one pixel
    // wide in the colour, inside its own clip.
    auto part = [&](const QRect& clip, const QRect& circle, const QRect& strip) {
        p.save();
        // Intersecting keeps any clip already set, so a part never draws outside it.
        p.setClipRect(clip, p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        p.fillRect(strip, c);
        if (r > 0) {
            QPen pen(c, 1);
            pen.setCosmetic(true);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle);
        }
        p.restore();
    };
    // Upper part: it is clipped to the whole box, with the strip along the top edge.
    part(Edges(x, y, T(x + sizeX_), T(y + sizeY_)), Edges(T(cx - r), T(cy + 1 - 2 * r), T(cx + r), T(cy + 1)),
         Edges(x, y, T(x + sizeX_ + 1), y + 1));
    // Lower part: it is clipped from y2 down to the bottom, with the strip along the bottom edge.
    part(Edges(x, T(y2), T(x + sizeX_), T(y + sizeY_ + 1)), Edges(T(cx - r), T(y2), T(cx + r), T(y2 + 2 * r)),
         Edges(x, T(y + sizeY_), T(x + sizeX_ + 1), T(y + sizeY_ + 1)));
}

// ---- factory ----

std::unique_ptr<CMarker> CreateMarker(int kind, CSeries* series) {
    // `kMarkerNone` and any unknown number return null, so callers must check the result.
    switch (kind) {
        case kMarkerRectangle:
            return std::make_unique<CRectangleMarker>(series);
        case kMarkerCross:
            return std::make_unique<CCrossMarker>(series);
        case kMarkerCircle:
            return std::make_unique<CCircleMarker>(series);
        case kMarkerDiamond:
            return std::make_unique<CDiamondMarker>(series);
        case kMarkerStar:
            return std::make_unique<CStarMarker>(series);
        case kMarkerNipple:
            return std::make_unique<CNippleMarker>(series);
        case kMarkerCollar:
            return std::make_unique<CCollarMarker>(series);
        case kMarkerValve:
            return std::make_unique<CValveMarker>(series);
        case kMarkerOther:
            return std::make_unique<COtherMarker>(series);
        case kMarkerSlidingSideDoor:
            return std::make_unique<CSlidingSideDoorMarker>(series);
        case kMarkerVenturi:
            return std::make_unique<CVenturiMarker>(series);
        default:
            return nullptr;
    }
}

}  // namespace Graph
