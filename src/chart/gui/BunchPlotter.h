#pragma once
// CBunchPlotter: draws one data set's series into the chart's cached image. An incremental run
// draws only the records appended since the last run (a few segments per record, on the
// acquisition thread); the draw-all of a full paint draws every visible record, and where a whole
// block of records falls on one pixel row it draws the block's extent instead of each segment.
//
// A run is made under the chart's graph lock, inside the data set's gate as a reader, yielding
// to a waiting writer between two records. A run on a thread other than the GUI thread never
// repaints the whole chart: when a full repaint is needed it asks the GUI thread for one.
#include <QLineF>
#include <QPainter>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "chart/BunchGate.h"
#include "chart/SeriesBunch.h"

namespace Graph {

class CGraph;
class CSeries;
class CTrack;

class CBunchPlotter {
public:
    // dashed: the overlay's plotter (bunch B).
    CBunchPlotter(CGraph& graph, CSeriesBunch& bunch, bool dashed);

    // Draws the records appended since the last run; follows the data with the vertical axis.
    void DrawNew(QPainter& painter);
    // Draws every record from the first visible one (full and dirty-track paints).
    void DrawAll(QPainter& painter);
    // Forget positions: the next run starts from the first record in the vertical range.
    void Reset();
    // Same, after the vertical range changed (zoom, scroll, mode).
    void RecomputeStart() { Reset(); }
    // Whether the last run ended because a value axis was widened (a full repaint follows).
    bool Widened() const { return widened_; }
    bool ResetPending() const { return resetAll_.load(); }

    // Whether a full redraw may draw a pixel row's extent from the block envelopes (on by
    // default); off, every segment is drawn (the comparison of tests and benchmarks).
    void SetUseEnvelopes(bool use) { useEnvelopes_ = use; }

    std::size_t FirstVisible() const { return firstVisible_; }
    std::size_t Next() const { return next_; }
    bool Dashed() const { return dashed_; }

private:
    enum class Mode { Incremental, All };
    struct Entry {
        CSeries* series;
        CTrack* track;
        int column;
    };
    // Drawing state of one series over a run: the polyline being built and the pixel row whose
    // points are being gathered (solid drawing, and the dashed draw-all by pixel rows).
    struct Path {
        std::vector<QPoint> points;
        bool rowOpen = false;
        int rowY = 0;
        int entry = 0;
        int lo = 0;
        int hi = 0;
        int exit = 0;
    };

    void Run(QPainter& painter, Mode mode);
    // The overlay's records lie at their time of day after its start date-time, moved by the
    // time lag (OverlayTime.h); the live data set's shift is 0. Inside the gate.
    void UpdateShift();
    void CollectEntries(std::vector<Entry>& entries) const;
    void Position(const std::vector<Entry>& entries, std::size_t record, bool clampToRange);
    // A point of a series: added to its path (solid) or drawn at once (dashed), with its marker.
    void AddPoint(QPainter& painter, const Entry& e, Path& path, int x, int y);
    void CloseRow(Path& path);
    void Flush(QPainter& painter, const std::vector<Entry>& entries, std::vector<Path>& paths);
    // Adds the dash pieces of a segment to `lines`, carrying the series' dash pattern along. A
    // piece that continues the last line within a pixel and a half extends it, so a curve of many
    // sub-pixel steps becomes about one line per pixel of its length.
    void AddDashes(std::vector<QLineF>& lines, CSeries& series, double x0, double y0, double x1, double y1);
    // Draws each entry's gathered dash lines with its clip and pen set once, and empties them.
    void FlushDashes(QPainter& painter, const std::vector<Entry>& entries);
    // Dashes each entry's path (a dashed draw-all by pixel rows) and draws the dashes.
    void DashPaths(QPainter& painter, const std::vector<Entry>& entries, std::vector<Path>& paths);
    // The draw-all of ordered records, one pixel row at a time: each row's extent comes from the
    // data set's block envelopes. Returns false when the run was given up (stop, paint, widening).
    bool RunRows(QPainter& painter, CReaderScope& reader, const std::vector<Entry>& entries,
                 std::vector<Path>& paths, std::size_t s, std::size_t e);
    // Draws records [a, b) one by one (widening included); false when the run ended early.
    bool RunRecords(QPainter& painter, const std::vector<Entry>& entries, std::vector<Path>& paths,
                    std::size_t a, std::size_t b, int y);
    // The first record after r that falls on another pixel row than r (at most `end`), searched
    // from the guess `hint` outward: consecutive rows tend to hold as many records.
    std::size_t RowEnd(std::size_t r, std::size_t end, std::size_t hint, int y) const;
    // A band of up to kBandRows rows starting at record r: their records, and each drawn column's
    // extent over every row (rows_, rowLo_, rowHi_, rowFirst_, rowLast_). The records at a row's
    // ends that no whole block covers are read once for every column; the blocks are then read
    // column by column, so each column's envelope arrays are walked in order. False when a record
    // could not be read.
    bool ScanBand(std::size_t r, std::size_t end, const std::vector<Entry>& entries, std::size_t& hint);
    void AddRow(const Entry& e, Path& path, int entry, int lo, int hi, int exit, int y);

    CGraph& graph_;
    CSeriesBunch& bunch_;
    bool dashed_;
    std::atomic<bool> resetAll_{false};
    std::atomic<bool> recomputeStart_{false};
    bool requestedFullPaint_ = false;
    bool widened_ = false;
    bool useEnvelopes_ = true;
    std::size_t firstVisible_ = 0;
    std::size_t next_ = 0;
    std::int64_t shift_ = 0;  // added to x of every record drawn (the overlay's placing)
    std::mutex m_;
    std::vector<Entry> entries_;
    std::vector<Path> paths_;
    std::vector<std::vector<QLineF>> dashLines_;  // per entry, the dashed run's lines not yet drawn
    // Records on one pixel row, [a, b); drawn record by record when `records` is set (a single
    // record, a value that is not finite, an automatic axis to widen).
    struct Row {
        int y;
        std::size_t a;
        std::size_t b;
        std::size_t firstPiece;
        std::size_t endPiece;
        bool records;
    };
    // Whole blocks of one level in a row, by block index.
    struct Piece {
        int level;
        std::size_t first;
        std::size_t count;
    };
    std::vector<Row> rows_;
    std::vector<Piece> pieces_;
    // Per row and drawn column (row * columns + k): extent, first and last value.
    std::vector<double> rowLo_;
    std::vector<double> rowHi_;
    std::vector<double> rowFirst_;
    std::vector<double> rowLast_;
};

}  // namespace Graph
