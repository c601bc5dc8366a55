/*
 * Implements the chart control: building, series and track bookkeeping, modes and ranges, record
 * reads, comments, listeners and repaint requests. The owning vectors series_, overlays_ and
 * nonConnected_ hold the series, while tracks keep raw pointers into them. Bunch A holds the
 * ordinary series and bunch B the overlays, and each bunch is drawn by its own plotter. Changes to
 * series, axes and bunches take the timed graph lock. Any thread asks for a paint through
 * RequestRepaint, which keeps the strongest pending request in an atomic and posts at most one
 * update to the GUI thread.
 */
#include "chart/gui/Graph.h"

#include <cmath>

#include <QFontDatabase>
#include <QMenu>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

namespace Graph {

// ownStop_ is declared before stop_, so the chart's own manual-reset event already exists when
// stop_ takes its address.
CGraph::CGraph(QWidget* parent, bool printMode, platform::Event* stop)
    : QWidget(parent),
      printMode_(printMode),
      ownStop_(stop ? nullptr : std::make_unique<platform::Event>(platform::Event::ResetMode::Manual)),
      stop_(stop ? stop : ownStop_.get()) {
    setWindowTitle("Plotting Graph");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::ArrowCursor);
    CreateFonts();
    // A printing chart keeps white paper and the stored colours whatever the palette is.
    colors_ = ChartColors::For(palette(), printMode_);
    // A printing chart gets no context menu and no buttons.
    if (!printMode_) {
        CreateMenu();
        CreateButtons();
    }
}

CGraph::~CGraph() {
    // Series are detached from the bunches while the bunches still exist. The plotters, which were
    // built on references to the bunches, are destroyed before them.
    RemoveAll();
    plotterA_.reset();
    plotterB_.reset();
    bunchA_.reset();
    bunchB_.reset();
}

bool CGraph::OnGuiThread() const {
    return QThread::currentThread() == thread();
}

bool CGraph::LockFor(int ms) {
    return lock_.try_lock_for(std::chrono::milliseconds(ms));
}

// ---- building ----

CAxis* CGraph::CreateVerticalAxis() {
    vertical_ = std::make_unique<CAxis>(this, kVerticalAxis);
    vertical_->rect = layout_.verticalAxis;
    layoutDirty_ = true;
    return vertical_.get();
}

// Returns false when building either bunch throws; no plotter is made and no sender is set in that
// case.
bool CGraph::CreateBunches() {
    try {
        bunchA_ = std::make_unique<CSeriesBunch>(*stop_);
        bunchB_ = std::make_unique<CSeriesBunch>(*stop_);
    } catch (const std::exception&) {
        return false;
    }
    // Bunch B keeps raw times and always plots column 0; bunch A's x column is set by SetTimeMode.
    bunchB_->SetRawTimes(true);
    bunchB_->SetXColumn(0);
    plotterA_ = std::make_unique<CBunchPlotter>(*this, *bunchA_, false);
    plotterB_ = std::make_unique<CBunchPlotter>(*this, *bunchB_, true);
    // Deferred messages (Clear Chart while a plotter draws) reach the GUI thread by a posted call,
    // never a blocking one: the sending thread may hold the graph lock.
    const QPointer<CGraph> self(this);
    // The weak pointer is checked on the sending side and again on the GUI thread, so a message
    // for a chart destroyed in the meantime is dropped.
    auto sender = [self](const ScheduleItem& item) {
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, item] {
                if (self) self->HandleScheduled(item);
            },
            Qt::QueuedConnection);
    };
    bunchA_->Gate().SetSender(sender);
    bunchB_->Gate().SetSender(sender);
    return true;
}

void CGraph::HandleScheduled(const ScheduleItem& item) {
    // Only a clear addressed to this chart clears it, but every scheduled message is still
    // re-emitted for the view.
    if (item.target == this && item.message == GraphIds::kClearChart) ClearChart();
    emit scheduledMessage(item.message, item.wParam, item.lParam);
}

void CGraph::RequestClearChart() {
    // Without bunches there is no gate to defer through, so the chart is cleared at once.
    if (!bunchA_) {
        ClearChart();
        return;
    }
    const ScheduleItem item{this, static_cast<unsigned>(GraphIds::kClearChart), 0, 0};
    // On the window's thread with no painter inside, the chart is cleared before this returns: a
    // source started right after must not have its first records wiped by a clear still posted.
    const CBunchGate& gate = bunchA_->Gate();
    if (OnGuiThread() && gate.Idle() && gate.Readers() == 0 && gate.ScheduledCount() == 0) {
        HandleScheduled(item);
        return;
    }
    // In every other case the item goes to bunch A's gate, which delivers it through the queued
    // sender set in CreateBunches.
    bunchA_->Gate().ScheduleOrSend(item);
}

