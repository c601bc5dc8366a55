#include "chart/gui/BunchPlotter.h"

#include <algorithm>
#include <cmath>

#include "chart/BlockEnvelope.h"
#include "chart/gui/Graph.h"

namespace Graph {

namespace {

constexpr double kDash = 10.0;
constexpr double kGap = 4.0;

}  // namespace

CBunchPlotter::CBunchPlotter(CGraph& graph, CSeriesBunch& bunch, bool dashed)
    : graph_(graph), bunch_(bunch), dashed_(dashed) {}

void CBunchPlotter::Reset() {
    recomputeStart_ = true;
    resetAll_ = true;
}

void CBunchPlotter::DrawNew(QPainter& painter) {
    Run(painter, Mode::Incremental);
}

void CBunchPlotter::DrawAll(QPainter& painter) {
    if (dashed_) {
        for (const auto& s : graph_.Overlays()) s->hasLast = false;
    }
    Run(painter, Mode::All);
}

std::vector<CBunchPlotter::Entry> CBunchPlotter::Entries() const {
    std::vector<Entry> entries;
    for (int t = 0; t < graph_.TrackCount(); ++t) {
        CTrack* track = graph_.Track(t);
        for (CSeries* s : dashed_ ? track->overlays : track->series) {
            if (!s->visible || s->IsNonConnected()) continue;
            const int column = bunch_.ColumnOf(s);
            if (column > 0) entries.push_back({s, track, column});
        }
    }
    return entries;
}

void CBunchPlotter::Position(const std::vector<Entry>& entries, std::size_t record, bool clampToRange) {
    const CAxis& vertical = *graph_.VerticalAxis();
    const Data* rec = bunch_.RecordAt(record, graph_.PlotAveraged());
    const auto x = bunch_.X(record);
    if (!rec || !x) return;
    double xv = static_cast<double>(*x);
    if (clampToRange) xv = std::clamp(xv, vertical.min, vertical.max);
    const double y = vertical.ValueToPixelF(xv);
    for (const Entry& e : entries) {
        e.series->lastX = e.track->axis->ValueToPixelF(ColumnValue(*rec, e.column) + e.series->valueOffset);
        e.series->lastY = y;
        e.series->hasLast = true;
    }
}

void CBunchPlotter::Run(QPainter& painter, Mode mode) {
    std::lock_guard plotterLock(m_);
    widened_ = false;
    CReaderScope reader(bunch_.Gate());
    if (!reader.Inside()) return;
    CAxis& vertical = *graph_.VerticalAxis();
    if (resetAll_) {
        if (!graph_.OnGuiThread() && !graph_.PrintMode()) {
            if (!requestedFullPaint_) {
                requestedFullPaint_ = true;
                graph_.RequestRepaint(PaintRequest::Full);
            }
            return;
        }
        resetAll_ = false;
        requestedFullPaint_ = false;
        if (recomputeStart_.exchange(false)) {
            firstVisible_ = bunch_.FirstIndexInRange(vertical.min, vertical.max);
            next_ = firstVisible_;
        }
    }

    const std::size_t count = bunch_.Count();
    std::size_t s = mode == Mode::All ? std::min(firstVisible_, count) : std::min(next_, count);
    const std::size_t e = mode == Mode::All ? bunch_.DrawAllEnd(s, vertical.max) : count;
    if (s >= e) return;

    const std::vector<Entry> entries = Entries();
    std::vector<Path> paths(entries.size());
    const bool averaged = graph_.PlotAveraged();
    const bool follow = mode == Mode::Incremental && !dashed_ && vertical.autoRange;
    const bool marker = !dashed_ && vertical.markerShown && mode == Mode::Incremental;
    // Blocks are drawn as one row only by the solid draw-all, and only without point markers.
    bool blocksAllowed = mode == Mode::All && !dashed_;
    for (const Entry& en : entries)
        if (en.series->Marker()) blocksAllowed = false;

    Position(entries, s > 0 ? s - 1 : 0, false);
    bool positioned = false;
    int lastMarkerY = -1;
    for (std::size_t r = s; r < e;) {
        if (r > s && !reader.Yield()) break;
        const int state = graph_.paintState_.load();
        if (state != static_cast<int>(PaintState::Idle)) {
            if (state == static_cast<int>(PaintState::Copy)) Reset();
            break;
        }
        const auto xr = bunch_.X(r);
        if (!xr) break;
        const double x = static_cast<double>(*xr);
        if (x < vertical.min || x > vertical.max) {
            if (follow) {
                vertical.Follow(x, static_cast<int>(r));
                Reset();
                break;
            }
            next_ = ++r;
            continue;
        }
        if (!positioned) {
            if (r > 0) Position(entries, r - 1, true);
            positioned = true;
        }

        int blockY = 0;
        if (blocksAllowed && BlockOnOneRow(r, e, entries, &blockY)) {
            const BlockExtent& b = bunch_.Envelopes(averaged).Block(r / kEnvelopeBlock);
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const Entry& en = entries[i];
                const auto c = static_cast<std::size_t>(en.column);
                const int lo =
                    static_cast<int>(en.track->axis->ValueToPixelF(b.minimum[c] + en.series->valueOffset));
                const int hi =
                    static_cast<int>(en.track->axis->ValueToPixelF(b.maximum[c] + en.series->valueOffset));
                AddSpan(en, paths[i], lo, hi, blockY);
            }
            r += kEnvelopeBlock;
            next_ = r;
            continue;
        }

        const Data* rec = bunch_.RecordAt(r, averaged);
        if (!rec) break;
        const double yf = vertical.ValueToPixelF(x);
        const int y = static_cast<int>(yf);
        if (marker && y != lastMarkerY) {
            graph_.DrawPositionMarker(painter, y);
            lastMarkerY = y;
        }
        bool widened = false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& en = entries[i];
            CAxis& axis = *en.track->axis;
            const double v = ColumnValue(*rec, en.column) + en.series->valueOffset;
            if ((v < axis.min || v > axis.max) && axis.autoRange && !dashed_) {
                if (axis.Widen(v)) {
                    widened = true;
                    break;
                }
            }
            if (dashed_) {
                const double px = axis.ValueToPixelF(v);
                painter.save();
                const Rect& d = en.track->axis->rect;
                painter.setClipRect(QRect(d.left, d.top, d.Width(), d.Height()));
                painter.setPen(en.series->pen);
                if (en.series->hasLast)
                    DrawDashed(painter, *en.series, en.series->lastX, en.series->lastY, px, yf);
                if (CMarker* m = en.series->Marker()) m->Draw(painter, static_cast<int>(px), y);
                painter.restore();
                en.series->lastX = px;
                en.series->lastY = yf;
                en.series->hasLast = true;
            } else {
                AddPoint(painter, en, paths[i], static_cast<int>(axis.ValueToPixelF(v)), y);
            }
        }
        if (widened) {
            Flush(painter, entries, paths);
            widened_ = true;
            Reset();
            graph_.RequestRepaint(PaintRequest::Full);
            return;
        }
        next_ = ++r;
    }
    Flush(painter, entries, paths);
}

