/*
 * Draws the series bound to a CSeriesBunch onto a QPainter: either the records appended since the
 * last run (DrawNew) or every record in the vertical range (DrawAll). Run holds the plotter's
 * mutex and a reader scope on the data set's gate, collects the visible entries and starts each
 * curve at the record before the first one drawn. It then either folds bands of pixel rows from
 * the block envelopes (RunRows, ScanBand) or walks the records one by one. Each entry's Path
 * merges the records that land on one pixel row into that row's extent before Flush or DashPaths
 * draws it, and the series' lastX/lastY carry each curve into the next run.
 */
#include "chart/gui/BunchPlotter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "chart/BlockEnvelope.h"
#include "chart/OverlayTime.h"
#include "chart/gui/Graph.h"
#include "chart/gui/Raster.h"

namespace Graph {

namespace {

// Lengths in pixels, along the curve, of a dashed line's dashes and of the gaps between them;
// AddDashes keeps each series' progress through them in dashDone and gapDone.
constexpr double kDash = 10.0;
constexpr double kGap = 4.0;
// Records waiting to be drawn beyond which an incremental run asks for a full redraw instead.
constexpr std::size_t kIncrementalBacklog = 256;
// Pixel rows scanned between two chances for a writer to enter the data set.
constexpr std::size_t kBandRows = 64;
// Rows ahead whose envelope lines are prefetched.
constexpr std::size_t kPrefetchRows = 4;

// A record's value of a drawn column (1 to 33) from its values (Values(), `columns` of them; a
// column beyond has none), inline for the records at the rows' ends.
inline double DrawnValue(const double* values, int columns, int column) {
    // Example: with a data set narrowed to 2 value columns, column 2 reads values[1] and column 3
    // reads 0.
    return column <= columns ? values[static_cast<std::size_t>(column - 1)] : 0.0;
}

}  // namespace

// dashed: the plotter draws the tracks' overlays instead of their series, shifted in time and
// dashed, and it never widens or follows an axis.
CBunchPlotter::CBunchPlotter(CGraph& graph, CSeriesBunch& bunch, bool dashed)
    : graph_(graph), bunch_(bunch), dashed_(dashed) {}

// Both flags are acted on only by a Run that may do a full paint (on the GUI thread or while
// printing). There the shift, the first visible record and next_ are recomputed, so both the
// draw-all and the incremental run start again from the first visible record.
void CBunchPlotter::Reset() {
    recomputeStart_ = true;
    resetAll_ = true;
}

// Only a dashed plotter in time mode is shifted, by OverlayTimeShift of the overlay's start time,
// lag and first record's date. The shift stays 0 while the data set is empty. Stored x values are
// unshifted, so Run compares ranges after subtracting the shift.
void CBunchPlotter::UpdateShift() {
    shift_ = 0;
    if (!dashed_ || bunch_.XColumn() != 0) return;
    // One load places every record on one date, so the first record's date serves them all.
    if (const auto first = bunch_.FirstDate())
        shift_ = OverlayTimeShift(bunch_.StartTime(), bunch_.LagTotalSeconds(), *first);
}

void CBunchPlotter::DrawNew(QPainter& painter) {
    Run(painter, Mode::Incremental);
}

// A full redraw from firstVisible_ to DrawAllEnd. Before Run takes the gate, it first clears the
// overlays' dash pattern state or the series markers' record of what they have drawn.
void CBunchPlotter::DrawAll(QPainter& painter) {
    if (dashed_) {
        // The pattern starts afresh, so a redraw gives the same picture every time.
        for (const auto& s : graph_.Overlays()) {
            s->hasLast = false;
            s->dashDone = 0;
            s->gapDone = 0;
        }
    } else {
        // A full redraw starts on a clean picture: markers left from the picture before (another
        // scroll position) must not keep new ones away.
        for (int i = 0; i < graph_.SeriesCount(); ++i)
            if (CMarker* m = graph_.SeriesAt(i)->Marker()) m->ForgetDrawn();
    }
    Run(painter, Mode::All);
}

// Entries follow the tracks' order, and entry i also selects paths[i] and dashLines_[i]. Invisible
// and non-connected series are left out, as are series not bound to the data set (ColumnOf gives
// -1).
void CBunchPlotter::CollectEntries(std::vector<Entry>& entries) const {
    entries.clear();
    for (int t = 0; t < graph_.TrackCount(); ++t) {
        CTrack* track = graph_.Track(t);
        for (CSeries* s : dashed_ ? track->overlays : track->series) {
            if (!s->visible || s->IsNonConnected()) continue;
            const int column = bunch_.ColumnOf(s);
            if (column > 0) entries.push_back({s, track, column});
        }
    }
}

// Gives every entry's series the pixel point of a record as the start of its next segment. y comes
// from the vertical axis, which carries the shifted x; the other coordinate comes from the track's
// axis, applied to the value plus the series' offset. With clampToRange, x is held inside the
// vertical range, so a curve coming from outside starts at the edge. A missing record or x leaves
// the series untouched.
void CBunchPlotter::Position(const std::vector<Entry>& entries, std::size_t record, bool clampToRange) {
    const CAxis& vertical = *graph_.VerticalAxis();
    const double* rec = bunch_.Values(record, graph_.PlotAveraged());
    const int columns = bunch_.ValueColumns();
    const auto x = bunch_.X(record);
    if (!rec || !x) return;
    double xv = static_cast<double>(*x + shift_);
    if (clampToRange) xv = std::clamp(xv, vertical.min, vertical.max);
    const double y = vertical.ValueToPixelF(xv);
    for (const Entry& e : entries) {
        e.series->lastX =
            e.track->axis->ValueToPixelF(DrawnValue(rec, columns, e.column) + e.series->valueOffset);
        e.series->lastY = y;
        e.series->hasLast = true;
    }
}

// Draws the records of one mode under the plotter's mutex and as a reader of the gate; when the
// gate cannot be entered, nothing is drawn.
void CBunchPlotter::Run(QPainter& painter, Mode mode) {
    std::lock_guard plotterLock(m_);
    // Cleared on every run, and set again only when this run widens an axis.
    widened_ = false;
    CReaderScope reader(bunch_.Gate());
    if (!reader.Inside()) return;
    CAxis& vertical = *graph_.VerticalAxis();
    // A pending reset is taken only where a full paint may happen. From any other thread the run
    // asks once for a full repaint (requestedFullPaint_ keeps later runs from asking again) and
    // draws nothing until that paint comes.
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
        // The range is shifted back because record x values are stored unshifted; exchange makes
        // the recomputation happen once for each Reset.
        if (recomputeStart_.exchange(false)) {
            UpdateShift();
            firstVisible_ = bunch_.FirstIndexInRange(vertical.min - static_cast<double>(shift_),
                                                     vertical.max - static_cast<double>(shift_));
            next_ = firstVisible_;
        }
    }
    // Recomputed on every run, since the first date, the start time or the lag may have changed
    // since the last one.
    UpdateShift();