CTrack* CGraph::AddTrack(double min, double max) {
    // Refused at kMaxTracks; a new track's index is its position in tracks_.
    if (tracks_.size() >= kMaxTracks) return nullptr;
    tracks_.push_back(std::make_unique<CTrack>(this, static_cast<int>(tracks_.size()), min, max));
    layoutDirty_ = true;
    return tracks_.back().get();
}

CTrack* CGraph::AddTrack(const CAxis& axis) {
    if (tracks_.size() >= kMaxTracks) return nullptr;
    tracks_.push_back(std::make_unique<CTrack>(this, static_cast<int>(tracks_.size()), axis));
    layoutDirty_ = true;
    return tracks_.back().get();
}

CTrack* CGraph::Track(int i) const {
    return i >= 0 && i < TrackCount() ? tracks_[static_cast<std::size_t>(i)].get() : nullptr;
}

CSeries* CGraph::SeriesAt(int i) const {
    return i >= 0 && i < SeriesCount() ? series_[static_cast<std::size_t>(i)].get() : nullptr;
}

void CGraph::AssignToTrack(CSeries* s, int fallbackTrack) {
    if (tracks_.empty()) return;
    // A track that lists the series' name wins over the fallback. An out-of-range fallback,
    // including -1, means the last track: with three tracks and fallback 5, the series goes to
    // track 2 unless some track lists its name.
    CTrack* target = fallbackTrack >= 0 && fallbackTrack < static_cast<int>(tracks_.size())
                         ? tracks_[static_cast<std::size_t>(fallbackTrack)].get()
                         : tracks_.back().get();
    for (const auto& t : tracks_) {
        if (t->ListsVariable(s->name)) {
            target = t.get();
            break;
        }
    }
    s->track = target;
    // Each series goes into exactly one of its track's three lists, and non-connected is checked
    // before overlay.
    if (s->IsNonConnected())
        target->nonConnected.push_back(s);
    else if (s->IsOverlay())
        target->overlays.push_back(s);
    else
        target->series.push_back(s);
}

bool CGraph::AddSeries(std::unique_ptr<CSeries> s) {
    // The series is refused without bunch A, at 32 series, or when the bunch rejects it; the
    // unique_ptr then destroys it when this returns.
    if (!s || !bunchA_ || series_.size() >= kMaxSeries) return false;
    std::unique_lock lock(lock_);
    // The series joins the bunch first, so a series the bunch refuses is never placed in a track.
    if (!bunchA_->AddSeries(s.get())) return false;
    AssignToTrack(s.get());
    series_.push_back(std::move(s));
    layoutDirty_ = true;
    return true;
}

bool CGraph::AddNonConnectedSeries(std::unique_ptr<CNonConnectedSeries> s) {
    if (!s || nonConnected_.size() >= kMaxNonConnected) return false;
    std::unique_lock lock(lock_);
    // Every non-connected series is renamed, so a track that lists that name receives it.
    s->name = "Wellbore";
    s->SetVerticalAxis(vertical_.get());
    AssignToTrack(s.get());
    // The wellbore track becomes the track of the non-connected series added last.
    wellboreTrack_ = s->track ? s->track->index : -1;
    nonConnected_.push_back(std::move(s));
    return true;
}

bool CGraph::AddOverlaySeries(std::unique_ptr<COverlaySeries> s, int fallbackTrack) {
    if (!s || !bunchB_ || overlays_.size() >= kMaxSeries) return false;
    std::unique_lock lock(lock_);
    if (!bunchB_->AddSeries(s.get())) return false;
    AssignToTrack(s.get(), fallbackTrack);
    overlays_.push_back(std::move(s));
    return true;
}

void CGraph::RemoveSeries(CSeries* s) {
    if (!s) return;
    std::unique_lock lock(lock_);
    // The pointer is erased from all three lists of its track, whichever list held it.
    if (CTrack* t = s->track) {
        for (auto* list : {&t->series, &t->overlays, &t->nonConnected})
            list->erase(std::remove(list->begin(), list->end(), s), list->end());
    }
    for (auto* list : {&series_, &overlays_, &nonConnected_}) {
        const auto it = std::find_if(list->begin(), list->end(), [&](const auto& p) { return p.get() == s; });
        if (it == list->end()) continue;
        // A series is detached from a bunch only when ColumnOf gives it a column above 0 there.
        if (bunchA_ && bunchA_->ColumnOf(s) > 0) bunchA_->RemoveSeries(s);
        if (bunchB_ && bunchB_->ColumnOf(s) > 0) bunchB_->RemoveSeries(s);
        list->erase(it);
        break;
    }
    paintRequest_ = static_cast<int>(PaintRequest::Full);
    lock.unlock();
    RequestRepaint(PaintRequest::Full);
}

