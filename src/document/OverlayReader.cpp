#include "document/OverlayReader.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "jobdata/PlainDecimalReader.h"
#include "link/LineReader.h"
#include "link/LoggerProtocol.h"
#include "platform/Utf8.h"

namespace {

// Times beyond this many seconds (about 31 million years) cannot be a schedule; they would also
// overflow the arithmetic below.
constexpr double kMaxOverlaySeconds = 1e15;

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',';
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Text of a file written on Windows (its code page) as UTF-8; UTF-8 stays as it is.
std::string Widen(std::string_view bytes) {
    return platform::NeedsUtf8Repair(bytes) ? platform::Utf8FromWindowsText(bytes) : std::string(bytes);
}

// The whole token as a number: a leading sign, digits, a point, an exponent; "nan" and "inf" as
// well. False for anything else, and for numbers beyond the double range.
bool ParseNumber(std::string_view token, double& out) {
    const char* first = token.data();
    const char* last = token.data() + token.size();
    if (first != last && *first == '+') ++first;  // fast_float takes no plus sign
    const auto [p, ec] = fast_float::from_chars(first, last, out);
    // Infinity (written out or beyond the double range) cannot be drawn or averaged; NaN is a gap.
    return ec == std::errc() && p == last && first != last && !std::isinf(out);
}

// A token for a message: at most 40 characters.
std::string Quoted(std::string_view token) {
    const std::string wide = Widen(token);
    return "\"" + std::string(platform::Utf8Prefix(wide, 40)) + "\"";
}

}  // namespace

