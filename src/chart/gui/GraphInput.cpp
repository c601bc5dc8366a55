// CGraph: the context menu, the scroll and zoom buttons, mouse and keyboard.
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

#include "chart/gui/AxisEditDlg.h"
#include "chart/gui/ButtonImages.h"
#include "chart/gui/Graph.h"

namespace Graph {

namespace {

// Index in the menu's action list of the "Curve Settings" submenu. The four commands take 0 to 3,
// the separator added on the first ShowContextMenu takes 4, and the submenu takes 5.
constexpr int kCurveMenuPosition = 5;
// Pixels between neighbouring buttons, also counted four times in the width of the button row.
constexpr int kButtonGap = 5;

}  // namespace

// Only the fixed commands are built here, and each one forwards its GraphIds value through
// commandForwarded. ShowContextMenu appends the curve submenu each time the menu opens.
void CGraph::CreateMenu() {
    menu_ = new QMenu(this);
    const std::pair<const char*, int> items[] = {{"Clear Chart", GraphIds::kClearChart},
                                                 {"Refresh", GraphIds::kRefresh},
                                                 {"Chart Options...", GraphIds::kChartOptions},
                                                 {"Comments...", GraphIds::kComments}};
    for (const auto& [text, id] : items) {
        QAction* a = menu_->addAction(text);
        // The lambda captures a plain int copy, so each action keeps its own command after the
        // loop ends.
        const int command = id;
        connect(a, &QAction::triggered, this, [this, command] { emit commandForwarded(command); });
    }
}

// Button i sends kButtonUp + i, so the ids from kButtonUp on must follow the order of texts and
// images: Up, Down, ZoomIn, ZoomOut, Follow.
void CGraph::CreateButtons() {
    const char* texts[] = {"U", "D", "+", "-", "A"};
    const ButtonImage images[] = {ButtonImage::Up, ButtonImage::Down, ButtonImage::ZoomIn,
                                  ButtonImage::ZoomOut, ButtonImage::FollowOn};
    for (int i = 0; i < 5; ++i) {
        auto* b = new QToolButton(this);
        b->setText(texts[i]);
        b->setToolTip(texts[i]);
        b->setIcon(MakeButtonImage(images[i], 15));
        // The buttons never take keyboard focus, so keys such as Escape keep reaching the graph's
        // keyPressEvent.
        b->setFocusPolicy(Qt::NoFocus);
        const int id = GraphIds::kButtonUp + i;
        connect(b, &QToolButton::clicked, this, [this, id] { OnButton(id); });
        // PlaceButtons and PlaceLiveMarker test buttons_[0] for null, so they are harmless before
        // this loop has run.
        buttons_[static_cast<std::size_t>(i)] = b;
    }
    liveMarker_ = new QLabel(tr("Not following live: End returns"), this);
    liveMarker_->setObjectName(QStringLiteral("liveMarker"));
    // Amber on any theme: it must catch the eye of someone who expects the newest records.
    liveMarker_->setStyleSheet(QStringLiteral(
        "QLabel { background: #ffc04d; color: black; border: 1px solid #8a5a00; padding: 0 4px; }"));
    liveMarker_->setToolTip(
        tr("New records are recorded but not shown while you look back in time. "
           "Press End, or View > Follow Live, to return to the newest record."));
    // The amber marker shows only while the view is not following the newest records.
    liveMarker_->setVisible(!Following());
    PlaceButtons();
}

// Any index outside 0 to 4 gives nullptr.
QToolButton* CGraph::Button(int i) const {
    return i >= 0 && i < 5 ? buttons_[static_cast<std::size_t>(i)] : nullptr;
}

// The row is centred along the bottom edge. With side 15, total is 5*15 + 4*5 = 95; a 400 by 300
// widget gives x = 152 and y = 284.
void CGraph::PlaceButtons() {
    // Resize and layout can call this before CreateButtons has made the buttons.
    if (!buttons_[0]) return;
    // Whatever the scale, a button is never under 12 pixels.
    const int side = std::max(12, Scaled(15, ScalePercent(DeviceResolution().dpiX)));
    const int total = 5 * side + 4 * kButtonGap;
    // When the widget is narrower than the row, x goes negative and the row is cut on both sides.
    int x = (width() - total) / 2;
    const int y = std::max(0, height() - side - 1);
    for (QToolButton* b : buttons_) {
        b->setGeometry(x, y, side, side);
        b->setIconSize(QSize(side - 4, side - 4));
        x += side + kButtonGap;
    }
    // The marker takes its height from button 0, so it is placed after the buttons.
    PlaceLiveMarker();
}

// Button 4 is the follow button, and its image matches the current following state.
void CGraph::SetFollowIcon() {
    if (QToolButton* b = buttons_[4])
        b->setIcon(MakeButtonImage(Following() ? ButtonImage::FollowOn : ButtonImage::FollowOff, 15));
    if (liveMarker_) {
        liveMarker_->setVisible(!Following());
        PlaceLiveMarker();
    }
}

// Scroll and zoom change the vertical axis under the graph lock, then the plotters recompute their
// start and a full repaint follows. The follow button only toggles following and returns early.
void CGraph::OnButton(int id) {
    if (!vertical_) return;
    switch (id) {
        case GraphIds::kButtonUp:
        case GraphIds::kButtonDown: {
            // The lock lives in the case block and is released at the break, before RecomputeStart
            // runs.
            std::unique_lock lock(lock_);
            // Up scrolls by -1 step and Down by +1.
            vertical_->Scroll(id == GraphIds::kButtonUp ? -1 : +1);
            break;
        }
        case GraphIds::kButtonZoomIn:
        case GraphIds::kButtonZoomOut: {
            std::unique_lock lock(lock_);
            if (id == GraphIds::kButtonZoomIn)
                vertical_->ZoomIn();
            else
                vertical_->ZoomOut();
            break;
        }
        case GraphIds::kButtonFollow:
            SetFollowing(!Following());
            return;
        default:
            return;
    }
    // The axis range has moved, so each plotter works out again where its drawing starts.
    if (plotterA_) plotterA_->RecomputeStart();
    if (plotterB_) plotterB_->RecomputeStart();
    RequestRepaint(PaintRequest::Full);
}

// On a hit, the click point, time and track are stored for later commands. A miss leaves the
// earlier values as they were.
bool CGraph::HitTest(int x, int y) {
    if (!vertical_) return false;
    const auto hit = PlotHitTest(layout_, *vertical_, x, y);
    if (!hit) return false;
    lastClick_ = QPoint(x, y);
    clickedTime_ = hit->time;
    clickedTrack_ = hit->track;
    return true;
}

void CGraph::ShowContextMenu(const QPoint& pos) {
    if (!menu_) return;
    lastClick_ = pos;
    // The result is ignored; the call only refreshes clickedTime_ and clickedTrack_ when the click
    // is on the plot.
    HitTest(pos.x(), pos.y());
    // The "Curve Settings" submenu is rebuilt each time from the current series.
    const QList<QAction*> actions = menu_->actions();
    // More than five actions means a submenu from an earlier opening sits at index 5. Otherwise
    // this is the first opening and the separator is still missing.
    if (actions.size() > kCurveMenuPosition) {
        QAction* old = actions[kCurveMenuPosition];
        menu_->removeAction(old);
        // The old submenu and its action are freed by deleteLater once control returns to the
        // event loop.
        if (QMenu* sub = old->menu()) sub->deleteLater();
        old->deleteLater();
    } else {
        menu_->addSeparator();
    }
    auto* curves = new QMenu("Curve Settings", menu_);
    for (int i = 0; i < SeriesCount(); ++i) {
        CSeries* s = SeriesAt(i);
        // Non-connected series are left out, but i still counts them, so the data and the signal
        // carry the index into the whole series list.
        if (s->IsNonConnected()) continue;
        QAction* a = curves->addAction(QString::fromStdString(s->LegendName()));
        a->setData(GraphIds::kFirstCurve + i);
        connect(a, &QAction::triggered, this, [this, i] {
            // The series count may have shrunk between building the menu and the click, so the
            // index is checked again.
            if (i < SeriesCount()) emit curveSettingsRequested(i);
        });
    }
    menu_->addMenu(curves);
    menu_->popup(mapToGlobal(pos));
}

// Ctrl with the left button toggles cursor mode and does nothing else. A plain left press on the
// plot only arms a drag; panning starts in mouseMoveEvent.
void CGraph::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        SetCursorMode(!cursorMode_);
        return;
    }
    const QPoint p = event->position().toPoint();
    // PlotHitTest is used instead of HitTest, so a press leaves the stored clicked time and track
    // untouched.
    if (event->button() == Qt::LeftButton && vertical_ && PlotHitTest(layout_, *vertical_, p.x(), p.y())) {
        dragArmed_ = true;
        dragPress_ = p;
        dragLastY_ = p.y();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CGraph::mouseReleaseEvent(QMouseEvent* event) {
    // The menu comes with the context-menu event, which the window system sends on press (X11)
    // or on release (elsewhere); the release itself must not open it a second time.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && dragArmed_) {
        // The cursor was changed only once a drag actually began.
        if (dragging_) unsetCursor();
        dragArmed_ = dragging_ = false;
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CGraph::contextMenuEvent(QContextMenuEvent* event) {
    // Taken here, so it never reaches the main frame's own menu.
    event->accept();
    // A menu asked for from the keyboard opens at the widget's centre instead of at a pointer
    // position.
    const QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->pos() : rect().center();
    ShowContextMenu(at);
}

void CGraph::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() != Qt::LeftButton) return;
    // On the plot a double click is the comment's; outside it (the scales and titles under
    // the curves, the strip with the buttons) it shows the whole job.
    if (HitTest(p.x(), p.y()))
        emit commandForwarded(GraphIds::kComments);
    else
        FitToData();
}

