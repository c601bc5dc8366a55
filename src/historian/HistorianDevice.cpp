/*
 * Turns one historian job into data-file text on demand. Open connects, checks the schema, loads
 * the job's headers and comments into notes_ through LoadNotes, and starts a binary COPY of its
 * records. Read hands out text_ and, once it is used up, calls Produce, which pulls COPY rows and
 * formats each after any notes whose position comes before it, then flushes the remaining notes
 * when the COPY ends. The wake descriptor is polled beside the database socket in both Open and
 * Produce, so Cancel ends either wait.
 */
#include "historian/HistorianDevice.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "historian/JobText.h"
#include "historian/PgCopy.h"
#include "historian/Schema.h"

namespace historian {

HistorianJobOptions::HistorianJobOptions(std::string conninfo, std::int64_t job, std::int32_t rate)
    : FileOptions("historian job " + std::to_string(job), rate), conninfo(std::move(conninfo)), job(job) {}

HistorianDevice::HistorianDevice(const HistorianJobOptions& options) : CFileDevice(options) {
    SetCsvMode(true);
}

HistorianDevice::~HistorianDevice() {
    HistorianDevice::Close();
}

bool HistorianDevice::Fail(platform::ErrorRecord& out, std::string text) {
    SetError(-1, std::move(text));
    // The error is stored on the device first and then copied out, so GetError and out report the
    // same text.
    out = GetError();
    db_.Close();
    return false;
}

bool HistorianDevice::Open(platform::ErrorRecord& out) {
    // Close clears the notes, the unread text and the connection left from an earlier open, so
    // reopening starts the job from its beginning.
    Close();
    const HistorianJobOptions& o = JobOptions();
    if (!db_.Connect(o.conninfo, PgConnection::kConnectTimeoutMs, wake_.fd())) return Fail(out, db_.Error());
    std::string error;
    const int version = ReadSchemaVersion(db_, &error);
    if (version < 0) return Fail(out, "The historian could not be read: " + error + ".");
    // A negative version means the read itself failed; 0 means the historian tables are absent.
    if (version == 0) return Fail(out, "The database holds no historian tables.");
    if (!LoadNotes(out)) return false;
    // The job's id is a number of ours, so it can stand in the COPY text (which takes no parameters).
    const std::string sql =
        "COPY (SELECT seq, at, vals FROM historian.records WHERE job_id = " + std::to_string(o.job) +
        " ORDER BY seq) TO STDOUT (FORMAT binary)";
    PGconn* c = db_.Raw();
    if (!PQsendQuery(c, sql.c_str()))
        return Fail(out, "The job could not be read: " + std::string(PQerrorMessage(c)));
    // PQsendQuery does not block; this loop waits on both the socket and the wake fd until the
    // first result is ready, so Cancel can interrupt a slow server.
    while (PQisBusy(c)) {
        pollfd fds[2] = {{PQsocket(c), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
        ::poll(fds, 2, -1);
        if (fds[1].revents & POLLIN) return Fail(out, "The reading of the job was cancelled.");
        if (!PQconsumeInput(c))
            return Fail(out, "The job could not be read: " + std::string(PQerrorMessage(c)));
    }
    // A binary COPY answers first with a PGRES_COPY_OUT result; any other status, or no result at
    // all, means the query failed.
    PgResult first(PQgetResult(c));
    if (!first || PQresultStatus(first.get()) != PGRES_COPY_OUT)
        return Fail(out, "The job could not be read: " +
                             std::string(first ? PQresultErrorMessage(first.get()) : PQerrorMessage(c)));
    copying_ = true;
    // Setting headerSeen_ to false makes ReadRecordPiece expect the COPY's binary file header
    // before the first row.
    headerSeen_ = finished_ = false;
    endOfData_ = false;
    state_ = kOpen;
    return true;
}

bool HistorianDevice::LoadNotes(platform::ErrorRecord& out) {
    const std::string id = std::to_string(JobOptions().job);
    auto job = db_.Query("SELECT 1 FROM historian.jobs WHERE id = $1", {id});
    if (!job) return Fail(out, "The historian could not be read: " + db_.Error() + ".");
    if (PQntuples(job->get()) == 0) return Fail(out, "The historian holds no job " + id + ".");
    auto headers = db_.Query(
        "SELECT seq, text, firmware, fpga FROM historian.headers WHERE job_id = $1 ORDER BY seq", {id});
    auto comments =
        db_.Query("SELECT seq, text FROM historian.comments WHERE job_id = $1 ORDER BY seq", {id});
    if (!headers || !comments) return Fail(out, "The historian could not be read: " + db_.Error() + ".");
    // Both in stream order, merged; a header the same as the one before it is a reconnection's
    // and left out, as the data file leaves it out.
    const PGresult* h = headers->get();
    const PGresult* m = comments->get();
    int hi = 0, mi = 0;
    std::string before;
    // Merge by position: whichever list has the smaller next seq goes first, and an exhausted list
    // reads as INT64 max so the other list drains; on equal seqs the comment goes first.
    while (hi < PQntuples(h) || mi < PQntuples(m)) {
        const std::int64_t hs =
            hi < PQntuples(h) ? std::atoll(PQgetvalue(h, hi, 0)) : std::numeric_limits<std::int64_t>::max();
        const std::int64_t ms =
            mi < PQntuples(m) ? std::atoll(PQgetvalue(m, mi, 0)) : std::numeric_limits<std::int64_t>::max();
        if (hs < ms) {
            // The NUL separators keep the three fields apart in the comparison, so text "ab" with
            // firmware "c" differs from "a" with "bc".
            std::string key =
                std::string(PQgetvalue(h, hi, 1)) + '\0' + PQgetvalue(h, hi, 2) + '\0' + PQgetvalue(h, hi, 3);
            if (key != before)
                notes_.push_back(
                    {hs, DataFileHeader(PQgetvalue(h, hi, 1), PQgetvalue(h, hi, 2), PQgetvalue(h, hi, 3))});
            before = std::move(key);
            ++hi;
        } else {
            notes_.push_back({ms, DataFileComment(PQgetvalue(m, mi, 1))});
            ++mi;
        }
    }
    return true;
}

void HistorianDevice::Close() {
    db_.Close();
    notes_.clear();
    text_.clear();
    offset_ = 0;
    copying_ = false;
    state_ = kClosed;
}

void HistorianDevice::Cancel(int code) {
    // The base class records the code first; signalling the wake fd then makes any poll in Open or
    // Produce return at once.
    CDevice::Cancel(code);
    wake_.Signal();
}

void HistorianDevice::TakeNotesBefore(std::int64_t seq) {
    // Strictly less: a note with the same seq as the row waits for the next row, or for the flush
    // when the COPY ends.
    while (!notes_.empty() && notes_.front().seq < seq) {
        text_ += notes_.front().text;
        notes_.pop_front();
    }
}

bool HistorianDevice::Produce(std::size_t want) {
    PGconn* c = db_.Raw();
    CopiedRecord row;
    // Whole records and notes are appended, so text_ can run past want by up to one record plus
    // the notes before it.
    while (text_.size() < want && !finished_) {
        char* piece = nullptr;
        // In async mode a return of 0 means no complete row is buffered yet, -1 means the COPY
        // ended, and -2 means an error.
        const int n = PQgetCopyData(c, &piece, 1);
        if (n > 0) {
            const CopyPiece kind =
                ReadRecordPiece(std::string_view(piece, static_cast<std::size_t>(n)), headerSeen_, row);
            PQfreemem(piece);
            if (kind == CopyPiece::kBad) {
                SetError(-1, "The job's records could not be read: the database sent something else.");
                return false;
            }
            if (kind == CopyPiece::kRow) {
                TakeNotesBefore(row.seq);
                AppendDataFileRecord(text_, row.at, row.values, row.count);
            }
            continue;
        }
        if (n == 0) {
            pollfd fds[2] = {{PQsocket(c), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
            ::poll(fds, 2, -1);
            // No error is set here; Read sees the cancelCode_ set by Cancel and returns -2.
            if (fds[1].revents & POLLIN) return false;  // cancelled
            if (!PQconsumeInput(c)) {
                SetError(-1, "The job could not be read: " + std::string(PQerrorMessage(c)));
                return false;
            }
            continue;
        }
        if (n == -2) {
            SetError(-1, "The job could not be read: " + std::string(PQerrorMessage(c)));
            return false;
        }
        // The COPY ended: its result says whether it ended well.
        bool ok = true;
        std::string why;
        // PQgetResult is called until it returns null so the connection ends up idle; the message
        // of the last failing result is the one kept.
        while (PGresult* raw = PQgetResult(c)) {
            PgResult r(raw);
            if (PQresultStatus(raw) != PGRES_COMMAND_OK) {
                ok = false;
                why = PQresultErrorMessage(raw);
            }
        }
        if (!ok) {
            SetError(-1, "The job could not be read: " + why);
            return false;
        }
        // Notes after the last record, including every note of a job with no records, are flushed
        // here.
        TakeNotesBefore(std::numeric_limits<std::int64_t>::max());
        finished_ = true;
    }
    return true;
}

int HistorianDevice::Read(void* buffer, int length) {
    if (!copying_) {
        SetError(kInvalidHandleCode, "Sorry! Unable to read as handle not opened");
        return -1;
    }
    if (state_ == kPaused || cancelCode_ != 0) return -2;
    // Only once all formatted text has been handed out is the buffer reset and refilled, asking
    // for at least the caller's length.
    if (offset_ == text_.size()) {
        text_.clear();
        offset_ = 0;
        if (!Produce(static_cast<std::size_t>(std::max(length, 1)))) return cancelCode_ != 0 ? -2 : -1;
    }
    // Still empty after Produce means the job is finished and nothing remained, so 0 reports end
    // of data.
    if (text_.empty()) {
        endOfData_ = true;
        return 0;
    }
    // Example: length 4096, text_ of 10000 bytes and offset_ 8192 give n = 1808, and the next Read
    // refills the buffer.
    const std::size_t n = std::min(text_.size() - offset_, static_cast<std::size_t>(std::max(length, 0)));
    std::memcpy(buffer, text_.data() + offset_, n);
    offset_ += n;
    bytesRead_ += n;
    endOfData_ = false;
    return static_cast<int>(n);
}

}  // namespace historian
