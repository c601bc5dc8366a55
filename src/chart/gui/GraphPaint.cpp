// CGraph: fonts, layout, painting, the cursor read-out, the position marker and images.
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "chart/Labels.h"
#include "chart/gui/Graph.h"

namespace Graph {

namespace {

// Font sizes are in points and are turned into pixels by MakeFont.
constexpr int kTitlePoints = 9;
constexpr int kCommentPoints = 7;
constexpr int kLabelPoints = 9;
// Print mode uses this fixed resolution, so rendered images do not depend on the screen.
constexpr int kPrintDpi = 150;
// Painting the curves again after a value axis widened itself during a full paint: a few rounds
// settle every axis; anything left is repainted on the next event.
constexpr int kWidenRounds = 8;

// Converts a Rect to a QRect built from its left, top, Width() and Height().
QRect ToQRect(const Rect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// The pixel size is points * dpi / 72 with integer division and at least 1. For example, 9 points
// at 96 dpi gives 12 px, and at 150 dpi gives 18 px (18.75 truncated).
QFont MakeFont(int points, int dpi, int weight, bool italic) {
    // Arial where installed; its metric-compatible substitute elsewhere.
    static const bool substituted = [] {
        QFont::insertSubstitution("Arial", "Liberation Sans");
        return true;
    }();
    (void)substituted;
    QFont f("Arial");
    f.setPixelSize(std::max(1, points * dpi / 72));
    // 700 is bold and 400 normal on Qt's weight scale.
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setItalic(italic);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

}  // namespace

void CGraph::CreateFonts() {
    // In print mode the fonts use kPrintDpi; on screen they use the widget's logical vertical dpi,
    // never below 1.
    const int dpi = printMode_ ? kPrintDpi : std::max(1, logicalDpiY());
    titleFont_ = MakeFont(kTitlePoints, dpi, 700, false);
    commentFont_ = MakeFont(kCommentPoints, dpi, 400, true);
    labelFont_ = MakeFont(kLabelPoints, dpi, 400, false);
}

// Label, and any value not matched above, falls through to the label font.
const QFont& CGraph::Font(FontRole role) const {
    switch (role) {
        case FontRole::Title:
            return titleFont_;
        case FontRole::Comment:
            return commentFont_;
        case FontRole::Label:
            break;
    }
    return labelFont_;
}

// The width comes from horizontalAdvance and the height from the font's line height. The explicit
// size means the string_view needs no terminator.
Size CGraph::TextExtent(FontRole role, std::string_view text) const {
    const QFontMetrics m(Font(role));
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return Size{m.horizontalAdvance(s), m.height()};
}

// The width is the axis part, the tracks, the gaps and the margins. If Scaled returns its input,
// three tracks give 40 + 1 + 570 + 20 + 20 + 2 = 653, and two tracks give 40 + 1 + 240 + 10 + 20 +
// 2 = 313.
int CGraph::LeastWidth() const {
    const Resolution r = DeviceResolution();
    const int percent = ScalePercent(r.dpiX);
    // With no tracks yet, the width is reserved for kMaxTracks of them.
    const int n = tracks_.empty() ? kMaxTracks : std::min(TrackCount(), kMaxTracks);
    const int track = Scaled(n == 2 ? 120 : 190, percent);
    const int needed =
        Scaled(40, percent) + 1 + n * track + Scaled(10, percent) * (n - 1) + 2 * Scaled(10, percent);
    // The client area lies one pixel inside the widget on each side.
    return needed + 2;
}

Resolution CGraph::DeviceResolution() const {
    if (printMode_) return Resolution{kPrintDpi, kPrintDpi};
    return Resolution{std::max(1, logicalDpiX()), std::max(1, logicalDpiY())};
}

// ---- layout ----

void CGraph::EnsureLayout() {
    // The layout runs again when flagged, or when the client rect no longer matches the widget's
    // size.
    std::unique_lock lock(lock_);
    if (layoutDirty_ || client_.right != width() - 1 || client_.bottom != height() - 1) RunLayout();
}

// Callers hold lock_. Rulers are measured first because their heights feed ComputeLayout.
void CGraph::RunLayout() {
    // The client rect lies one pixel inside the widget. Its right and bottom are what the size
    // checks compare.
    client_ = Rect{1, 1, width() - 1, height() - 1};
    const Resolution res = DeviceResolution();
    LayoutInput in;
    in.client = client_;
    in.resolution = res;
    in.trackCount = TrackCount();
    in.titleHeight = TitleHeight(*this);
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        CAxis& a = *tracks_[i]->axis;
        if (a.ruler) {
            a.ruler->MeasureFor(res, *this, false);
            in.rulerHeight[i] = a.ruler->height;
        }
    }
    if (vertical_ && vertical_->ruler) vertical_->ruler->MeasureFor(res, *this, timeMode_);
    layout_ = ComputeLayout(in);
    // Only tracks the layout made room for get a rect, and each of them is marked for redrawing.
    for (std::size_t i = 0; i < tracks_.size() && i < static_cast<std::size_t>(layout_.tracks); ++i) {
        tracks_[i]->axis->rect = layout_.data[i];
        tracks_[i]->dirty = true;
    }
    if (vertical_) vertical_->rect = layout_.verticalAxis;
    // The data set's x column is 0 in time mode and 1 otherwise.
    if (bunchA_) bunchA_->SetXColumn(timeMode_ ? 0 : 1);
    RebuildPens();
    // The saved marker background belongs to the old layout and must not be drawn back.
    markerSavedY_ = -1;
    layoutDirty_ = false;
    // A new layout always forces a full paint.
    paintRequest_ = static_cast<int>(PaintRequest::Full);
    PlaceButtons();
}

// Pens of all three series lists are refreshed for the current resolution and print mode.
void CGraph::RebuildPens() {
    const Resolution res = DeviceResolution();
    for (auto* list : {&series_, &overlays_, &nonConnected_})
        for (const auto& s : *list) s->RefreshFor(res.dpiX, res.dpiY, printMode_);
}

// ---- painting ----

void CGraph::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Only palette changes on screen matter; a print graph keeps its own colours.
    if (event->type() != QEvent::PaletteChange || printMode_) return;
    {
        std::unique_lock lock(lock_);
        const ChartColors now = ChartColors::For(palette(), printMode_);
        // Nothing visible changed, so nothing is redone.
        if (now.background == colors_.background && now.text == colors_.text &&
            now.readableCurves == colors_.readableCurves)
            return;
        colors_ = now;
        RebuildPens();
        for (auto* list : {&series_, &overlays_, &nonConnected_})
            for (const auto& s : *list)
                if (s->marker) s->marker->UpdateColor();
        // The saved strip under the marker holds the old colours, so it is dropped.
        markerBackground_ = QImage();
        markerSavedY_ = -1;
    }
    RequestRepaint(PaintRequest::Full);
}

void CGraph::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    std::unique_lock lock(lock_);
    // Dropping the cached image makes its size differ from the widget's, which forces a full
    // paint.
    cached_ = QImage();
    client_ = Rect{1, 1, width() - 1, height() - 1};
    layoutDirty_ = true;
    PlaceButtons();
}

