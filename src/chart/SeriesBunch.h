#pragma once
// CSeriesBunch: the chart's data set. Every record appended (raw store), its running average
// (averaged store), per-column extremes, the series bound to it and the look-ups the plotters and
// the cursor read-out use; all shared between the acquisition thread (the writer) and the painters
// (readers) through the data set's gate.
//
// Columns: column 0 is a record's time, column k >= 1 is values[k - 1].
//
// Layout: by default every record is kept whole (the live data set). A data set narrowed to n
// value columns (SetWidth, the overlay's) keeps rows of the time and values[0..n-1] only; every
// look-up, extreme, average and envelope gives what whole records would for columns 0..n, bit for
// bit. Columns beyond n read 0 and keep their starting extremes, RecordAt gives nullptr (Values and
// Time read the rows), and of a record's date only the first record's is kept (FirstDate).
//
// Threads: writer operations (AppendRecord, Clear, SetWidth, AddSeries, RemoveSeries,
// SetAverageWindow) enter the gate themselves and must not be called by a thread that is inside it
// as a reader. Read operations (RecordAt, Values, Value, X, the look-ups, Minimum/Maximum, Bytes,
// the series list) are called inside the gate as a reader (CReaderScope over Gate()), or by the
// writer thread between its own writes. Count() and Width() may be called anywhere.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "chart/BunchGate.h"
#include "jobdata/Data.h"
#include "jobdata/VirtMemory.h"
#include "platform/Event.h"

namespace Graph {

class CBlockEnvelopes;
class CSeries;  // one plotted variable; defined by the chart control

inline constexpr int kBunchColumns = kMaxVariables + 1;  // time and 32 values
inline constexpr int kMaxBunchSeries = 33;
inline constexpr int kDefaultAverageWindow = 6;

// Starting extremes: time, then every value column.
inline constexpr double kTimeMinimumStart = 4294967295.0;
inline constexpr double kTimeMaximumStart = -2147483648.0;
inline constexpr double kValueMinimumStart = 1.7e+308;
inline constexpr double kValueMaximumStart = -1.7e+308;

// The value of a column of a record (column 0 the time); 0 for a column that does not exist.
double ColumnValue(const Data& record, int column);
// A double as a 64-bit integer, truncated toward zero; NaN is 0 and values beyond the range are
// clamped to it.
std::int64_t TruncateToInt64(double v);

class CSeriesBunch {
public:
    // A data set whose waits end only with its own destruction (tests, tools).
    CSeriesBunch();
    // stop: set once when the program shuts down; it ends every wait of the data set's gate, so
    // no thread stays blocked on a painter or writer that will never come back.
    explicit CSeriesBunch(platform::Event& stop);
    ~CSeriesBunch();
    CSeriesBunch(const CSeriesBunch&) = delete;
    CSeriesBunch& operator=(const CSeriesBunch&) = delete;

    // A data set for an off-screen copy of the chart (printing): it shares the stores, extremes,
    // average window and gate of `source`, which keep living as long as either needs them. Its
    // series list starts empty; x column, raw times, lag and start time are copied. A shared data
    // set reads only: AppendRecord, Clear and SetAverageWindow refuse.
    static std::unique_ptr<CSeriesBunch> Share(const CSeriesBunch& source);
    bool Shared() const { return shared_; }

    // ---- writer operations ----

    // Appends a record: extremes, raw store, averaged store. Returns its index, or -1 when the
    // record was not stored (the stop event ended the wait for the gate, memory ran out, or the
    // data set is shared). When only the averaged record could not be stored, the record is kept
    // and its average is made with the next append.
    std::int64_t AppendRecord(const Data& record);
    // Appends consecutive records under one entry of the gate, each as AppendRecord would. Returns
    // how many were stored (they are the first ones: the rest are not tried after a failure) and
    // sets firstIndex to the first one's index (-1 when none was stored).
    std::size_t AppendRecords(const Data* records, std::size_t count, std::int64_t& firstIndex);
    // Empties both stores and resets the extremes (the width stays). False when the stop event
    // ended the wait.
    bool Clear();
    // Keeps `values` value columns of each record from now on (1 to 32; below 0: whole records).
    // An empty data set takes the width as it is. One that holds records never loses a column:
    // a wider width copies its rows into the wider form (the new columns 0, as whole records
    // holding fewer values have them), a narrower one, or whole records asked of narrow rows, is
    // not taken (the width stays; whole records would want dates that narrow rows no longer hold).
    // False when the stop event ended the wait, memory ran out copying (the rows stay as they
    // were) or the data set is shared.
    bool SetWidth(int values);
    // Binds a series: its column is its position + 1. False when 33 are bound already (a series
    // that is bound already stays where it is and gives true), or on stop.
    bool AddSeries(CSeries* series);
    // Unbinds a series; the following series move down one column. False when it was not bound.
    bool RemoveSeries(const CSeries* series);
    // Sets the running-average window and, when it changed, recomputes every stored average from
    // record 1 on. Recomputing stops early, returning false, when `cancel` is raised or the stop
    // event fires; the averages from the record reached on keep the previous window then.
    bool SetAverageWindow(int window, const std::atomic<bool>* cancel = nullptr);

    // ---- reading ----