void CGraph::ClearChart() {
    std::unique_lock lock(lock_);
    // Only the non-connected series are reset here; the bunched series are emptied through their
    // bunches.
    for (const auto& s : nonConnected_) static_cast<CNonConnectedSeries*>(s.get())->Reset();
    if (bunchA_) bunchA_->Clear();
    if (bunchB_) bunchB_->Clear();
    if (plotterA_) plotterA_->Reset();
    if (plotterB_) plotterB_->Reset();
    // -1 means no strip under the position marker is saved, so the next marker restores nothing
    // over the cleared image.
    markerSavedY_ = -1;
    lock.unlock();
    RequestRepaint(PaintRequest::Full);
}

void CGraph::RemoveAll() {
    std::unique_lock lock(lock_);
    // The track lists are emptied before the owning vectors, so no track is left pointing at a
    // destroyed series.
    for (const auto& t : tracks_) {
        t->series.clear();
        t->overlays.clear();
        t->nonConnected.clear();
    }
    // Series leave their bunches before their owners are cleared below.
    for (const auto& s : series_)
        if (bunchA_) bunchA_->RemoveSeries(s.get());
    for (const auto& s : overlays_)
        if (bunchB_) bunchB_->RemoveSeries(s.get());
    series_.clear();
    overlays_.clear();
    nonConnected_.clear();
    wellboreTrack_ = -1;
    if (bunchA_) bunchA_->Clear();
    if (bunchB_) bunchB_->Clear();
    if (plotterA_) plotterA_->Reset();
    if (plotterB_) plotterB_->Reset();
}

// ---- modes and ranges ----

void CGraph::SetTimeMode(bool mode, double min, double max) {
    // The mode change is judged before the lock is taken, and it also governs the visibility step
    // after the lock is released.
    const bool changed = mode != timeMode_;
    {
        std::unique_lock lock(lock_);
        if (changed) {
            timeMode_ = mode;
            // Bunch A's x column is 0 in time mode and 1 in depth mode.
            if (bunchA_) bunchA_->SetXColumn(mode ? 0 : 1);
            layoutDirty_ = true;
        }
        // Only a new range resets the home range and redraws the axis; the same range leaves the
        // axis as it is.
        if (vertical_ && (vertical_->min != min || vertical_->max != max)) {
            vertical_->SetRange(min, max);
            vertical_->homeMin = min;
            vertical_->homeMax = max;
            vertical_->needsRedraw = true;
            AxisChanged(*vertical_);
        }
        if (plotterA_) plotterA_->RecomputeStart();
    }
    // In depth mode the first series' column is the axis itself: it is hidden, and shown again
    // as it was when time mode returns. Outside the lock: the listeners may call back.
    if (changed && !series_.empty()) {
        CSeries& first = *series_.front();
        // Visibility is saved only on entering depth mode, so returning to time mode restores what
        // the series had before.
        if (!mode) firstSeriesVisible_ = first.visible;
        const bool notify = first.notify;
        first.notify = false;
        // notify is off around this call and then put back as it was, so listeners hear nothing of
        // the hide or the show.
        first.SetVisible(mode ? firstSeriesVisible_ : false);
        first.notify = notify;
    }
    RequestRepaint(PaintRequest::Full);
}

void CGraph::SetVerticalRange(double min, double max) {
    if (!vertical_) return;
    {
        std::unique_lock lock(lock_);
        vertical_->SetVerticalRange(min, max);
    }
    // The plotters recompute their start after the lock is released.
    if (plotterA_) plotterA_->RecomputeStart();
    if (plotterB_) plotterB_->RecomputeStart();
}

void CGraph::SetDrawingEnabled(bool enabled) {
    drawingEnabled_ = enabled;
    // Turning drawing off paints nothing; turning it on forces a full repaint.
    if (enabled) RequestRepaint(PaintRequest::Full);
}

void CGraph::SetShowUnitsInNames(bool show) {
    showUnitsInNames_ = show;
    // Every track is marked dirty, since each track's curve names are drawn differently.
    for (const auto& t : tracks_) t->dirty = true;
    RequestRepaint(PaintRequest::Full);
}

