// CGraph: looking through the job with the wheel, a drag and the keys, Fit and Follow Live. The
// arithmetic is CChartNavigation's (chart/Navigation.h); here gestures become its calls and its
// result becomes the vertical axis' range.
#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "chart/gui/Graph.h"

namespace Graph {

namespace {

// One notch of the wheel shows a fifth less (or a quarter more) of the job.
constexpr double kNotchZoom = 1.25;
// A value axis zooms within a thousandth and a thousand times its own range.
constexpr double kTrackZoomLimit = 1000.0;

// The value at a pixel along [start, start + length) of range r, the pixel kept on the axis.
double ValueAtPixel(Range r, int start, int length, int pixel) {
    if (length <= 0) return r.min;
    const double at = std::clamp(static_cast<double>(pixel - start) / length, 0.0, 1.0);
    return r.min + (r.max - r.min) * at;
}

}  // namespace

JobExtent CGraph::JobExtentNow() const {
    JobExtent job;
    if (!bunchA_) return job;
    CReaderScope reader(bunchA_->Gate());
    if (!reader.Inside()) return job;
    job.count = bunchA_->Count();
    if (job.count == 0) return job;
    const int column = timeMode_ ? 0 : 1;
    job.first = bunchA_->Minimum(column);
    job.last = bunchA_->Maximum(column);
    if (!std::isfinite(job.first) || !std::isfinite(job.last) || job.last < job.first) job.count = 0;
    return job;
}

void CGraph::ShowVerticalRange(double min, double max, bool following) {
    {
        std::unique_lock lock(lock_);
        if (vertical_->min != min || vertical_->max != max) {
            // The home range stays: the ticks keep their places in time as the view moves.
            vertical_->SetRange(min, max);
            vertical_->needsRedraw = true;
            AxisChanged(*vertical_);
        }
    }
    SetFollowing(following);
    if (plotterA_) plotterA_->RecomputeStart();
    if (plotterB_) plotterB_->RecomputeStart();
    RequestRepaint(PaintRequest::Full);
}

bool CGraph::ZoomTimeAt(int y, double factor) {
    if (!vertical_) return false;
    const Rect& r = vertical_->rect;
    const double anchor = ValueAtPixel(vertical_->GetRange(), r.top, r.Height(), y);
    CChartNavigation nav(vertical_->GetRange(), Following(), JobExtentNow(),
                         vertical_->homeMax - vertical_->homeMin, timeMode_);
    if (!nav.ZoomAt(anchor, factor)) return false;
    ShowVerticalRange(nav.Shown().min, nav.Shown().max, nav.Following());
    return true;
}

bool CGraph::PanByPixels(int dy) {
    if (!vertical_ || vertical_->rect.Height() <= 0) return false;
    const double delta =
        -static_cast<double>(dy) * (vertical_->max - vertical_->min) / vertical_->rect.Height();
    CChartNavigation nav(vertical_->GetRange(), Following(), JobExtentNow(),
                         vertical_->homeMax - vertical_->homeMin, timeMode_);
    if (!nav.PanBy(delta)) return false;
    ShowVerticalRange(nav.Shown().min, nav.Shown().max, nav.Following());
    return true;
}

void CGraph::FollowLive() {
    if (!vertical_) return;
    CChartNavigation nav(vertical_->GetRange(), Following(), JobExtentNow(),
                         vertical_->homeMax - vertical_->homeMin, timeMode_);
    nav.FollowLive(vertical_->TickCount(), vertical_->ruler != nullptr);
    ShowVerticalRange(nav.Shown().min, nav.Shown().max, true);
}

bool CGraph::FitToData() {
    if (!vertical_ || !bunchA_) return false;
    CChartNavigation nav(vertical_->GetRange(), Following(), JobExtentNow(),
                         vertical_->homeMax - vertical_->homeMin, timeMode_);
    nav.Fit();
    if (nav.Following()) return false;  // nothing stored
    {
        std::unique_lock lock(lock_);
        // Fitted is the chart's new home: the ticks start at the first record.
        vertical_->homeMin = nav.Shown().min;
        vertical_->homeMax = nav.Shown().max;
        for (const auto& [track, widened] : zoomedTracks_) {
            if (CTrack* t = Track(track)) {
                t->axis->SetRange(t->axis->homeMin, t->axis->homeMax);
                t->axis->autoRange = widened;
                t->axis->needsRedraw = true;
                t->dirty = true;
            }
        }
        zoomedTracks_.clear();
        vertical_->needsRedraw = true;
    }
    ShowVerticalRange(nav.Shown().min, nav.Shown().max, false);
    return true;
}

bool CGraph::TrackAutoRange(int track) const {
    const auto it = zoomedTracks_.find(track);
    if (it != zoomedTracks_.end()) return it->second;
    const CTrack* t = Track(track);
    return t && t->axis->autoRange;
}

bool CGraph::ZoomTrackAt(int track, int x, double factor) {
    CTrack* t = Track(track);
    if (!t) return false;
    {
        std::unique_lock lock(lock_);
        CAxis& axis = *t->axis;
        const double home = axis.homeMax - axis.homeMin;
        if (!(home > 0)) return false;
        const double anchor = ValueAtPixel(axis.GetRange(), axis.rect.left, axis.rect.Width(), x);
        const Range r =
            ZoomedAbout(axis.GetRange(), anchor, factor, home / kTrackZoomLimit, home * kTrackZoomLimit);
        if (r == axis.GetRange()) return false;
        // Widening would undo a closer look at once: it rests until Fit brings the range back.
        zoomedTracks_.emplace(track, axis.autoRange);
        axis.autoRange = false;
        axis.SetRange(r.min, r.max);
        axis.needsRedraw = true;
        t->dirty = true;
    }
    RequestRepaint(PaintRequest::Full);
    return true;
}

void CGraph::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0 || !vertical_) {
        QWidget::wheelEvent(event);
        return;
    }
    event->accept();
    // Forward (away from the user) looks closer.
    const double factor = std::pow(kNotchZoom, -delta / 120.0);
    const QPoint p = event->position().toPoint();
    if (event->modifiers() & Qt::ControlModifier) {
        for (int i = 0; i < std::min(layout_.tracks, TrackCount()); ++i)
            if (layout_.column[static_cast<std::size_t>(i)].Contains(p.x(), p.y()))
                ZoomTrackAt(i, p.x(), factor);
        return;
    }
    ZoomTimeAt(p.y(), factor);
}

void CGraph::PlaceLiveMarker() {
    if (!liveMarker_) return;
    liveMarker_->adjustSize();
    const int side = buttons_[0] ? buttons_[0]->height() : liveMarker_->height();
    const int x = std::max(2, static_cast<int>(layout_.plot.left));
    liveMarker_->setGeometry(x, std::max(0, height() - side - 1), liveMarker_->width(), side);
}

}  // namespace Graph
