// CAdvancedGraphWnd: looking through the job with the wheel, a drag, a double click and the keys.
// The arithmetic is the main chart's CChartNavigation, with time across instead of down.
#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "advgraph/gui/AdvancedGraphWnd.h"
#include "chart/BunchGate.h"
#include "chart/Navigation.h"
#include "chart/SeriesBunch.h"
#include "chart/gui/Graph.h"

using advgraph::TimeRange;

namespace {

// One notch of the wheel, as on the main chart.
constexpr double kNotchZoom = 1.25;

// The job as the main chart's data set holds it, by time (the window always plots against time).
Graph::JobExtent TimeExtent(Graph::CSeriesBunch* bunch) {
    // Gathers the job's time span under the data set's reader gate. When the gate cannot be
    // entered or the set holds no records, count stays 0, which FitWholeJob takes as nothing to
    // fit.
    Graph::JobExtent job;
    if (!bunch) return job;
    Graph::CReaderScope reader(bunch->Gate());
    if (!reader.Inside() || bunch->Count() == 0) return job;
    job.count = bunch->Count();
    job.first = bunch->Minimum(0);
    job.last = bunch->Maximum(0);
    // Ends that are not finite, or a last time before the first, also leave count at 0, so every
    // caller sees such a job as empty.
    if (!std::isfinite(job.first) || !std::isfinite(job.last) || job.last < job.first) job.count = 0;
    return job;
}

}  // namespace

void CAdvancedGraphWnd::BuildNavigationBar() {
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 2, 0, 2);
    auto* fit = new QPushButton(tr("Fit Whole Job"), this);
    fit->setToolTip(tr("Show the whole job (Ctrl+0, or double-click a strip)"));
    connect(fit, &QPushButton::clicked, this, [this] { FitWholeJob(); });
    auto* live = new QPushButton(tr("Follow Live"), this);
    live->setToolTip(tr("Return to the newest record and follow it (End)"));
    connect(live, &QPushButton::clicked, this, [this] { FollowLive(); });
    liveMarker_ = new QLabel(tr("Not following live: End returns"), this);
    liveMarker_->setObjectName(QStringLiteral("liveMarker"));
    liveMarker_->setStyleSheet(QStringLiteral(
        "QLabel { background: #ffc04d; color: black; border: 1px solid #8a5a00; padding: 0 4px; }"));
    bar->addWidget(fit);
    bar->addWidget(live);
    bar->addWidget(liveMarker_);
    bar->addStretch(1);
    // The window's layout must already be a QVBoxLayout when this runs, because the cast does not
    // check it; the bar goes below whatever that layout already holds.
    static_cast<QVBoxLayout*>(layout())->addLayout(bar);
    // Keys of the window itself: the main window's commands do not reach a window of its own.
    auto* fitKey = new QAction(this);
    fitKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    connect(fitKey, &QAction::triggered, this, [this] { FitWholeJob(); });
    auto* liveKey = new QAction(this);
    liveKey->setShortcut(QKeySequence(Qt::Key_End));
    connect(liveKey, &QAction::triggered, this, [this] { FollowLive(); });
    addAction(fitKey);
    addAction(liveKey);
    // The marker starts out matching the current following state instead of waiting for the first
    // navigation.
    UpdateLiveMarker();
}

void CAdvancedGraphWnd::UpdateLiveMarker() {
    if (liveMarker_) liveMarker_->setVisible(!FollowingLive());
}

// Every navigation ends here. Following keeps only the span, so the range goes on ending at the
// newest record; otherwise the exact range is fixed in look_. The marker and the strips are
// refreshed either way.
void CAdvancedGraphWnd::ShowNavigated(double from, double to, bool following) {
    if (following) {
        // Following goes on, with the span the wheel gave: the range ends at the newest record.
        looking_ = false;
        settings_.autoScale = true;
        liveSpan_ = to - from;
    } else {
        looking_ = true;
        look_ = {from, to};
    }
    UpdateLiveMarker();
    Refresh();
}

bool CAdvancedGraphWnd::ZoomAt(double time, double factor) {
    const TimeRange r = CurrentRange();
    // The span set in the settings: with autoScale on and zoomMinutes 10, that is 600 s, not the
    // span shown now.
    const double setSpan = settings_.autoScale ? settings_.zoomMinutes * 60.0 : r.to - r.from;
    const Graph::JobExtent job = TimeExtent(chart_.BunchA());
    // While following, the zoom pivots on r.to, so the right end stays on the newest record
    // whatever time the wheel pointed at. It reports false when the limits leave the range
    // unchanged.
    if (FollowingLive()) {
        // The range ends at the newest record while following: the zoom is about it, and
        // following goes on.
        const Graph::ZoomLimits limits = Graph::LimitsFor(job, setSpan, true);
        const Graph::Range z =
            Graph::ZoomedAbout({r.from, r.to}, r.to, factor, limits.leastSpan, limits.mostSpan);
        if (z == (Graph::Range{r.from, r.to})) return false;
        ShowNavigated(z.min, z.max, true);
        return true;
    }
    Graph::CChartNavigation nav({r.from, r.to}, false, job, setSpan, true);
    if (!nav.ZoomAt(time, factor)) return false;
    ShowNavigated(nav.Shown().min, nav.Shown().max, false);
    return true;
}