    const std::size_t count = bunch_.Count();
    // s is clamped to the count because a Clear can leave firstVisible_ or next_ beyond it.
    // Example: with 1000 records and next_ at 990, an incremental run draws records 990 to 999; a
    // draw-all ends where DrawAllEnd moves back from the count.
    std::size_t s = mode == Mode::All ? std::min(firstVisible_, count) : std::min(next_, count);
    const std::size_t e =
        mode == Mode::All ? bunch_.DrawAllEnd(s, vertical.max - static_cast<double>(shift_)) : count;
    if (s >= e) return;
    // Example: with 300 records waiting (more than 256) and the newest one in range, or the axis
    // following, the plotter resets and asks for one full repaint instead of drawing them. When
    // the newest record is outside a fixed range, or its x is missing, the records are drawn one
    // by one below.
    if (mode == Mode::Incremental && !dashed_ && !graph_.PrintMode() && e - s > kIncrementalBacklog) {
        // A backlog (a replay delivers records far faster than frames): one full redraw draws it by
        // pixel rows from the envelopes, which costs what a few hundred records drawn one by one do.
        // The vertical axis follows the newest record first, as the record-by-record run would.
        if (const auto xl = bunch_.X(e - 1)) {
            const double x = static_cast<double>(*xl);
            const bool inRange = x >= vertical.min && x <= vertical.max;
            const bool follow = vertical.autoRange;
            if (inRange || follow) {
                // Following first means the full repaint's recomputed first visible record belongs
                // to the new range.
                if (!inRange) vertical.Follow(x, static_cast<int>(e - 1));
                Reset();
                graph_.RequestRepaint(PaintRequest::Full);
                return;
            }
        }
    }