void CGraph::mouseMoveEvent(QMouseEvent* event) {
    // The pointer position is kept for DrawCursor's read-out, which paints at mouseX_ and mouseY_.
    mouseX_ = static_cast<int>(event->position().x());
    mouseY_ = static_cast<int>(event->position().y());
    if (dragArmed_ && (event->buttons() & Qt::LeftButton)) {
        const QPoint p = event->position().toPoint();
        // Panning starts only after the pointer travels startDragDistance (Manhattan length) from
        // the press, so a plain click never pans.
        if (!dragging_ && (p - dragPress_).manhattanLength() >= QApplication::startDragDistance()) {
            dragging_ = true;
            setCursor(Qt::ClosedHandCursor);
        }
        if (dragging_) {
            // Each move pans by its own step. With a press at y 100, moves to 110 and then 115 pan
            // by 10 and then 5, provided 10 reaches the drag distance.
            PanByPixels(p.y() - dragLastY_);
            dragLastY_ = p.y();
        }
    }
    // In cursor mode each move repaints the crosshair and read-out.
    if (cursorMode_) RequestRepaint(PaintRequest::Cursor);
}

void CGraph::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // Leaving the widget ends cursor mode, so no read-out is left frozen.
    if (cursorMode_) SetCursorMode(false);
}