bool CBunchPlotter::BlockOnOneRow(std::size_t r, std::size_t end, const std::vector<Entry>& entries,
                                  int* y) const {
    if (r % kEnvelopeBlock != 0 || r + kEnvelopeBlock > end) return false;
    const CBlockEnvelopes& env = bunch_.Envelopes(graph_.PlotAveraged());
    const std::size_t block = r / kEnvelopeBlock;
    if (block >= env.CompleteBlocks()) return false;
    const BlockExtent& b = env.Block(block);
    if (!b.finite) return false;
    const CAxis& vertical = *graph_.VerticalAxis();
    // The x of the block from the raw store's extents (x is truncated like X()).
    const CBlockEnvelopes& rawEnv = bunch_.Envelopes(false);
    if (block >= rawEnv.CompleteBlocks()) return false;
    const auto xc = static_cast<std::size_t>(bunch_.XColumn());
    const double xLo = static_cast<double>(TruncateToInt64(rawEnv.Block(block).minimum[xc]));
    const double xHi = static_cast<double>(TruncateToInt64(rawEnv.Block(block).maximum[xc]));
    if (xLo < vertical.min || xHi > vertical.max) return false;
    const int y0 = vertical.ValueToPixel(xLo);
    if (vertical.ValueToPixel(xHi) != y0) return false;
    // A value outside its axis is drawn record by record, so widening sees the same values.
    for (const Entry& en : entries) {
        const auto c = static_cast<std::size_t>(en.column);
        const CAxis& a = *en.track->axis;
        if (b.minimum[c] + en.series->valueOffset < a.min || b.maximum[c] + en.series->valueOffset > a.max)
            return false;
    }
    *y = y0;
    return true;
}

