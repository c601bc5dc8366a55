#pragma once
// Reading an overlay file: reference data (a planned schedule, an earlier job) drawn as dashed
// curves over the live ones. Two formats:
//
//   native: the logger's own text, "#" header lines (a job header block), "##" comment lines and
//           numeric data lines "TIME v1 v2 ..." (time in seconds since 00:00, up to 32 values);
//   ASCII:  comma-separated text, a first line of titles "Time,Name (unit),..." and data lines
//           "TIME,v1,v2,..." (time in seconds or minutes, up to 4 values).
//
// A data line's time is placed on the loader's date: its seconds since 00:00 (hours wrap at 24,
// the date never moves), as local wall-clock time.
//
// The reader is pure apart from its LineReader: no threads, no chart. One Step reads one item and
// hands it to a sink. Bad input never throws: what is sound is delivered, the rest is described
// in Problems() with its line number.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jobdata/Data.h"
#include "jobdata/JobHeader.h"
#include "jobdata/JobHeaderParser.h"

class LineReader;

struct OverlayFormat {
    bool native = true;
    int secondsPerUnit = 1;  // 1, or 60 for an ASCII file whose time counts minutes
    int columnLimit = 32;    // values taken from a data line

    static OverlayFormat Native() { return {true, 1, 32}; }
    static OverlayFormat Ascii(bool timeInSeconds) { return {false, timeInSeconds ? 1 : 60, 4}; }
    // The `format` setting: 0 native, anything else ASCII.
    static OverlayFormat FromSettings(int format, bool timeInSeconds) {
        return format == 0 ? Native() : Ascii(timeInSeconds);
    }
};

// A batching sink's records, read in place: `records` is sized to the sink's batch, and every
// value of every record from `dirty` on is zero (a record is read over the one before it without
// clearing it first).
struct OverlayRecordBatch {
    std::vector<Data> records;
    int dirty = 0;
};

// Who receives what the reader finds, in file order, on the reading thread.
class IOverlaySink {
public:
    virtual ~IOverlaySink() = default;
    // The overlay's variables (names, units, count); a later header replaces an earlier one.
    virtual void OnOverlayHeader(const JobHeader& header) = 0;
    virtual void OnOverlayRecord(const Data& record) = 0;
    // How many records the sink takes at once. Above 1, the reader gathers data records and hands
    // them over by OnOverlayRecords: when that many are read, before a header, and when the
    // reading ends. 1 (the default): each record by OnOverlayRecord as soon as it is read.
    virtual std::size_t OverlayBatch() const { return 1; }
    // Consecutive records in file order; the pointer is valid during the call only.
    virtual void OnOverlayRecords(const Data* records, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) OnOverlayRecord(records[i]);
    }
    // The first `count` records of a batch. A sink may keep them without a copy by swapping
    // `batch` with one of its own (empty, or with its `dirty` true); the default hands them to
    // OnOverlayRecords.
    virtual void OnOverlayBatch(OverlayRecordBatch& batch, std::size_t count) {
        OnOverlayRecords(batch.records.data(), count);
    }
};

inline constexpr std::size_t kOverlayLineSize = 1024;  // a line keeps at most 1023 bytes
inline constexpr std::size_t kOverlayNameChars = 24;   // ASCII header: characters of a name
inline constexpr std::size_t kOverlayUnitChars = 4;    // ASCII header: characters of a unit

// The ASCII format's first line: the first field (the time's title) is skipped, each further
// field up to columnLimit names one variable, "Name (unit)" or just "Name".
JobHeader ParseAsciiOverlayHeader(std::string_view line, int columnLimit);

// The calendar value of each hour of one date, found once (mktime per line would cost more than
// the rest of the line's reading).
struct OverlayHourCache {
    bool valid[24] = {};
    std::int64_t base[24] = {};
    BrokenDownTime tm[24] = {};
};

// One data line into a record on `date` (only its day, month and year are used). Empty text
// on success, otherwise why the line cannot be read. `cache` (optional) belongs to this date.
std::string ParseOverlayDataLine(std::string_view line, const OverlayFormat& format,
                                 const BrokenDownTime& date, Data& out, OverlayHourCache* cache = nullptr);

// `time` at 00:00:00 of its local date (the loader's date).
BrokenDownTime OverlayLoaderDate(std::int64_t time);

class COverlayReader {
public:
    static constexpr std::size_t kMaxProblems = 16;

    COverlayReader(LineReader& reader, const OverlayFormat& format, const BrokenDownTime& loaderDate);

    // Reads the next item and hands it to the sink. False when the load is over: end of the
    // file, the reader stopped, or a data line that cannot be read (Problems() tells which).
    bool Step(IOverlaySink& sink);
    // Hands the records gathered for a batching sink over now (a cancelled load calls it; Step
    // does when it returns false).
    void Flush(IOverlaySink& sink);

    std::uint64_t Records() const { return records_; }
    // The line the reader is on (1-based), for messages.
    std::uint64_t Line() const { return line_; }
    // What was wrong with the file, in order, each "line N: ..."; at most kMaxProblems, the rest
    // counted in MoreProblems().
    const std::vector<std::string>& Problems() const { return problems_; }
    std::uint64_t MoreProblems() const { return moreProblems_; }
    // Whether a line that could not be read ended the load early.
    bool EndedEarly() const { return endedEarly_; }
    // One text for the user: the problems, or empty.
    std::string Summary() const;

private:
    bool NativeStep(IOverlaySink& sink);
    bool NativeHeader(IOverlaySink& sink);
    bool AsciiHeaderStep(IOverlaySink& sink);
    bool DataStep(IOverlaySink& sink, bool native);
    // The complete data lines buffered one after another, read in place into the batch, up to a
    // full batch; false when it took none (a line it cannot take whole is left to DataStep).
    bool DataRun(IOverlaySink& sink);
    // Reads a data line into the record it goes to (the batch's next one, or record_) and, when
    // sound, counts it and hands it (or the full batch) over. Empty, or why it cannot be read.
    std::string TakeDataLine(std::string_view text, const char* readable, IOverlaySink& sink);
    // Reads one line into line_; its length, or -1 when nothing was read. `longLine` tells
    // whether it was longer than the buffer (its rest is consumed and dropped).
    int ReadLine(bool* longLine = nullptr);
    bool SkipLine();
    void Problem(std::string text);

    LineReader& reader_;
    OverlayFormat format_;
    BrokenDownTime date_;
    OverlayHourCache hours_;
    bool asciiHeaderDone_ = false;
    JobHeaderParser parser_;
    char buffer_[kOverlayLineSize]{};  // cleared once: numbers near a line's end are read ahead into it
    Data record_{};                    // the record a line is read into for a sink that takes one at a time
    int dirtyValues_ = 0;              // record_'s values from here on are zero
    OverlayRecordBatch batch_;         // a batching sink's records; the first batchCount_ not handed over yet
    std::size_t batchCount_ = 0;
    std::uint64_t records_ = 0;
    std::uint64_t line_ = 0;
    std::vector<std::string> problems_;
    std::uint64_t moreProblems_ = 0;
    bool endedEarly_ = false;
};