// A paint decides between full, dirty-track and copy, waits for the graph lock, paints into
// cached_ and then shows cached_ with the cursor drawn on top.
void CGraph::paintEvent(QPaintEvent*) {
    const int request = paintRequest_.load();
    const bool wantsFull =
        request == static_cast<int>(PaintRequest::Full) || cached_.size() != size() || layoutDirty_;
    const bool wantsDirty = request == static_cast<int>(PaintRequest::DirtyTracks);
    // A painter waiting for the lock stops the incremental drawer at its next record.
    paintState_ = static_cast<int>(wantsFull || wantsDirty ? PaintState::Full : PaintState::Copy);
    // Full and dirty-track paints wait longer for the lock than a plain copy.
    if (!LockFor(wantsFull || wantsDirty ? 5000 : 1000)) {
        // Busy beyond the time-out: keep what the window shows and try again soon.
        paintState_ = static_cast<int>(PaintState::Idle);
        // The same request is queued again, so the missed paint is not lost.
        RequestRepaint(static_cast<PaintRequest>(request));
        return;
    }
    {
        // adopt_lock takes over the lock that LockFor acquired.
        std::unique_lock lock(lock_, std::adopt_lock);
        if (layoutDirty_ || client_.right != width() - 1 || client_.bottom != height() - 1) RunLayout();
        // The request is read again because a full request may have arrived while waiting for the
        // lock.
        if (wantsFull || paintRequest_.load() == static_cast<int>(PaintRequest::Full)) {
            PaintFull();
        } else if (wantsDirty) {
            PaintDirtyTracks();
        }
        paintState_ = static_cast<int>(PaintState::Idle);
        lastPaint_.restart();
        QPainter window(this);
        // The cursor is painted on the window only and never enters cached_.
        window.drawImage(0, 0, cached_);
        DrawCursor(window);
    }
    // Records that arrived while this paint held its place are drawn now through a queued call.
    if (drawPending_.exchange(false)) DrawAfterPaint();
}