void CBunchPlotter::CloseRow(Path& p) {
    if (!p.rowOpen) return;
    // entry -> nearer extreme -> farther extreme -> exit covers the row as the segments did.
    auto push = [&](int x) {
        const QPoint pt(x, p.rowY);
        if (p.points.empty() || p.points.back() != pt) p.points.push_back(pt);
    };
    push(p.entry);
    if (std::abs(p.exit - p.hi) <= std::abs(p.exit - p.lo)) {
        push(p.lo);
        push(p.hi);
    } else {
        push(p.hi);
        push(p.lo);
    }
    push(p.exit);
    p.rowOpen = false;
}

void CBunchPlotter::AddPoint(QPainter& painter, const Entry& e, Path& p, int x, int y) {
    CSeries& s = *e.series;
    if (p.points.empty() && !p.rowOpen && s.hasLast)
        p.points.emplace_back(static_cast<int>(s.lastX), static_cast<int>(s.lastY));
    if (p.rowOpen && p.rowY == y) {
        p.lo = std::min(p.lo, x);
        p.hi = std::max(p.hi, x);
        p.exit = x;
    } else {
        CloseRow(p);
        p.rowOpen = true;
        p.rowY = y;
        p.entry = p.lo = p.hi = p.exit = x;
    }
    s.lastX = x;
    s.lastY = y;
    s.hasLast = true;
    if (CMarker* m = s.Marker()) {
        const Rect& d = e.track->axis->rect;
        painter.save();
        painter.setClipRect(QRect(d.left, d.top, d.Width(), d.Height()));
        painter.setPen(s.pen);
        m->Draw(painter, x, y);
        painter.restore();
    }
}

void CBunchPlotter::AddSpan(const Entry& e, Path& p, int lo, int hi, int y) {
    CSeries& s = *e.series;
    if (p.points.empty() && !p.rowOpen && s.hasLast)
        p.points.emplace_back(static_cast<int>(s.lastX), static_cast<int>(s.lastY));
    if (lo > hi) std::swap(lo, hi);
    if (!(p.rowOpen && p.rowY == y)) {
        CloseRow(p);
        p.rowOpen = true;
        p.rowY = y;
        const int from = p.points.empty() ? lo : p.points.back().x();
        p.entry = std::abs(from - lo) <= std::abs(from - hi) ? lo : hi;
        p.lo = p.hi = p.exit = p.entry;
    }
    p.lo = std::min(p.lo, lo);
    p.hi = std::max(p.hi, hi);
    p.exit = p.entry == lo ? hi : lo;
    s.lastX = p.exit;
    s.lastY = y;
    s.hasLast = true;
}

void CBunchPlotter::Flush(QPainter& painter, const std::vector<Entry>& entries, std::vector<Path>& paths) {
    if (dashed_) return;
    CTrack* clipped = nullptr;
    painter.save();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Path& p = paths[i];
        CloseRow(p);
        if (p.points.empty()) continue;
        if (entries[i].track != clipped) {
            clipped = entries[i].track;
            const Rect& d = clipped->axis->rect;
            painter.setClipRect(QRect(d.left, d.top, d.Width(), d.Height()));
        }
        painter.setPen(entries[i].series->pen);
        if (p.points.size() == 1)
            painter.drawPoint(p.points.front());
        else
            painter.drawPolyline(p.points.data(), static_cast<int>(p.points.size()));
        // The last point stays as the start of the next run's path.
        const QPoint last = p.points.back();
        p.points.clear();
        entries[i].series->lastX = last.x();
        entries[i].series->lastY = last.y();
    }
    painter.restore();
}

void CBunchPlotter::DrawDashed(QPainter& painter, CSeries& s, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double length = std::hypot(dx, dy);
    if (length <= 0) return;
    auto at = [&](double d) { return QPointF(x0 + dx * d / length, y0 + dy * d / length); };
    double done = 0;
    while (done < length) {
        if (s.dashDone < kDash) {
            const double piece = std::min(kDash - s.dashDone, length - done);
            painter.drawLine(at(done), at(done + piece));
            done += piece;
            s.dashDone += piece;
        } else {
            const double piece = std::min(kGap - s.gapDone, length - done);
            done += piece;
            s.gapDone += piece;
            if (s.gapDone >= kGap) {
                s.gapDone = 0;
                s.dashDone = 0;
            }
        }
    }
    // Stored as whole pixels.
    s.dashDone = std::floor(s.dashDone);
    s.gapDone = std::floor(s.gapDone);
}

}  // namespace Graph