void CGraph::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && cursorMode_) {
        SetCursorMode(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- the vertical axis' dialog ----

void CGraph::EditVerticalAxis() {
    if (!vertical_) return;
    CAxisEditDlg dlg(vertical_->min, vertical_->max, vertical_->label, this);
    if (dlg.exec() != QDialog::Accepted) return;
    // A cancelled dialog changes nothing.
    ApplyVerticalAxisEdit(dlg.Start(), dlg.End(), dlg.Label());
}

// The plotters are reset before the locks are taken. The axis and label then change under the
// graph lock and, when a data set exists, its writer gate.
void CGraph::ApplyVerticalAxisEdit(double min, double max, const std::string& label) {
    if (!vertical_) return;
    if (plotterA_) plotterA_->Reset();
    if (plotterB_) plotterB_->Reset();
    {
        // The graph lock before the data set, as DrawNewRecords takes them; the other order
        // deadlocks against a record being drawn.
        std::unique_lock lock(lock_);
        std::unique_ptr<CWriterScope> writer;
        if (bunchA_) writer = std::make_unique<CWriterScope>(bunchA_->Gate());
        // The label may change, so the layout is redone on the next paint even when the range
        // stays the same.
        layoutDirty_ = true;
        // The home range is set too, so the edited range becomes the one the ticks keep.
        if (min != vertical_->min || max != vertical_->max) {
            vertical_->SetRange(min, max);
            vertical_->homeMin = min;
            vertical_->homeMax = max;
            vertical_->needsRedraw = true;
            AxisChanged(*vertical_);
        }
        vertical_->label = label;
        // Visible non-connected series recompute where their drawing ends against the new range.
        for (const auto& s : nonConnected_)
            if (s->visible) static_cast<CNonConnectedSeries*>(s.get())->RecomputeDrawingEnd();
        // The writer leaves after the graph lock: leaving may send the data set's deferred
        // messages (Clear Chart), whose handlers take the graph lock.
        lock.unlock();
    }
    // After the queued full request, repaint() paints at once instead of waiting for the event
    // loop.
    RequestRepaint(PaintRequest::Full);
    repaint();
}

}  // namespace Graph