JobHeader ParseAsciiOverlayHeader(std::string_view line, int columnLimit) {
    JobHeader header;
    header.dialName = "";
    header.dialIndex = -1;
    line = TrimRight(line);
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        fields.push_back(
            line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // A comma at the end of the line opens no column (a spreadsheet's trailing separator).
    if (fields.size() > 1 && fields.back().empty()) fields.pop_back();
    int count = 0;
    for (std::size_t i = 1; i < fields.size() && count < columnLimit && count < kMaxVariables; ++i) {
        const std::string field = Widen(fields[i]);
        if (!field.empty() && (field.front() == '\r' || field.front() == '\n')) continue;
        std::string_view name = field;
        std::string_view unit;
        if (const std::size_t open = field.find('('); open != std::string::npos) {
            name = std::string_view(field).substr(0, open);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
            const std::size_t close = field.find(')', open + 1);
            unit = std::string_view(field).substr(
                open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        }
        header.names[count] = platform::Utf8Prefix(name, kOverlayNameChars);
        header.units[count] = platform::Utf8Prefix(unit, kOverlayUnitChars);
        header.variableList[count] = count;
        ++count;
    }
    header.varCount = count;
    return header;
}

namespace {

// ParseOverlayDataLine without clearing `out` first: every field but the values is set, the
// values from 0 up to `written` (also on failure). The reader keeps one record and clears only
// the values an earlier line left beyond this one's count (clearing all 336 bytes per line was a
// fifth of the line's cost).
// A line held in a larger buffer names the buffer's end as `readable` (null: the line's end), so
// that its last numbers are read ahead as fast as the others.
std::string ParseDataLineInto(std::string_view line, const OverlayFormat& format, const BrokenDownTime& date,
                              Data& out, OverlayHourCache* cache, int& written,
                              const char* readable = nullptr) {
    const char* const readableEnd =
        readable && readable > line.data() + line.size() ? readable : line.data() + line.size();
    written = 0;
    out.fraction = 0;
    out.count = 0;
    out.tm = BrokenDownTime{};
    out.time = 0;
    std::size_t i = 0;
    auto next = [&]() -> std::string_view {
        while (i < line.size() && IsSeparator(line[i])) ++i;
        const std::size_t b = i;
        while (i < line.size() && !IsSeparator(line[i])) ++i;
        return line.substr(b, i - b);
    };
    // The time and the values after it, while they are plain decimals, in one call; they are
    // taken once the time has passed its checks.
    const int limit = std::min(format.columnLimit, kMaxVariables);
    double plain[kMaxVariables + 1];
    const char* afterPlain = line.data();
    const int plainCount = jobdata::ReadPlainDecimals(afterPlain, line.data() + line.size(), readableEnd,
                                                      plain, limit > 0 ? limit + 1 : 1);
    std::string_view timeToken;
    double units = 0;
    if (plainCount > 0) {
        units = plain[0];
        timeToken = next();
    } else {
        timeToken = next();
        if (timeToken.empty() || timeToken.front() == '\r' || timeToken.front() == '\n')
            return "the line holds no time";
        if (!ParseNumber(timeToken, units)) return "the time " + Quoted(timeToken) + " is not a number";
    }
    const double seconds = units * format.secondsPerUnit;
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kMaxOverlaySeconds)
        return "the time " + Quoted(timeToken) + " is out of range";
    const auto t = static_cast<std::int64_t>(seconds);  // truncated to whole seconds
    out.tm.sec = static_cast<std::int32_t>(t % 60);
    out.tm.min = static_cast<std::int32_t>((t / 60) % 60);
    out.tm.hour = static_cast<std::int32_t>((t / 3600) % 24);
    out.tm.mday = date.mday;
    out.tm.mon = date.mon;
    out.tm.year = date.year > 1900 ? date.year - 1900 : date.year;
    out.tm.isdst = -1;
    int count = 0;
    if (plainCount > 1) {
        count = plainCount - 1;
        for (int k = 0; k < count; ++k) out.values[static_cast<std::size_t>(k)] = plain[k + 1];
        i = static_cast<std::size_t>(afterPlain - line.data());
        written = count;
    }
    while (count < limit) {
        // The plain decimals that follow each other in one call; any other token as below.
        const char* at = line.data() + i;
        count += jobdata::ReadPlainDecimals(at, line.data() + line.size(), readableEnd,
                                            &out.values[static_cast<std::size_t>(count)], limit - count);
        i = static_cast<std::size_t>(at - line.data());
        written = count;
        if (count == limit) break;
        const std::string_view token = next();
        if (token.empty()) break;
        if (token.front() == '\r' || token.front() == '\n') continue;
        double v = 0;
        if (!ParseNumber(token, v)) return "the value " + Quoted(token) + " is not a number";
        out.values[static_cast<std::size_t>(count++)] = v;
        written = count;
    }
    out.count = count;
    const int h = out.tm.hour;
    if (cache && !cache->valid[h]) {
        BrokenDownTime hour = out.tm;
        hour.min = hour.sec = 0;
        cache->base[h] = LocalCalendarTime(hour);
        cache->tm[h] = hour;
        cache->valid[h] = true;
    }
    if (cache) {
        out.time = cache->base[h] + out.tm.min * 60 + out.tm.sec;
        out.tm.wday = cache->tm[h].wday;
        out.tm.yday = cache->tm[h].yday;
        out.tm.isdst = cache->tm[h].isdst;
        return {};
    }
    BrokenDownTime tm = out.tm;
    out.time = LocalCalendarTime(tm);
    out.tm.wday = tm.wday;
    out.tm.yday = tm.yday;
    out.tm.isdst = tm.isdst;
    return {};
}

}  // namespace

std::string ParseOverlayDataLine(std::string_view line, const OverlayFormat& format,
                                 const BrokenDownTime& date, Data& out, OverlayHourCache* cache) {
    out = Data{};
    int written = 0;
    return ParseDataLineInto(line, format, date, out, cache, written);
}

BrokenDownTime OverlayLoaderDate(std::int64_t time) {
    BrokenDownTime tm = LocalBrokenDownTime(time);
    tm.hour = tm.min = tm.sec = 0;
    tm.isdst = -1;
    LocalCalendarTime(tm);
    return tm;
}

COverlayReader::COverlayReader(LineReader& reader, const OverlayFormat& format,
                               const BrokenDownTime& loaderDate)
    : reader_(reader), format_(format), date_(loaderDate) {}

void COverlayReader::Problem(std::string text) {
    if (problems_.size() < kMaxProblems)
        problems_.push_back("line " + std::to_string(line_) + ": " + std::move(text));
    else
        ++moreProblems_;
}

std::string COverlayReader::Summary() const {
    std::string s;
    for (const std::string& p : problems_) {
        if (!s.empty()) s += "\n";
        s += p;
    }
    if (moreProblems_ > 0) s += "\n(" + std::to_string(moreProblems_) + " more)";
    return s;
}

int COverlayReader::ReadLine(bool* longLine) {
    const std::uint64_t before = reader_.Consumed();
    const int n = reader_.ReadLine(buffer_, static_cast<int>(kOverlayLineSize));
    const std::uint64_t taken = reader_.Consumed() - before;
    if (taken == 0) return -1;
    ++line_;
    // The taken bytes may also hold the line end and an LF left from the previous line's CR.
    if (longLine)
        *longLine = n == static_cast<int>(kOverlayLineSize) - 1 && taken > static_cast<std::uint64_t>(n) + 3;
    return n;
}

bool COverlayReader::SkipLine() {
    if (reader_.SkipLine() <= 0) return false;
    ++line_;
    return true;
}

void COverlayReader::Flush(IOverlaySink& sink) {
    if (batchCount_ == 0) return;
    const std::size_t count = batchCount_;
    batchCount_ = 0;
    sink.OnOverlayBatch(batch_, count);
}

bool COverlayReader::Step(IOverlaySink& sink) {
    if (reader_.IsStopped()) {
        Flush(sink);
        return false;
    }
    const std::uint64_t before = reader_.Consumed();
    bool more = format_.native      ? NativeStep(sink)
                : !asciiHeaderDone_ ? AsciiHeaderStep(sink)
                                    : DataStep(sink, false);
    // A step that took no byte would be taken again and again: the line reader cannot take what
    // comes next, so the reading ends here with a word.
    if (more && reader_.Consumed() == before) {
        Problem("the line after line " + std::to_string(line_) + " cannot be read; reading stopped");
        more = false;
    }
    if (!more) Flush(sink);
    return more;
}

bool COverlayReader::NativeStep(IOverlaySink& sink) {
    char c[2];
    if (reader_.Peek(1, c) != 1) return false;
    if (c[0] == '#') {
        const int n = reader_.Peek(2, c);
        if (n == 2 && c[1] == '#') return SkipLine();
        return NativeHeader(sink);
    }
    if (c[0] >= '0' && c[0] <= '9') return (sink.OverlayBatch() > 1 && DataRun(sink)) || DataStep(sink, true);
    return SkipLine();
}

bool COverlayReader::NativeHeader(IOverlaySink& sink) {
    parser_.Reset();
    parser_.SetCsvMode(false);
    parser_.PresetVariableList();
    const std::uint64_t first = line_ + 1;
    for (;;) {
        char c[2];
        const int n = reader_.Peek(2, c);
        // A last header line without a line end is still part of the block.
        if (n < 1 || c[0] != '#' || (n == 2 && c[1] == '#')) break;
        const int len = ReadLine();
        if (len < 0) break;
        const std::string_view text(buffer_, static_cast<std::size_t>(len));
        if (platform::NeedsUtf8Repair(text)) {
            const std::string repaired = platform::Utf8FromWindowsText(text);
            parser_.FeedLine(repaired);
        } else {
            parser_.FeedLine(text);
        }
        if (n < 2) break;
    }
    JobHeader header;
    parser_.Complete(header);
    if (header.varCount > 0) {
        Flush(sink);  // the records before the header keep their place
        sink.OnOverlayHeader(header);
        return true;
    }
    // The block is dropped; the lines after it are read as usual (none is skipped).
    const std::uint64_t last = line_;
    line_ = first;
    Problem("the header block (to line " + std::to_string(last) + ") names no variable; it was dropped");
    line_ = last;
    char c;
    return reader_.Peek(1, &c) == 1;
}

bool COverlayReader::AsciiHeaderStep(IOverlaySink& sink) {
    const int n = ReadLine();
    if (n < 0) return false;
    asciiHeaderDone_ = true;
    const JobHeader header =
        ParseAsciiOverlayHeader(std::string_view(buffer_, static_cast<std::size_t>(n)), format_.columnLimit);
    if (header.varCount == 0) Problem("the first line names no variable after the time's title");
    sink.OnOverlayHeader(header);
    return true;
}

bool COverlayReader::DataStep(IOverlaySink& sink, bool native) {
    bool longLine = false;
    const int n = ReadLine(&longLine);
    if (n < 0) return false;
    if (longLine) {
        // Its last value would be cut anywhere: the line is left out, the ones after it are read.
        Problem("the line is longer than " + std::to_string(kOverlayLineSize - 1) +
                " bytes; it was left out");
        return true;
    }
    const std::string_view text(buffer_, static_cast<std::size_t>(n));
    // A blank line (a spreadsheet's empty row, the end of the file) holds no record; stopping
    // there would lose the lines after it.
    if (!native && TrimRight(text).empty()) return true;
    const std::string why = TakeDataLine(text, buffer_ + sizeof buffer_, sink);
    if (!why.empty()) {
        Problem(why + "; reading stopped there");
        endedEarly_ = true;
        return false;
    }
    return true;
}

std::string COverlayReader::TakeDataLine(std::string_view text, const char* readable, IOverlaySink& sink) {
    const std::size_t batch = sink.OverlayBatch();
    int written = 0;
    if (batch <= 1) {
        const std::string why = ParseDataLineInto(text, format_, date_, record_, &hours_, written, readable);
        // Values beyond this line's are zero, as in a fresh record.
        for (int k = written; k < dirtyValues_; ++k) record_.values[static_cast<std::size_t>(k)] = 0;
        dirtyValues_ = written;
        if (!why.empty()) return why;
        ++records_;
        sink.OnOverlayRecord(record_);
        return {};
    }
    // A swapped-in batch may come empty.
    if (batch_.records.size() != batch) batch_.records.resize(batch);
    Data& record = batch_.records[batchCount_];
    const std::string why = ParseDataLineInto(text, format_, date_, record, &hours_, written, readable);
    for (int k = written; k < batch_.dirty; ++k) record.values[static_cast<std::size_t>(k)] = 0;
    batch_.dirty = std::max(batch_.dirty, written);
    if (!why.empty()) return why;
    ++records_;
    if (++batchCount_ >= batch) Flush(sink);
    return {};
}

bool COverlayReader::DataRun(IOverlaySink& sink) {
    const std::string_view bytes = reader_.Contiguous();
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    const char* const readable = reader_.ReadableEnd();
    std::size_t lines = 0;
    // Up to a full batch, so that a cancel or the progress is seen at least once a batch.
    const std::size_t most = sink.OverlayBatch();
    while (lines < most && p != end && *p >= '0' && *p <= '9') {
        const char* stop = LineReader::FindLineEnd(p, static_cast<std::size_t>(end - p));
        if (!stop) break;  // the line goes on past what is buffered here
        const char* next = stop + 1;
        if (*stop == '\r') {
            if (next == end) break;  // half of a CR LF, perhaps: the next read tells
            if (*next == '\n') ++next;
        }
        const auto length = static_cast<std::size_t>(stop - p);
        if (length >= kOverlayLineSize - 1) break;  // too long: DataStep says so
        // A line that cannot be read is left where it is: DataStep reads it again and says why.
        ++line_;
        if (!TakeDataLine(std::string_view(p, length), readable, sink).empty()) {
            --line_;
            break;
        }
        ++lines;
        p = next;
    }
    reader_.Advance(static_cast<unsigned>(p - bytes.data()));
    return lines > 0;
}