    std::size_t Count() const;
    // Value columns kept: -1 for whole records, else the width.
    int Width() const;
    // The record at i from the raw or the averaged store; nullptr past the end and for a narrowed
    // data set. A record whose average is not made yet is given raw.
    const Data* RecordAt(std::size_t i, bool averaged = false) const;
    // The values of record i from the raw or the averaged store (ValueColumns() of them: a
    // record's values[0..]), as RecordAt gives them; nullptr past the end.
    const double* Values(std::size_t i, bool averaged = false) const;
    // How many values Values gives: the width, or 32 for whole records.
    int ValueColumns() const;
    // The time of record i (0 past the end).
    std::int64_t Time(std::size_t i) const;
    // Memory the raw and averaged stores and their envelopes take, in bytes.
    std::size_t Bytes() const;
    // The first record's broken-down date and time; none while the data set is empty.
    std::optional<BrokenDownTime> FirstDate() const;
    // Column value of record i (0 past the end).
    double Value(std::size_t i, int column, bool averaged = false) const;
    // x(i): the x column of raw record i as a 64-bit integer; none past the end.
    std::optional<std::int64_t> X(std::size_t i) const;

    // Index of the first record whose x equals t. The walk from record 0 that stops where x
    // passes t, and the same answer by binary search while the x column has been ordered.
    std::optional<std::size_t> FindRecordAtTime(std::int64_t t) const;
    std::optional<std::size_t> FindRecordAtTimeLinear(std::int64_t t) const;
    // The smaller of the index of the smallest x >= min and the index of the largest x <= max
    // (the first record holding either); 0 when there is neither. Binary search while ordered.
    std::size_t FirstIndexInRange(double min, double max) const;
    std::size_t FirstIndexInRangeLinear(double min, double max) const;
    // Where a full redraw from record `first` ends: the record count, moved back while the x of
    // the record before lies beyond max (not before `first`), then forward by 2 (at most to the
    // count) so that the segment leaving the bottom edge is drawn. Binary search while ordered.
    std::size_t DrawAllEnd(std::size_t first, double max) const;
    // Whether the x values seen so far never decrease (time always; depth as it happens).
    bool XOrdered() const;
    // Whether the records' times seen so far never decrease, whatever the x column.
    bool TimeOrdered() const;
    // The smallest value count of the records appended since the data set was emptied (the
    // largest int when there are none).
    int FewestValues() const;

    double Minimum(int column) const;
    double Maximum(int column) const;

    // Per block of kEnvelopeBlock records, each column's extremes in the raw or averaged store
    // (BlockEnvelope.h). Its count may fall short of Count() (memory ran out, or an average not
    // made yet); blocks it does not hold are drawn record by record.
    const CBlockEnvelopes& Envelopes(bool averaged) const;

    // ---- series binding ----

    int SeriesCount() const { return seriesCount_; }
    CSeries* SeriesAt(int position) const;
    // Column of a bound series (position + 1), or -1 when it is not bound.
    int ColumnOf(const CSeries* series) const;

    // ---- settings ----

    int AverageWindow() const;
    // 0 in time mode, 1 in depth mode.
    int XColumn() const { return xColumn_.load(std::memory_order_acquire); }
    void SetXColumn(int column);
    bool RawTimes() const { return rawTimes_; }
    void SetRawTimes(bool raw) { rawTimes_ = raw; }

    // The overlay's time lag, given in seconds: minutes (at most 24) and seconds (0..59).
    void SetTimeLag(int seconds);
    int LagMinutes() const { return lagMinutes_; }
    int LagSeconds() const { return lagSeconds_; }
    int LagTotalSeconds() const { return lagMinutes_ * 60 + lagSeconds_; }
    // Broken-down start date-time of the overlay (set by its loader and by the view).
    void SetStartTime(const BrokenDownTime& start) { startTime_ = start; }
    const BrokenDownTime& StartTime() const { return startTime_; }

    // ---- gate ----

    CBunchGate& Gate() const;
    int Readers() const { return Gate().Readers(); }
    bool Idle() const { return Gate().Idle(); }

private:
    // One append inside the writer's gate: the record's index or -1 (memory ran out).
    std::int64_t AppendInside(const Data& record);
    // The same for a narrowed data set: the time, the first Width() values (`values` holds at
    // least that many) and the record's value count.
    std::int64_t AppendRow(std::int64_t time, const double* values, int count);
    bool CatchUpRowAverages();
    void NoteNonFiniteRow(std::size_t i);
    // The running average of narrow row i into `out` (Width() values).
    void AverageRowInto(double* out, std::size_t i, int window) const;
    // Copies the narrow rows into rows of `width` values; false when memory ran out.
    bool WidenRows(int width);
    std::int64_t RowX(const double* row) const;
    struct Store;
    explicit CSeriesBunch(std::shared_ptr<Store> store);

    std::int64_t XOf(const Data& raw) const;
    std::int64_t XAt(std::size_t i) const;  // i < Count()
    // Averages the raw records that have none yet; false when memory ran out.
    bool CatchUpAverages();
    void RebuildAveragedBlocks();
    // Notes the value columns of raw record i that are not finite; called in record order
    // before the record is averaged.
    void NoteNonFinite(std::size_t i);
    // The running average of record i into `out` (a copy of raw record i).
    void AverageInto(Data& out, std::size_t i, int window) const;

    std::shared_ptr<Store> store_;
    bool shared_ = false;
    std::array<CSeries*, kMaxBunchSeries> series_{};
    std::uint8_t seriesCount_ = 0;
    std::atomic<int> xColumn_{0};
    bool rawTimes_ = false;
    int lagMinutes_ = 0;
    int lagSeconds_ = 0;
    BrokenDownTime startTime_{};
};

}  // namespace Graph