    // Scratch buffers kept between runs: an incremental run allocates nothing.
    std::vector<Entry>& entries = entries_;
    // Entries are collected anew on each run, so a series shown, hidden or bound since the last
    // run is taken as it is now; paths only grow, and every one of them is emptied.
    CollectEntries(entries);
    std::vector<Path>& paths = paths_;
    if (paths.size() < entries.size()) paths.resize(entries.size());
    for (Path& path : paths) {
        path.points.clear();
        path.rowOpen = false;
    }
    const bool averaged = graph_.PlotAveraged();
    const int columns = bunch_.ValueColumns();
    const bool follow = mode == Mode::Incremental && !dashed_ && vertical.autoRange;
    const bool marker = !dashed_ && vertical.markerShown && mode == Mode::Incremental;
    // Envelope rows serve only a draw-all, and not when any entry has a point marker, since a
    // marker needs each record's own point.
    bool blocksAllowed = mode == Mode::All;
    for (const Entry& en : entries)
        if (en.series->Marker()) blocksAllowed = false;

    if (dashed_) {
        if (dashLines_.size() < entries.size()) dashLines_.resize(entries.size());
        for (auto& lines : dashLines_) lines.clear();
    }
    // Every curve continues, unclamped, from the record before s (from record 0 itself when s is
    // 0). The record walk below places it again, clamped, before its first record in range.
    Position(entries, s > 0 ? s - 1 : 0, false);
    // Blocks are used by the draw-all of ordered records without point markers. A dashed curve is
    // dashed along the rows' path: at a pixel per row the pattern looks as it does along every
    // segment.
    if (blocksAllowed && useEnvelopes_ && bunch_.XOrdered()) {
        // RunRows' result is not checked: whatever it gathered before stopping is still drawn by
        // the calls below.
        RunRows(painter, reader, entries, paths, s, e);
        if (dashed_)
            DashPaths(painter, entries, paths);
        else
            Flush(painter, entries, paths);
        return;
    }
    bool positioned = false;
    int lastMarkerY = -1;
    // In incremental mode a break leaves next_ at the first record not yet drawn or skipped, so
    // the next run resumes there.
    for (std::size_t r = s; r < e;) {
        // Between records the gate lets a waiting writer in; if Yield fails, the walk ends and
        // what it gathered is still drawn below.
        if (r > s && !reader.Yield()) break;
        // While another paint is waiting, this run stops. In the Copy state it also resets, so the
        // next run starts from the first visible record.
        const int state = graph_.paintState_.load();
        if (state != static_cast<int>(PaintState::Idle)) {
            if (state == static_cast<int>(PaintState::Copy)) Reset();
            // The records left are drawn on the GUI thread once the waiting paint has run.
            if (!graph_.PrintMode()) graph_.DrawAfterPaint();
            break;
        }
        const auto xr = bunch_.X(r);
        if (!xr) break;
        const double x = static_cast<double>(*xr + shift_);
        // Records are compared shifted. In incremental mode an automatic solid vertical axis
        // follows the record and resets, which ends the run; otherwise the record is skipped.
        if (x < vertical.min || x > vertical.max) {
            if (follow) {
                vertical.Follow(x, static_cast<int>(r));
                Reset();
                break;
            }
            // A draw-all leaves records past the range to the next incremental run, which follows.
            if (mode == Mode::All)
                ++r;
            else
                next_ = ++r;
            continue;
        }
        // This happens once per run, at the first record inside the range, so the curve enters
        // from the range's edge rather than from a record outside it.
        if (!positioned) {
            if (r > 0) Position(entries, r - 1, true);
            positioned = true;
        }

        const double* rec = bunch_.Values(r, averaged);
        if (!rec) break;
        const double yf = vertical.ValueToPixelF(x);
        const int y = static_cast<int>(yf);
        // The position marker is drawn once for each pixel row, not for every record that lands on
        // it.
        if (marker && y != lastMarkerY) {
            graph_.DrawPositionMarker(painter, y);
            lastMarkerY = y;
        }
        bool widened = false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& en = entries[i];
            CAxis& axis = *en.track->axis;
            const double v = DrawnValue(rec, columns, en.column) + en.series->valueOffset;
            // Only an automatic axis of a solid plotter widens. When Widen changes it, the
            // record's remaining entries are not drawn, the paths gathered so far are flushed, and
            // a full repaint redraws everything on the new scale.
            if ((v < axis.min || v > axis.max) && axis.autoRange && !dashed_) {
                if (axis.Widen(v)) {
                    widened = true;
                    break;
                }
            }
            // A dashed series is cut into dashes segment by segment as its points arrive, and its
            // marker is drawn at once.
            if (dashed_) {
                const double px = axis.ValueToPixelF(v);
                if (en.series->hasLast)
                    AddDashes(dashLines_[i], *en.series, en.series->lastX, en.series->lastY, px, yf);
                if (CMarker* m = en.series->Marker()) {
                    painter.save();
                    const Rect& d = en.track->axis->rect;
                    painter.setClipRect(QRect(d.left, d.top, d.Width(), d.Height()));
                    painter.setPen(en.series->pen);
                    m->Draw(painter, static_cast<int>(px), y);
                    painter.restore();
                }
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
    // Only one of the two calls draws anything: FlushDashes returns at once for a solid plotter,
    // and Flush for a dashed one.
    FlushDashes(painter, entries);
    Flush(painter, entries, paths);
}

// Draws records [a, b), which all land on pixel row y, as the record walk does but without its
// range, marker or paint-state checks, and next_ follows each record drawn. It returns false when
// a record is missing, or when an axis widened; in that case the gathered paths are drawn and a
// full repaint is asked for.
bool CBunchPlotter::RunRecords(QPainter& painter, const std::vector<Entry>& entries, std::vector<Path>& paths,
                               std::size_t a, std::size_t b, int y) {
    const bool averaged = graph_.PlotAveraged();
    const int columns = bunch_.ValueColumns();
    for (std::size_t r = a; r < b; ++r) {
        const double* rec = bunch_.Values(r, averaged);
        if (!rec) return false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& en = entries[i];
            CAxis& axis = *en.track->axis;
            const double v = DrawnValue(rec, columns, en.column) + en.series->valueOffset;
            if (!dashed_ && (v < axis.min || v > axis.max) && axis.autoRange && axis.Widen(v)) {
                Flush(painter, entries, paths);
                widened_ = true;
                Reset();
                graph_.RequestRepaint(PaintRequest::Full);
                return false;
            }
            AddPoint(painter, en, paths[i], static_cast<int>(axis.ValueToPixelF(v)), y);
        }
        next_ = r + 1;
    }
    return true;
}

// Finds where the records on pixel row y end, given that record r is on it and that, x being
// ordered, those records form a prefix of [r, end). It gallops from the hint with doubling steps,
// forward while on the row and back while off it, then binary-searches what is left; the result is
// at least r + 1. Example: r = 100 with 108 on the row: 109, 111 and 115 are tried, 115 is off the
// row, and the search of [112, 115) finishes.
std::size_t CBunchPlotter::RowEnd(std::size_t r, std::size_t end, std::size_t hint, int y) const {
    const CAxis& vertical = *graph_.VerticalAxis();
    auto onRow = [&](std::size_t i) {
        return vertical.ValueToPixel(static_cast<double>(*bunch_.X(i) + shift_)) == y;
    };
    // The answer lies in [lo, hi]: records on the row form a prefix of [r, end).
    std::size_t lo = r + 1;
    std::size_t hi = end;
    const std::size_t guess = std::clamp(hint, lo, hi);
    std::size_t step = 1;
    if (guess < hi && onRow(guess)) {
        lo = guess + 1;
        for (std::size_t p = lo; p < hi; p = lo + step - 1) {
            if (!onRow(p)) {
                hi = p;
                break;
            }
            lo = p + 1;
            step *= 2;
        }
    } else {
        hi = guess;
        while (hi > lo) {
            // Each backward try lies step records below hi, or is lo itself once the gap is that
            // small.
            const std::size_t p = hi - lo > step ? hi - step : lo;
            if (onRow(p)) {
                lo = p + 1;
                break;
            }
            hi = p;
            step *= 2;
        }
    }
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (onRow(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Prepares one band of up to kBandRows pixel rows from record r. For each row it records [a, b),
// each entry's value at the first and last record, and the lowest and highest value over the row,
// folded from whole complete blocks where they fit and from records elsewhere. A row is drawn
// record by record when it holds one record, a value that is not finite, or a value outside an
// automatic axis. hint passes the last row's length to the next RowEnd. Returns false when a
// record is missing.
bool CBunchPlotter::ScanBand(std::size_t r, std::size_t end, const std::vector<Entry>& entries,
                             std::size_t& hint) {
    const CAxis& vertical = *graph_.VerticalAxis();
    const bool averaged = graph_.PlotAveraged();
    const CBlockEnvelopes& env = bunch_.Envelopes(averaged);
    const int columns = bunch_.ValueColumns();
    const std::size_t n = entries.size();
    // complete[level] counts the blocks of that level that are complete; records past them are
    // read one by one.
    std::array<std::size_t, kEnvelopeLevels> complete{};
    for (int level = 0; level < kEnvelopeLevels; ++level)
        complete[static_cast<std::size_t>(level)] = env.CompleteBlocks(level);
    constexpr double kInf = std::numeric_limits<double>::infinity();
    rows_.clear();
    pieces_.clear();
    rowLo_.clear();
    rowHi_.clear();
    rowFirst_.clear();
    rowLast_.clear();
    // readInto writes one value per entry, in entry order, without the series' offsets, which are
    // added when pixels are taken.
    auto readInto = [&](std::size_t i, double* out) {
        const double* rec = bunch_.Values(i, averaged);
        if (!rec) return false;
        for (std::size_t k = 0; k < n; ++k) out[k] = DrawnValue(rec, columns, entries[k].column);
        return true;
    };
    // Records first: each row's ends that no whole block covers, read once for every column.
    for (std::size_t row = 0; row < kBandRows && r < end; ++row) {
        const int y = static_cast<int>(vertical.ValueToPixelF(static_cast<double>(*bunch_.X(r) + shift_)));
        const std::size_t b = RowEnd(r, end, r + hint, y);
        hint = b - r;
        // The per-row arrays are laid out as row * n + k for entry k; lo and hi start at +inf and
        // -inf, so the first value folded sets them.
        Row& rw = rows_.emplace_back(Row{y, r, b, pieces_.size(), pieces_.size(), b - r < 2});
        rowLo_.resize(rowLo_.size() + n, kInf);
        rowHi_.resize(rowHi_.size() + n, -kInf);
        rowFirst_.resize(rowFirst_.size() + n);
        rowLast_.resize(rowLast_.size() + n);
        double* first = rowFirst_.data() + row * n;
        double* last = rowLast_.data() + row * n;
        // The first and last values give where the curve enters and leaves the row.
        if (!readInto(r, first) || !readInto(b - 1, last)) return false;
        r = b;
        if (rw.records) continue;
        double* lo = rowLo_.data() + row * n;
        double* hi = rowHi_.data() + row * n;
        // Covers the row from the left. At each record it takes the first level, from the last
        // down, whose block starts at that record, ends inside the row and is complete, merging
        // consecutive blocks of one level into one piece. A record that no such block covers is
        // folded in directly, and a value that is not finite stops the folding.
        for (std::size_t i = rw.a; i < rw.b && !rw.records;) {
            int level = kEnvelopeLevels - 1;
            for (; level >= 0; --level) {
                const std::size_t size = kEnvelopeBlock[static_cast<std::size_t>(level)];
                if (i % size == 0 && i + size <= rw.b && i / size < complete[static_cast<std::size_t>(level)])
                    break;
            }
            if (level >= 0) {
                const std::size_t size = kEnvelopeBlock[static_cast<std::size_t>(level)];
                const std::size_t block = i / size;
                if (pieces_.size() > rw.firstPiece && pieces_.back().level == level &&
                    pieces_.back().first + pieces_.back().count == block)
                    ++pieces_.back().count;
                else
                    pieces_.push_back({level, block, 1});
                i += size;
                continue;
            }
            const double* rec = bunch_.Values(i, averaged);
            if (!rec) return false;
            for (std::size_t k = 0; k < n; ++k) {
                const double v = DrawnValue(rec, columns, entries[k].column);
                // Not finite: the row is drawn record by record, as a run would meet the value.
                if (!std::isfinite(v)) rw.records = true;
                lo[k] = std::min(lo[k], v);
                hi[k] = std::max(hi[k], v);
            }
            ++i;
        }
        rw.endPiece = pieces_.size();
    }
    // Then whole blocks, one column at a time along the band.
    for (std::size_t k = 0; k < n; ++k) {
        const int column = entries[k].column;
        // Such a column counts its pieces as zeros: every row with at least one piece gets 0 into
        // its extent.
        if (column > env.Width()) {
            // A column the data set does not keep reads 0 in every record.
            const CAxis& axis = *entries[k].track->axis;
            const double off = entries[k].series->valueOffset;
            for (std::size_t row = 0; row < rows_.size(); ++row) {
                Row& rw = rows_[row];
                if (rw.records || rw.firstPiece == rw.endPiece) continue;
                const double l = rowLo_[row * n + k] = std::min(rowLo_[row * n + k], 0.0);
                const double h = rowHi_[row * n + k] = std::max(rowHi_[row * n + k], 0.0);
                if (!dashed_ && axis.autoRange && (l + off < axis.min || h + off > axis.max))
                    rw.records = true;
            }
            continue;
        }
        std::array<const double*, kEnvelopeLevels> mins{};
        std::array<const double*, kEnvelopeLevels> maxs{};
        for (int level = 0; level < kEnvelopeLevels; ++level) {
            mins[static_cast<std::size_t>(level)] = env.Minimum(level, column);
            maxs[static_cast<std::size_t>(level)] = env.Maximum(level, column);
        }
        for (std::size_t row = 0; row < rows_.size(); ++row) {
            // The envelope lines a few rows ahead are fetched while this row is folded: the rows
            // walk each array in order but a cache line or two apart.
            if (row + kPrefetchRows < rows_.size()) {
                const Row& ahead = rows_[row + kPrefetchRows];
                for (std::size_t p = ahead.firstPiece; p < ahead.endPiece; ++p) {
                    const Piece& piece = pieces_[p];
                    __builtin_prefetch(mins[static_cast<std::size_t>(piece.level)] + piece.first);
                    __builtin_prefetch(maxs[static_cast<std::size_t>(piece.level)] + piece.first);
                }
            }
            Row& rw = rows_[row];
            if (rw.records) continue;
            double l = rowLo_[row * n + k];
            double h = rowHi_[row * n + k];
            bool marked = false;  // a block holding a value that is not finite (NaN extremes)
            for (std::size_t p = rw.firstPiece; p < rw.endPiece; ++p) {
                const Piece& piece = pieces_[p];
                const double* mn = mins[static_cast<std::size_t>(piece.level)] + piece.first;
                const double* mx = maxs[static_cast<std::size_t>(piece.level)] + piece.first;
                for (std::size_t j = 0; j < piece.count; ++j) {
                    // mn[j] != mn[j] holds only for NaN.
                    marked |= mn[j] != mn[j];
                    l = std::min(l, mn[j]);
                    h = std::max(h, mx[j]);
                }
            }
            // A marked row keeps its earlier extent unused and goes to RunRecords.
            if (marked) {
                rw.records = true;
                continue;
            }
            rowLo_[row * n + k] = l;
            rowHi_[row * n + k] = h;
            // A value outside an automatic axis is met record by record, as a run would meet it.
            const CAxis& axis = *entries[k].track->axis;
            const double off = entries[k].series->valueOffset;
            if (!dashed_ && axis.autoRange && (l + off < axis.min || h + off > axis.max)) rw.records = true;
        }
    }
    return true;
}

// Draws [s, e) by pixel rows, for x-ordered records. Records below the range are skipped with
// next_ following, and the end of those at or below max is binary-searched. Bands of rows are then
// scanned and drawn, with a chance for a writer between bands. A row with an extent adds one row
// to each path through AddRow; other rows go through RunRecords. Returns false when the gate, a
// waiting paint, a missing record or a widened axis stopped it.
bool CBunchPlotter::RunRows(QPainter& painter, CReaderScope& reader, const std::vector<Entry>& entries,
                            std::vector<Path>& paths, std::size_t s, std::size_t e) {
    const CAxis& vertical = *graph_.VerticalAxis();
    auto x = [&](std::size_t i) { return static_cast<double>(*bunch_.X(i) + shift_); };
    // The records inside the range: [s, end) (x is ordered).
    while (s < e && x(s) < vertical.min) next_ = ++s;
    std::size_t end = s;
    {
        std::size_t lo = s;
        std::size_t hi = e;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (x(mid) <= vertical.max)
                lo = mid + 1;
            else
                hi = mid;
        }
        end = lo;
    }
    if (s >= end) return true;  // records past the range are left to the next incremental run
    // The curves enter from the previous record, held to the range.
    if (s > 0) Position(entries, s - 1, true);
    const std::size_t n = entries.size();
    std::size_t hint = 1;
    for (std::size_t r = s; r < end;) {
        if (r > s && !reader.Yield()) return false;
        if (graph_.paintState_.load() != static_cast<int>(PaintState::Idle)) return false;
        if (!ScanBand(r, end, entries, hint)) return false;
        for (std::size_t row = 0; row < rows_.size(); ++row) {
            const Row& rw = rows_[row];
            if (rw.records) {
                if (!RunRecords(painter, entries, paths, rw.a, rw.b, rw.y)) return false;
                continue;
            }
            for (std::size_t k = 0; k < n; ++k) {
                const Entry& en = entries[k];
                const CAxis& axis = *en.track->axis;
                const double off = en.series->valueOffset;
                auto px = [&](double v) { return static_cast<int>(axis.ValueToPixelF(v + off)); };
                const std::size_t at = row * n + k;
                AddRow(en, paths[k], px(rowFirst_[at]), px(rowLo_[at]), px(rowHi_[at]), px(rowLast_[at]),
                       rw.y);
            }
            next_ = rw.b;
        }
        // The next band starts after the last row scanned.
        r = rows_.back().b;
    }
    // Once all bands are drawn, next_ stands past every record up to end and never moves back.
    next_ = std::max(next_, end);
    return true;
}

// Adds a whole pixel row to a path from its entry, extent and exit pixels. When nothing is
// pending, the path's first point is the series' last point; the previous row is then closed. lo
// and hi are put in order because their pixels may come reversed. The series' last point becomes
// the exit, so the next row or run starts where the curve left this row.
void CBunchPlotter::AddRow(const Entry& e, Path& p, int entry, int lo, int hi, int exit, int y) {
    CSeries& s = *e.series;
    if (p.points.empty() && !p.rowOpen && s.hasLast)
        p.points.emplace_back(static_cast<int>(s.lastX), static_cast<int>(s.lastY));
    CloseRow(p);
    if (lo > hi) std::swap(lo, hi);
    p.rowOpen = true;
    p.rowY = y;
    p.entry = entry;
    p.lo = lo;
    p.hi = hi;
    p.exit = exit;
    s.lastX = exit;
    s.lastY = y;
    s.hasLast = true;
}

// Emits an open row as its two extreme pixels on the row's y, the one nearer the previous point
// (the entry pixel when the path is empty) first, skipping a point equal to the last one. Example:
// previous x 50, lo 40, hi 80: 40 is 10 away and 80 is 30 away, so 40 then 80 are pushed. The exit
// pixel itself is not pushed.
void CBunchPlotter::CloseRow(Path& p) {
    if (!p.rowOpen) return;
    // The row's extent, nearer end first: every pixel the row's segments covered, and a path
    // that stays close to the curve into the next row.
    auto push = [&](int x) {
        const QPoint pt(x, p.rowY);
        if (p.points.empty() || p.points.back() != pt) p.points.push_back(pt);
    };
    const int from = p.points.empty() ? p.entry : p.points.back().x();
    if (std::abs(from - p.lo) <= std::abs(from - p.hi)) {
        push(p.lo);
        push(p.hi);
    } else {
        push(p.hi);
        push(p.lo);
    }
    p.rowOpen = false;
}

// Adds one record's pixel. On the open row it only widens the extent and moves the exit; on a new
// row it closes the old one and opens a row whose four pixels are all equal. A series' point
// marker is plotted for every record, clipped to its track.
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
        m->Plot(painter, x, y);
        painter.restore();
    }
}

// Draws each entry's path, closing its open row, clipped to its track's axis rectangle. The clip
// is set again only when the track changes, and CollectEntries gives the entries of one track in a
// row. A series with penDirect is rasterized straight into the image when CanRasterDirect accepts
// the device, and a single point is drawn as a point.
void CBunchPlotter::Flush(QPainter& painter, const std::vector<Entry>& entries, std::vector<Path>& paths) {
    if (dashed_) return;
    CTrack* clipped = nullptr;
    const bool direct = CanRasterDirect(painter);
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
        const CSeries& series = *entries[i].series;
        if (direct && series.penDirect) {
            const Rect& d = entries[i].track->axis->rect;
            RasterPolyline(*static_cast<QImage*>(painter.device()), p.points.data(),
                           static_cast<int>(p.points.size()), series.penRgb,
                           QRect(d.left, d.top, d.Width(), d.Height()));
        } else {
            painter.setPen(series.pen);
            if (p.points.size() == 1)
                painter.drawPoint(p.points.front());
            else
                painter.drawPolyline(p.points.data(), static_cast<int>(p.points.size()));
        }
        // The last point stays as the start of the next run's path.
        const QPoint last = p.points.back();
        p.points.clear();
        // This replaces the exit pixel set by AddRow or AddPoint with the path's last pushed
        // point, which for a closed row is one of its extremes.
        entries[i].series->lastX = last.x();
        entries[i].series->lastY = last.y();
    }
    painter.restore();
}

