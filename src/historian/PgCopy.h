#pragma once
// PostgreSQL's binary COPY format for the records table's rows (job_id bigint, seq bigint,
// at timestamp, vals float8[]): written for storing, read back for replaying. Pure functions over
// bytes; every number big-endian as the format wants.
#include <cstdint>
#include <string>
#include <string_view>

namespace historian {

// The file header every binary COPY starts with, and the trailer that ends it.
void AppendCopyHeader(std::string& out);
void AppendCopyTrailer(std::string& out);
// One row: job id, seq, at (microseconds since 2000-01-01) and count values.
void AppendRecordRow(std::string& out, std::int64_t jobId, std::int64_t seq, std::int64_t at,
                     const double* values, int count);

// Reads rows of (seq bigint, at timestamp, vals float8[]) as COPY (SELECT seq, at, vals ...) TO
// STDOUT (FORMAT binary) sends them, one piece of data at a time (libpq hands over one row per
// piece, the first also carrying the file header, the last being the trailer).
struct CopiedRecord {
    std::int64_t seq = 0;
    std::int64_t at = 0;
    int count = 0;
    double values[32] = {};
};
enum class CopyPiece { kRow, kEnd, kBad };
// Takes one piece; the file header at its start is passed over (headerSeen keeps the state).
CopyPiece ReadRecordPiece(std::string_view piece, bool& headerSeen, CopiedRecord& out);

}  // namespace historian