void CGraph::SetOverlayShown(bool shown) {
    overlayShown_ = shown;
    // The overlay plotter is reset so the overlays are drawn again from their start.
    if (plotterB_) plotterB_->Reset();
    RequestRepaint(PaintRequest::Full);
}

bool CGraph::SetAverageWindow(int window) {
    if (!bunchA_) return false;
    // The bunch's answer is returned either way; the plotter resets and the chart repaints only
    // while averaged values are plotted.
    const bool ok = bunchA_->SetAverageWindow(window);
    if (plotAveraged_) {
        if (plotterA_) plotterA_->Reset();
        RequestRepaint(PaintRequest::Full);
    }
    return ok;
}

bool CGraph::Following() const {
    return vertical_ && vertical_->autoRange;
}

void CGraph::SetFollowing(bool follow) {
    if (!vertical_) return;
    vertical_->autoRange = follow;
    SetFollowIcon();
}

// ---- records ----

std::int64_t CGraph::AppendRecord(const Data& record) {
    // Returns -1 when there is no bunch A.
    return bunchA_ ? bunchA_->AppendRecord(record) : -1;
}

std::size_t CGraph::AppendRecords(const Data* records, std::size_t count, std::int64_t& firstIndex) {
    // firstIndex is set first, so it is -1 whenever nothing could be appended.
    firstIndex = -1;
    return bunchA_ ? bunchA_->AppendRecords(records, count, firstIndex) : 0;
}

std::optional<Data> CGraph::RecordAt(std::size_t index) const {
    if (!bunchA_) return std::nullopt;
    // The record is read as a reader of bunch A's gate; nothing is returned when the gate does not
    // let the reader in.
    CReaderScope reader(bunchA_->Gate());
    if (!reader.Inside()) return std::nullopt;
    const Data* d = bunchA_->RecordAt(index, readAveraged_);
    if (!d) return std::nullopt;
    // The record is copied into the optional, so the caller keeps it after the reader scope ends.
    return *d;
}

std::optional<std::pair<Data, std::size_t>> CGraph::FindRecordAtTime(std::int64_t time) const {
    if (!bunchA_) return std::nullopt;
    CReaderScope reader(bunchA_->Gate());
    if (!reader.Inside()) return std::nullopt;
    const auto i = bunchA_->FindRecordAtTime(time);
    if (!i) return std::nullopt;
    const Data* d = bunchA_->RecordAt(*i, readAveraged_);
    if (!d) return std::nullopt;
    return std::make_pair(*d, *i);
}

// ---- comments ----

void CGraph::AddComment(int track, const DataComment& comment) {
    // comments_ has its own lock, so the comment is stored before the graph lock is taken.
    comments_.Add(track, comment);
    {
        // Comments arrive on the acquisition thread; the axis belongs to whoever holds the lock.
        std::lock_guard lock(lock_);
        if (vertical_) vertical_->needsRedraw = true;
    }
    // For an out-of-range track, the comment stays stored but no track is repainted.
    if (CTrack* t = Track(track)) TrackChanged(t);
}

void CGraph::SetTrackRange(int track, double min, double max) {
    CTrack* t = Track(track);
    // !(min < max) rejects empty and reversed ranges, as well as NaN bounds.
    if (!t || !(min < max)) return;
    {
        std::lock_guard lock(lock_);
        t->axis->SetRange(min, max);
        t->axis->homeMin = min;
        t->axis->homeMax = max;
        t->axis->needsRedraw = true;
    }
    // The track is marked and repainted after the lock is released.
    TrackChanged(t);
}

void CGraph::ClearComments() {
    comments_.Clear();
    for (const auto& t : tracks_) t->dirty = true;
    RequestRepaint(PaintRequest::Full);
}

std::vector<DataComment> CGraph::GetAllComments() const {
    return comments_.All();
}

std::vector<DataComment> CGraph::CommentsOf(int track) const {
    return comments_.Of(track);
}

int CGraph::FindCommentAt(int x, int y, DataComment* out) {
    // clickedTrack_ and clickedTime_ are read after HitTest has run.
    if (!HitTest(x, y) || clickedTrack_ < 0 || !vertical_) return -1;
    // The tolerance is the pixel width of a sample sentence, turned into axis units: 100 px on an
    // axis of 0..1000 that is 500 px tall gives d = 200 on each side.
    const int w = fontMetrics().horizontalAdvance("This is a comment");
    // Using at least 1 avoids a division by zero for an axis of zero height.
    const int height = std::max(1, vertical_->rect.Height());
    const double d = w * (vertical_->max - vertical_->min) / height;
    const auto found = comments_.FindNear(clickedTrack_, clickedTime_ - d, clickedTime_ + d, timeMode_);
    if (!found) return -1;
    if (out) *out = found->second;
    return found->first;
}