// Cuts the segment from (x0, y0) to (x1, y1) into dash lines, continuing the series' place in the
// pattern: dashDone counts pixels of the current dash and gapDone pixels of the gap after it, and
// both restart once a gap is complete. Example: dashDone 6 and a 7-pixel segment: 4 pixels end the
// dash (dashDone 10), then 3 pixels of gap (gapDone 3), and the next segment's first pixel
// completes the gap. A zero-length segment changes nothing.
void CBunchPlotter::AddDashes(std::vector<QLineF>& lines, CSeries& s, double x0, double y0, double x1,
                              double y1) {
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double length = std::hypot(dx, dy);
    if (length <= 0) return;
    auto at = [&](double d) { return QPointF(x0 + dx * d / length, y0 + dy * d / length); };
    double done = 0;
    while (done < length) {
        if (s.dashDone < kDash) {
            const double piece = std::min(kDash - s.dashDone, length - done);
            const QPointF from = at(done);
            const QPointF to = at(done + piece);
            // A piece that starts where the last line ends continues its dash (a gap would have
            // moved it): it extends that line while the line stays short, keeping the shape to the
            // pixel.
            if (!lines.empty() && lines.back().p2() == from && QLineF(lines.back().p1(), to).length() <= 1.5)
                lines.back().setP2(to);
            else
                lines.emplace_back(from, to);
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

// Draws the dash lines gathered for each entry, clipped to its track's axis rectangle, either
// rasterized directly or through the painter as Flush does, then empties them.
void CBunchPlotter::FlushDashes(QPainter& painter, const std::vector<Entry>& entries) {
    if (!dashed_) return;
    const bool direct = CanRasterDirect(painter);
    for (std::size_t i = 0; i < entries.size() && i < dashLines_.size(); ++i) {
        std::vector<QLineF>& lines = dashLines_[i];
        if (lines.empty()) continue;
        const Entry& en = entries[i];
        const Rect& d = en.track->axis->rect;
        const QRect clip(d.left, d.top, d.Width(), d.Height());
        if (direct && en.series->penDirect) {
            RasterLines(*static_cast<QImage*>(painter.device()), lines.data(), static_cast<int>(lines.size()),
                        en.series->penRgb, clip);
        } else {
            painter.save();
            painter.setClipRect(clip);
            painter.setPen(en.series->pen);
            painter.drawLines(lines.data(), static_cast<int>(lines.size()));
            painter.restore();
        }
        lines.clear();
    }
}

// Serves a dashed draw-all from envelope rows: each path, with its open row closed, is cut into
// dashes point to point, continuing the series' pattern, and FlushDashes draws the lines.
void CBunchPlotter::DashPaths(QPainter& painter, const std::vector<Entry>& entries,
                              std::vector<Path>& paths) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Path& p = paths[i];
        CloseRow(p);
        if (p.points.empty()) continue;
        CSeries& series = *entries[i].series;
        for (std::size_t j = 1; j < p.points.size(); ++j) {
            const QPoint& a = p.points[j - 1];
            const QPoint& b = p.points[j];
            AddDashes(dashLines_[i], series, a.x(), a.y(), b.x(), b.y());
        }
        // The last point stays as the start of the next run's dashes.
        series.lastX = p.points.back().x();
        series.lastY = p.points.back().y();
        series.hasLast = true;
        p.points.clear();
    }
    FlushDashes(painter, entries);
}

}  // namespace Graph