// drawPending_ marks records as waiting. drawPosted_ lets only one queued call exist at a time,
// and QPointer skips the call if the widget is gone.
void CGraph::DrawAfterPaint() {
    drawPending_ = true;
    if (drawPosted_.exchange(true)) return;
    const QPointer<CGraph> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            self->drawPosted_ = false;
            // The flag is cleared before drawing, so records arriving during the draw post a new
            // call.
            if (self->drawPending_.exchange(false)) self->DrawNewRecords();
        },
        Qt::QueuedConnection);
}

void CGraph::PaintFull() {
    // The request is reset before painting, so a request made during the paint survives for the
    // next one.
    paintRequest_ = static_cast<int>(PaintRequest::Copy);
    paintState_ = static_cast<int>(PaintState::Idle);
    // The image is at least 1 by 1, so the painter always has a valid device.
    QImage image(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    for (int round = 0; round < kWidenRounds; ++round) {
        QPainter p(&image);
        DrawEverything(p);
        // A widened axis changes every pixel, so the whole picture is painted again, for at most
        // kWidenRounds rounds.
        if (plotterA_ && plotterA_->Widened()) continue;
        // Records past the range that arrived while a repaint was pending: following them now
        // rather than at the next record (which may never come when a stream has ended).
        if (plotterA_ && bunchA_ && Following() && plotterA_->Next() < bunchA_->Count() &&
            !plotterA_->ResetPending())
            plotterA_->DrawNew(p);
        break;
    }
    // markerSavedY_ is reset because the saved strip came from the replaced image.
    cached_ = image;
    markerSavedY_ = -1;
}

// Only dirty tracks' columns are cleared and redrawn; all curves are then drawn over them.
void CGraph::PaintDirtyTracks() {
    paintRequest_ = static_cast<int>(PaintRequest::Copy);
    QPainter p(&cached_);
    for (const auto& t : tracks_) {
        if (!t->dirty || t->index >= layout_.tracks) continue;
        p.fillRect(ToQRect(layout_.column[static_cast<std::size_t>(t->index)]), colors_.background);
        t->Draw(p);
    }
    // The state goes back to idle once the tracks are drawn, before the curves.
    paintState_ = static_cast<int>(PaintState::Idle);
    if (plotterA_) plotterA_->DrawAll(p);
    if (plotterB_ && overlayShown_) plotterB_->DrawAll(p);
    for (const auto& s : nonConnected_)
        if (s->visible) static_cast<CNonConnectedSeries*>(s.get())->Draw(p, 0);
}

void CGraph::DrawEverything(QPainter& p) {
    const QRect all(0, 0, width(), height());
    p.fillRect(all, colors_.background);
    // Etched edge: a dark line inside a light one.
    p.setPen(QColor(160, 160, 160));
    // The outer rect is one pixel smaller on the right and bottom, and a background-coloured rect
    // sits inside it.
    p.drawRect(all.adjusted(0, 0, -2, -2));
    p.setPen(colors_.background);
    p.drawRect(all.adjusted(1, 1, -1, -1));
    for (const auto& t : tracks_) t->Draw(p);
    DrawVerticalLabels(p);
    if (plotterA_) plotterA_->DrawAll(p);
    if (plotterB_ && overlayShown_) plotterB_->DrawAll(p);
    for (const auto& s : nonConnected_)
        if (s->visible) static_cast<CNonConnectedSeries*>(s.get())->Draw(p, 0);
}

void CGraph::DrawVerticalLabels(QPainter& p) {
    if (!vertical_) return;
    p.save();
    p.setClipRect(ToQRect(vertical_->rect));
    p.setFont(labelFont_);
    p.setPen(QColor(128, 128, 128));
    // The height of "5000" serves as the label height for the axis labels.
    const int h = TextExtent(FontRole::Label, "5000").height;
    for (const LabelBox& l : VerticalAxisLabels(*vertical_, timeMode_, h))
        p.drawText(ToQRect(l.box), Qt::AlignCenter, QString::fromStdString(l.text));
    p.restore();
    // The labels are current again, so the axis no longer asks for a redraw.
    vertical_->needsRedraw = false;
}

// Only draws into cached_. The old 20-pixel strip is put back first, then the strip at the new y
// is saved, and then the sprite is blended on top.
void CGraph::DrawPositionMarker(QPainter& p, int y) {
    if (!vertical_ || !vertical_->markerShown || p.device() != &cached_) return;
    const Rect& r = vertical_->rect;
    if (r.Width() <= 4) return;
    p.save();
    p.setClipRect(ToQRect(r));
    if (markerSavedY_ >= 0 && !markerBackground_.isNull())
        p.drawImage(r.left, markerSavedY_ - 10, markerBackground_);
    // The strip copied runs from y - 10 to y + 10 across the axis width.
    markerBackground_ = cached_.copy(r.left, y - 10, r.Width(), 20);
    if (markerSprite_.width() != r.Width()) {
        // Drawn once per axis width, anti-aliased, then blended at every new record.
        markerSprite_ = QImage(r.Width(), 20, QImage::Format_ARGB32_Premultiplied);
        markerSprite_.fill(Qt::transparent);
        QPainter sp(&markerSprite_);
        sp.setRenderHint(QPainter::Antialiasing, true);
        const QColor green(50, 255, 0, 100);
        sp.setPen(QPen(green, 3));
        sp.drawLine(QPointF(2, 10), QPointF(r.Width() - 2, 10));
        // With integer division, an axis 60 pixels wide puts the diamond's centre at 56 / 2 + 2 =
        // 30.
        const double cx = (r.Width() - 4) / 2 + 2;
        QPainterPath diamond;
        diamond.moveTo(cx, 2);
        diamond.lineTo(cx + 8, 10);
        diamond.lineTo(cx, 18);
        diamond.lineTo(cx - 8, 10);
        diamond.closeSubpath();
        sp.fillPath(diamond, green);
    }
    p.drawImage(r.left, y - 10, markerSprite_);
    p.restore();
    markerSavedY_ = y;
    vertical_->markerY = y;
}

// ---- records ----

void CGraph::DrawNewRecords() {
    if (!plotterA_ || !vertical_) return;
    // A paint waiting for the lock goes first: the new records are drawn right after it (or by
    // it, when it redraws everything), so the GUI thread never waits behind a stream of records.
    if (paintState_.load() != static_cast<int>(PaintState::Idle)) {
        DrawAfterPaint();
        return;
    }
    // The graph lock, without a limit but never past the process' stop.
    while (!lock_.try_lock_for(std::chrono::milliseconds(100))) {
        if (stop_->IsSet()) return;
        if (paintState_.load() != static_cast<int>(PaintState::Idle)) {
            DrawAfterPaint();
            return;
        }
    }
    DrawNewLocked();
}

// Returns false only when the lock is busy. Drawing, deferring, or having no plotter or axis all
// return true.
bool CGraph::TryDrawNewRecords() {
    if (!plotterA_ || !vertical_) return true;
    if (paintState_.load() != static_cast<int>(PaintState::Idle)) {
        DrawAfterPaint();
        return true;
    }
    if (!lock_.try_lock()) return false;
    DrawNewLocked();
    return true;
}

void CGraph::DrawNewLocked() {
    {
        // The caller already holds lock_, and this guard adopts it.
        std::unique_lock lock(lock_, std::adopt_lock);
        if (cached_.isNull() || layoutDirty_) {
            // Nothing drawn yet: the next full paint draws every record.
            lock.unlock();
            RequestRepaint(PaintRequest::Full);
            return;
        }
        QPainter p(&cached_);
        plotterA_->DrawNew(p);
        if (plotterB_ && overlayShown_) plotterB_->DrawNew(p);
    }
    // A copy repaint is requested only when no paint is waiting, since a waiting paint shows the
    // new records anyway.
    if (paintState_.load() == static_cast<int>(PaintState::Idle)) RequestRepaint(PaintRequest::Copy);
}

// ---- cursor ----

CGraph::CursorReadout CGraph::ReadoutAt(int x, int y) const {
    CursorReadout out;
    if (!vertical_ || layout_.tracks == 0) return out;
    const Rect& v = vertical_->rect;
    // The point must lie inside the plot horizontally and below the axis top, down to its bottom.
    if (x < layout_.plot.left || x > layout_.plot.right || y <= v.top || y > v.bottom) return out;
    out.inside = true;
    const double t = vertical_->PixelToValue(y);
    out.time = QString::fromStdString(FormatTickLabel(t, true));
    // The time is truncated to a whole number to look up the record.
    const auto found = FindRecordAtTime(TruncateToInt64(t));
    if (!found) return out;
    const Data& record = found->first;
    for (const auto& track : tracks_) {
        QString text;
        for (const CSeries* s : track->series) {
            if (!s->visible || s->IsNonConnected()) continue;
            const int column = bunchA_->ColumnOf(s);
            // Columns below 1 are never read.
            if (column < 1) continue;
            // snprintf cuts a line at 127 characters.
            char line[128];
            std::snprintf(line, sizeof line, "%s: %.2f", s->LegendName().c_str(),
                          ColumnValue(record, column));
            if (!text.isEmpty()) text += '\n';
            text += QString::fromUtf8(line);
        }
        // Each track gets one entry, empty when it has nothing, which DrawCursor skips.
        out.tracks.push_back(text);
    }
    return out;
}

void CGraph::DrawCursor(QPainter& p) const {
    if (!cursorMode_) return;
    const CursorReadout r = ReadoutAt(mouseX_, mouseY_);
    if (!r.inside) return;
    const int y = mouseY_;
    // ReadoutAt returned inside, so layout_.tracks is at least 1 and both indexes are valid.
    const int left = layout_.data[0].left;
    const int right = layout_.data[static_cast<std::size_t>(layout_.tracks - 1)].right;
    p.save();
    p.setPen(colors_.text);
    p.drawLine(left, y, right, y);
    p.setFont(labelFont_);
    const QFontMetrics m(labelFont_);
    const Rect& v = vertical_->rect;
    const QRect timeBox(v.left, y - m.height() / 2, v.Width(), m.height());
    p.fillRect(timeBox, Qt::black);
    p.setPen(Qt::white);
    p.drawText(timeBox, Qt::AlignCenter, r.time);
    p.setPen(Qt::black);
    for (std::size_t i = 0; i < r.tracks.size() && i < static_cast<std::size_t>(layout_.tracks); ++i) {
        if (r.tracks[i].isEmpty()) continue;
        const QRect data = ToQRect(layout_.data[i]);
        const QRect size = m.boundingRect(data, Qt::AlignLeft | Qt::AlignTop, r.tracks[i]);
        // Each box starts half its own width right of the track's left edge, with its top on the
        // cursor line.
        const QRect box(data.left() + size.width() / 2, y, size.width() + 4, size.height() + 2);
        p.fillRect(box, Qt::white);
        p.drawRect(box);
        p.drawText(box.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, r.tracks[i]);
    }
    p.restore();
}

void CGraph::SetCursorMode(bool on) {
    cursorMode_ = on;
    // A cursor repaint draws or removes the crosshair without a full paint.
    RequestRepaint(PaintRequest::Cursor);
}

// ---- images ----

QImage CGraph::Render() {
    // The layout is brought up to date and everything is painted fresh under the lock.
    std::unique_lock lock(lock_);
    if (layoutDirty_ || client_.right != width() - 1 || client_.bottom != height() - 1) RunLayout();
    PaintFull();
    return cached_;
}

bool CGraph::RenderToPng(const QString& path) {
    // Returns false when the PNG cannot be written.
    return Render().save(path, "PNG");
}

QImage CGraph::CachedImage() {
    std::unique_lock lock(lock_);
    // copy() gives a deep copy taken under the lock, so later painting does not reach the caller's
    // image.
    return cached_.copy();
}

std::unique_ptr<CGraph> CGraph::CopyFrom(const QSize& size) const {
    // The copy always passes true to the constructor and never shows on screen. It gets stop_ only
    // when this graph does not own it; otherwise it gets nullptr.
    auto copy = std::make_unique<CGraph>(nullptr, true, ownStop_ ? nullptr : stop_);
    copy->setAttribute(Qt::WA_DontShowOnScreen);
    copy->resize(size);
    copy->timeMode_ = timeMode_;
    copy->plotAveraged_ = plotAveraged_;
    copy->readAveraged_ = readAveraged_;
    copy->overlayShown_ = overlayShown_;
    copy->showUnitsInNames_ = showUnitsInNames_;
    if (vertical_) {
        copy->vertical_ = std::make_unique<CAxis>(*vertical_);
        copy->vertical_->owner = copy.get();
        // The copy draws no position marker.
        copy->vertical_->markerShown = false;
    }
    for (const auto& t : tracks_) copy->tracks_.push_back(t->Clone(copy.get()));
    if (bunchA_) {
        copy->bunchA_ = CSeriesBunch::Share(*bunchA_);
        copy->bunchB_ = CSeriesBunch::Share(*bunchB_);
        copy->plotterA_ = std::make_unique<CBunchPlotter>(*copy, *copy->bunchA_, false);
        copy->plotterB_ = std::make_unique<CBunchPlotter>(*copy, *copy->bunchB_, true);
        // Both plotters start from reset, so the copy's first full paint draws every record.
        copy->plotterA_->Reset();
        copy->plotterB_->Reset();
    }
    for (const auto& s : series_) {
        auto c = s->Clone(copy.get());
        // Each clone joins its data set before AssignToTrack places it.
        if (copy->bunchA_) copy->bunchA_->AddSeries(c.get());
        copy->AssignToTrack(c.get());
        copy->series_.push_back(std::move(c));
    }
    for (const auto& s : overlays_) {
        auto c = s->Clone(copy.get());
        if (copy->bunchB_) copy->bunchB_->AddSeries(c.get());
        copy->AssignToTrack(c.get());
        copy->overlays_.push_back(std::move(c));
    }
    for (const auto& s : nonConnected_) {
        auto c = s->Clone(copy.get());
        copy->AssignToTrack(c.get());
        copy->nonConnected_.push_back(std::move(c));
    }
    copy->wellboreTrack_ = wellboreTrack_;
    copy->comments_ = comments_;
    // The copy lays itself out on its first paint or Render.
    copy->layoutDirty_ = true;
    return copy;
}

}  // namespace Graph