void CGraph::ReplaceComment(int track, int index, const DataComment& comment) {
    if (!comments_.Replace(track, index, comment)) return;
    // The key is the comment's time in time mode and its depth otherwise; the chart repaints only
    // when the key is in the visible range.
    const double key = timeMode_ ? static_cast<double>(comment.time) : comment.depth;
    if (vertical_ && key >= vertical_->min && key <= vertical_->max) RequestRepaint(PaintRequest::Full);
}

// ---- listeners ----

void CGraph::AddListener(CLegendListener* l) {
    // Null listeners and listeners already added are ignored.
    if (l && std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) listeners_.push_back(l);
}

void CGraph::RemoveListener(CLegendListener* l) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

void CGraph::TellListeners(CSeries& s) {
    // Listeners are called in the order they were added, on the caller's thread.
    for (CLegendListener* l : listeners_) l->SeriesChanged(s);
}

void CGraph::TrackChanged(CTrack* t) {
    if (!t) return;
    t->dirty = true;
    // While drawing is off, the track stays dirty and nothing is posted.
    if (drawingEnabled_) RequestRepaint(PaintRequest::DirtyTracks);
}

// ---- invalidation ----

void CGraph::AxisChanged(CAxis& axis) {
    // Nothing happens until plotter A exists, while the layout is pending, or when overlays are
    // shown but there is no plotter B.
    if (!plotterA_ || layoutDirty_ || (overlayShown_ && !plotterB_)) return;
    if (!drawingEnabled_) {
        // With drawing off, the axis is marked and a full paint is recorded, but nothing is
        // posted.
        axis.redrawPending = true;
        paintRequest_ = static_cast<int>(PaintRequest::Full);
        return;
    }
    // The vertical axis moves every track, so the whole chart is repainted.
    if (&axis == vertical_.get()) {
        for (const auto& s : nonConnected_)
            if (s->visible) static_cast<CNonConnectedSeries*>(s.get())->RecomputeDrawingEnd();
        RequestRepaint(PaintRequest::Full);
        return;
    }
    // A track's own axis needs only that track redrawn.
    for (const auto& t : tracks_) {
        if (t->axis.get() == &axis) {
            t->dirty = true;
            RequestRepaint(PaintRequest::DirtyTracks);
            return;
        }
    }
    RequestRepaint(PaintRequest::Full);
}

void CGraph::RequestRepaint(PaintRequest request) {
    // A full repaint wins over a dirty-track one, which wins over a copy.
    int current = paintRequest_.load();
    const int wanted = static_cast<int>(request);
    // Full (1) ranks 3, DirtyTracks (2) ranks 2, Cursor (3) ranks 1 and Copy (0) ranks 0, so a
    // pending Full is never lowered to DirtyTracks.
    auto rank = [](int r) { return r == 1 ? 3 : r == 2 ? 2 : r == 3 ? 1 : 0; };
    // When another thread changed the value in between, compare_exchange_weak reloads current and
    // the ranks are compared again.
    while (rank(wanted) > rank(current) && !paintRequest_.compare_exchange_weak(current, wanted)) {
    }
    // A printing chart records the request but never posts an update.
    if (printMode_) return;
    // When an update is already posted, this call has only raised the pending kind.
    if (updatePosted_.exchange(true)) return;
    const QPointer<CGraph> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            // At most one repaint a frame: a replay asks for one with every batch of records,
            // and back-to-back paints would keep the writer waiting at every pixel row.
            constexpr qint64 kFrameMs = 16;
            // A chart that has never painted counts as having painted a full frame ago, so it asks
            // at once.
            const qint64 since = self->lastPaint_.isValid() ? self->lastPaint_.elapsed() : kFrameMs;
            auto ask = [self] {
                if (!self) return;
                // The flag is cleared just before update(), so requests from then on post a new
                // update.
                self->updatePosted_ = false;
                self->update();
            };
            // If the last paint was 10 ms ago, the timer waits the remaining 6 ms.
            if (since < kFrameMs)
                QTimer::singleShot(static_cast<int>(kFrameMs - since), Qt::PreciseTimer, self.data(), ask);
            else
                ask();
        },
        Qt::QueuedConnection);
}

}  // namespace Graph
