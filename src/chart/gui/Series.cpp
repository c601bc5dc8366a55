/*
 * CSeries holds one variable's display settings and derives its pen from them. SetPen passes the
 * stored colour through the chart's colour scheme and caches the result's RGB value and whether it
 * can take the direct one-pixel path. Setters push changes to overlay series of the same name, to
 * listeners, or to a track redraw. CNonConnectedSeries keeps its points in a mutex-guarded buffer
 * that printing copies share; it grows that buffer in 1024-point steps up to 8192, then drops the
 * oldest points, and it tracks how far the drawing reaches. COverlaySeries is a CSeries with
 * notification turned off.
 */
#include "chart/gui/Series.h"

#include <QPainter>
#include <algorithm>

#include "chart/Axis.h"
#include "chart/gui/Graph.h"
#include "chart/gui/MarkerShapes.h"
#include "chart/gui/Raster.h"

namespace Graph {

CSeries::CSeries(CGraph* graph) : graph_(graph) {
    // Builds the pen from the default fields so that pen, penRgb and penDirect are valid before
    // any setter runs.
    RebuildPen();
}

CSeries::~CSeries() = default;

void CSeries::CopySettingsTo(CSeries& c) const {
    c.color = color;
    c.name = name;
    c.unit = unit;
    c.precision = precision;
    c.visible = visible;
    c.overlayColor = overlayColor;
    c.overlayWidth = overlayWidth;
    c.penStyle = penStyle;
    c.digitalVisible = digitalVisible;
    c.canBeZeroed = canBeZeroed;
    c.canBeZeroedWithPressure = canBeZeroedWithPressure;
    c.xOffset = xOffset;
    c.valueOffset = valueOffset;
    c.width = width;
    c.notify = notify;
    // The copy's chart decides how the stored colour is drawn (a printing copy: as stored).
    QPen stored = pen;
    // `pen` may already carry this chart's recoloured shade, so the stored colour is put back
    // before the copy's SetPen applies its own chart's scheme.
    stored.setColor(color);
    c.SetPen(stored);
    if (marker) c.marker.reset(marker->Clone(&c));
}

std::unique_ptr<CSeries> CSeries::Clone(CGraph* graph) const {
    auto copy = std::make_unique<CSeries>(graph);
    CopySettingsTo(*copy);
    return copy;
}

QPen CSeries::CreatePen(int dpiY, bool printer) const {
    // A non-solid style always gets a width of 1, whatever `width` holds.
    if (penStyle != Qt::SolidLine) return QPen(color, 1, penStyle);
    // On a printer the width scales with resolution: for example, dpiY 600 and width 2 give 12
    // pixels.
    const double w = printer ? dpiY * 0.01 * width : width;
    QPen p(color, std::max(1.0, w), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // One-pixel pens draw as cosmetic lines, the fast path.
    if (w <= 1) p.setWidth(0);
    return p;
}

QColor CSeries::ShownColor() const {
    return graph_ ? graph_->Colors().Curve(color) : color;
}

void CSeries::SetPen(const QPen& p) {
    pen = p;
    // Every pen is made from the stored colour; a dark chart draws it readable.
    if (graph_) pen.setColor(graph_->Colors().Curve(p.color()));
    penRgb = pen.color().rgb();
    penDirect = IsDirectPen(pen);
}

void CSeries::RefreshFor(int dpiX, int dpiY, bool printer) {
    SetPen(CreatePen(dpiY, printer));
    // The dash and gap phases restart so that the new pen begins its pattern from the start.
    dashDone = 0;
    gapDone = 0;
    if (marker) marker->Refresh(dpiX, dpiY, printer);
}

void CSeries::RebuildPen() {
    QPen p(color, penStyle != Qt::SolidLine ? 1 : width, penStyle, Qt::RoundCap, Qt::RoundJoin);
    // Unlike CreatePen, there is no printer scaling here: the width is taken as screen pixels.
    if (p.width() <= 1) p.setWidth(0);
    SetPen(p);
    dashDone = 0;
    gapDone = 0;
}

void CSeries::TellListeners() {
    if (graph_) graph_->TellListeners(*this);
}

void CSeries::SetColor(const QColor& c) {
    color = c;
    if (marker) marker->UpdateColor();
    // Listeners are told before RebuildPen, so at that moment `pen` still carries the old colour.
    if (notify) TellListeners();
    RebuildPen();
}

void CSeries::SetOverlayColor(const QColor& c) {
    overlayColor = c;
    if (!graph_) return;
    // Each overlay with the same name is recoloured. Overlays have notify off, so this tells no
    // listeners.
    for (const auto& o : graph_->Overlays())
        if (o->name == name) o->SetColor(c);
}

void CSeries::SetOverlayWidth(int w) {
    overlayWidth = w;
    if (!graph_) return;
    for (const auto& o : graph_->Overlays()) {
        if (o->name != name) continue;
        o->width = w;
        o->RebuildPen();
    }
}

void CSeries::SetVisible(bool v) {
    if (visible == v) return;
    visible = v;
    // The new value is stored in every case; only the listener call and the track redraw are
    // skipped.
    if (notify || !graph_ || graph_->LayoutDirty()) return;
    TellListeners();
    graph_->TrackChanged(track);
}

void CSeries::SetMarker(std::unique_ptr<CMarker> m) {
    marker = std::move(m);
    // Sized for the chart's device now: the cached image does not carry the screen's resolution.
    if (marker && graph_) {
        const Resolution r = graph_->DeviceResolution();
        marker->Refresh(r.dpiX, r.dpiY, graph_->PrintMode());
    }
}

void CSeries::SetMarker(int kind) {
    // A marker of the same kind is kept as it is, without being resized.
    if (marker && marker->Kind() == kind) return;
    SetMarker(CreateMarker(kind, this));
}

void CSeries::SetName(const std::string& n) {
    name = n;
    if (graph_) graph_->TrackChanged(track);
}

std::string CSeries::LegendName() const {
    // For example, "Pressure" and "bar" give "Pressure bar"; an empty unit leaves a trailing
    // space.
    if (graph_ && graph_->ShowUnitsInNames()) return name + " " + unit;
    return name;
}

// ---- CNonConnectedSeries ----

CNonConnectedSeries::CNonConnectedSeries(CGraph* graph, CAxis* vertical)
    : CSeries(graph), buffer_(std::make_shared<Buffer>()), vertical_(vertical) {
    // The base constructor built the pen from the base defaults, so it is rebuilt here for blue
    // and width 2.
    color = QColor(0, 0, 255);
    width = 2;
    RebuildPen();
}

std::unique_ptr<CSeries> CNonConnectedSeries::Clone(CGraph* graph) const {
    auto copy = std::make_unique<CNonConnectedSeries>(graph, graph ? graph->VerticalAxis() : nullptr);
    CopySettingsTo(*copy);
    // Only the buffer is shared. The indices are copied under its lock so that they match the
    // points at that moment.
    copy->buffer_ = buffer_;
    std::lock_guard lock(buffer_->lock);
    copy->first_ = first_;
    copy->drawingEnd_ = drawingEnd_;
    return copy;
}

QPen CNonConnectedSeries::CreatePen(int dpiY, bool printer) const {
    if (!printer || penStyle != Qt::SolidLine) return CSeries::CreatePen(dpiY, printer);
    // A printed solid point pen ignores `width`: for example, dpiY 600 gives 18 pixels.
    return QPen(color, std::max(1.0, dpiY * 0.03), Qt::SolidLine);
}

bool CNonConnectedSeries::InsideRange(double x) const {
    // Without a vertical axis nothing is in range, so Append never advances drawingEnd_.
    if (!vertical_) return false;
    const double v = x + xOffset;
    return v >= vertical_->min && v <= vertical_->max;
}

void CNonConnectedSeries::Append(double x, double value) {
    std::lock_guard lock(buffer_->lock);
    Buffer& b = *buffer_;
    // Growth trace: at 1024 points the capacity becomes (1024/1024+1)*1024 = 2048, and so on up to
    // 8192. After that, a full buffer drops its oldest 1024 points and shifts the indices down by
    // 1024, clamped at 0.
    if (b.points.size() >= b.capacity) {
        if (b.capacity < kMaxCapacity) {
            b.capacity = (b.points.size() / kInitialCapacity + 1) * kInitialCapacity;
        } else {
            b.points.erase(b.points.begin(), b.points.begin() + kInitialCapacity);
            first_ = first_ > kInitialCapacity ? first_ - kInitialCapacity : 0;
            lastDrawn_ = lastDrawn_ > kInitialCapacity ? lastDrawn_ - kInitialCapacity : 0;
            drawingEnd_ = drawingEnd_ > kInitialCapacity ? drawingEnd_ - kInitialCapacity : 0;
        }
        b.points.reserve(b.capacity);
    }
    b.points.push_back({x, value});
    // A point outside the vertical range is stored but does not move the drawing end.
    if (InsideRange(x)) drawingEnd_ = b.points.size();
}

void CNonConnectedSeries::Draw(QPainter& painter, std::size_t from) {
    std::lock_guard lock(buffer_->lock);
    // Returns before save(), so no restore() is owed. The buffer lock is held for the whole draw.
    if (!track || !vertical_) return;
    const CAxis& axis = *track->axis;
    painter.save();
    const Rect& d = axis.rect;
    painter.setClipRect(QRect(d.left, d.top, d.Width(), d.Height()));
    painter.setPen(pen);
    painter.setBrush(color);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (marker) marker->EnsureRefreshed(painter);
    const auto& pts = buffer_->points;
    // The min guards against a drawing end past the points. A `from` at or past the end draws
    // nothing.
    const std::size_t end = std::min(drawingEnd_, pts.size());
    for (std::size_t i = from; i < end; ++i) {
        if (!InsideRange(pts[i].x)) continue;
        const int px = axis.ValueToPixel(pts[i].value + valueOffset);
        const int py = vertical_->ValueToPixel(pts[i].x + xOffset);
        // Without a marker a point has no shape; it is still counted as drawn.
        if (marker) marker->Draw(painter, px, py);
        // Records the last index in range even when no marker draws it.
        lastDrawn_ = i;
    }
    painter.restore();
}

void CNonConnectedSeries::RecomputeDrawingEnd() {
    std::lock_guard lock(buffer_->lock);
    const auto& pts = buffer_->points;
    std::size_t i = pts.size();
    while (i > 0 && !InsideRange(pts[i - 1].x)) --i;
    drawingEnd_ = i;
}

void CNonConnectedSeries::Reset() {
    std::lock_guard lock(buffer_->lock);
    buffer_->points.clear();
    // Frees the memory of a grown buffer before reserving the initial size again.
    buffer_->points.shrink_to_fit();
    buffer_->capacity = kInitialCapacity;
    buffer_->points.reserve(kInitialCapacity);
    first_ = lastDrawn_ = drawingEnd_ = 0;
}

std::size_t CNonConnectedSeries::Count() const {
    std::lock_guard lock(buffer_->lock);
    return buffer_->points.size();
}
std::size_t CNonConnectedSeries::Capacity() const {
    std::lock_guard lock(buffer_->lock);
    return buffer_->capacity;
}
std::size_t CNonConnectedSeries::DrawingEnd() const {
    std::lock_guard lock(buffer_->lock);
    return drawingEnd_;
}
std::size_t CNonConnectedSeries::LastDrawn() const {
    std::lock_guard lock(buffer_->lock);
    return lastDrawn_;
}
std::vector<CNonConnectedSeries::Point> CNonConnectedSeries::Points() const {
    std::lock_guard lock(buffer_->lock);
    return buffer_->points;
}

// ---- COverlaySeries ----

COverlaySeries::COverlaySeries(CGraph* graph) : CSeries(graph) {
    // With notify off, overlay setters never tell the listeners.
    notify = false;
}

std::unique_ptr<CSeries> COverlaySeries::Clone(CGraph* graph) const {
    auto copy = std::make_unique<COverlaySeries>(graph);
    CopySettingsTo(*copy);
    return copy;
}

}  // namespace Graph