bool CAdvancedGraphWnd::PanByPixels(int dx) {
    if (strips_.empty()) return false;
    const double width = strips_.front().chart->plotArea().width();
    if (!(width > 0)) return false;
    const TimeRange r = CurrentRange();
    Graph::CChartNavigation nav({r.from, r.to}, FollowingLive(), TimeExtent(chart_.BunchA()), r.to - r.from,
                                true);
    // Pixels become time at the plot's scale, and the sign is reversed. With a 600 s span over 300
    // px, dragging 30 px to the right pans by -60 s, toward earlier records.
    if (!nav.PanBy(-dx * (r.to - r.from) / width)) return false;
    // Any pan ends following and fixes the range.
    ShowNavigated(nav.Shown().min, nav.Shown().max, false);
    return true;
}

bool CAdvancedGraphWnd::FitWholeJob() {
    const Graph::JobExtent job = TimeExtent(chart_.BunchA());
    // An empty or unreadable job leaves the view as it is.
    if (job.count == 0) return false;
    const TimeRange r = CurrentRange();
    Graph::CChartNavigation nav({r.from, r.to}, FollowingLive(), job, r.to - r.from, true);
    nav.Fit();
    ShowNavigated(nav.Shown().min, nav.Shown().max, false);
    return true;
}

void CAdvancedGraphWnd::FollowLive() {
    const TimeRange r = CurrentRange();
    // The span looked at is kept; a fixed range in the settings gives way to following.
    ShowNavigated(r.from, r.to, true);
}

// Turns a position in a strip's viewport into a time on the shared range. It fails when the
// viewport belongs to no strip.
bool CAdvancedGraphWnd::TimeAtPoint(QObject* viewport, QPointF at, double* time, double* plotWidth) const {
    // The strips' views watched are the only chart views of the window; the viewport's parent.
    auto* widget = qobject_cast<QWidget*>(viewport);
    auto* view = widget ? qobject_cast<QChartView*>(widget->parentWidget()) : nullptr;
    for (const Strip& s : strips_) {
        if (!view || view->chart() != s.chart) continue;
        const QRectF plot = s.chart->mapRectToScene(s.chart->plotArea());
        // A strip with no plot width ends the search at once rather than trying the other strips.
        if (!(plot.width() > 0)) return false;
        const QPointF scene = view->mapToScene(at.toPoint());
        const TimeRange r = CurrentRange();
        // The position is clamped to the plot. With the plot's left edge at 50 and a width of 400,
        // a scene x of 250 gives f = 0.5, the middle of the range, and an x left of the plot gives
        // f = 0, the range's start.
        const double f = std::clamp((scene.x() - plot.left()) / plot.width(), 0.0, 1.0);
        *time = r.from + f * (r.to - r.from);
        *plotWidth = plot.width();
        return true;
    }
    return false;
}

bool CAdvancedGraphWnd::eventFilter(QObject* watched, QEvent* event) {
    double time = 0, width = 0;
    switch (event->type()) {
        case QEvent::Wheel: {
            auto* e = static_cast<QWheelEvent*>(event);
            const int delta = e->angleDelta().y();
            if (delta == 0 || !TimeAtPoint(watched, e->position(), &time, &width)) break;
            // A notch is 120 units of angle delta, so one notch gives a factor of 1.25^-1 = 0.8
            // and one notch the other way gives 1.25.
            ZoomAt(time, std::pow(kNotchZoom, -delta / 120.0));
            return true;
        }
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) break;
            dragViewport_ = watched;
            dragPress_ = e->position();
            dragLastX_ = e->position().x();
            // A press only records where a drag may start. Panning waits until the pointer has
            // moved the platform's drag distance, so a click or double click does not shift the
            // view.
            dragging_ = false;
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (dragViewport_ != watched || !(e->buttons() & Qt::LeftButton)) break;
            if (!dragging_ &&
                (e->position() - dragPress_).manhattanLength() >= QApplication::startDragDistance())
                dragging_ = true;
            // Only whole pixels are panned, and dragLastX_ moves by exactly that amount, so
            // fractions of a pixel carry over into the next move.
            const int dx = static_cast<int>(std::lround(e->position().x() - dragLastX_));
            if (dragging_ && dx != 0) {
                PanByPixels(dx);
                dragLastX_ += dx;
            }
            return true;
        }
        case QEvent::MouseButtonRelease:
            // A release ends the drag only in the viewport where it started.
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton || dragViewport_ != watched)
                break;
            dragViewport_ = nullptr;
            dragging_ = false;
            return true;
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
            FitWholeJob();
            return true;
        default:
            break;
    }
    // Events not handled above go on to the base class.
    return QWidget::eventFilter(watched, event);
}
