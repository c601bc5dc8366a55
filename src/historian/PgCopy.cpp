/*
 * Writes and reads PostgreSQL's binary COPY format for the records table. Put32 and Put64 emit
 * big-endian integers and Get32 and Get64 read them back. The writer emits a header, four-field
 * rows and a trailer. ReadRecordPiece checks bounds before each field it reads, and on any
 * mismatch returns kBad.
 */
#include "historian/PgCopy.h"

#include <bit>
#include <cstring>

namespace historian {

namespace {

constexpr char kSignature[] = "PGCOPY\n\377\r\n";  // 11 bytes with its final NUL
constexpr std::uint32_t kFloat8Oid = 701;

// Big-endian: 0x01020304 is written as the bytes 01 02 03 04.
void Put32(std::string& out, std::uint32_t v) {
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
    out.append(b, 4);
}

void Put64(std::string& out, std::uint64_t v) {
    Put32(out, static_cast<std::uint32_t>(v >> 32));
    Put32(out, static_cast<std::uint32_t>(v));
}

std::uint32_t Get32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint64_t Get64(const unsigned char* p) {
    return (std::uint64_t{Get32(p)} << 32) | Get32(p + 4);
}

}  // namespace

void AppendCopyHeader(std::string& out) {
    // The 11 signature bytes, the flags and the extension length make a 19-byte header, which is
    // the size ReadRecordPiece checks for.
    out.append(kSignature, 11);
    Put32(out, 0);  // flags
    Put32(out, 0);  // header extension length
}

void AppendCopyTrailer(std::string& out) {
    out.append("\xff\xff", 2);
}

void AppendRecordRow(std::string& out, std::int64_t jobId, std::int64_t seq, std::int64_t at,
                     const double* values, int count) {
    // A 16-bit field count for the four columns that follow. Each value is a 32-bit length, here
    // 8, followed by 8 big-endian bytes.
    out.append("\x00\x04", 2);
    for (const std::int64_t v : {jobId, seq, at}) {
        Put32(out, 8);
        Put64(out, static_cast<std::uint64_t>(v));
    }
    // A one-dimensional float8 array without NULLs (none dimensions when empty).
    Put32(out, static_cast<std::uint32_t>(12 + (count > 0 ? 8 : 0) + 12 * count));
    Put32(out, count > 0 ? 1 : 0);
    Put32(out, 0);
    Put32(out, kFloat8Oid);
    if (count > 0) {
        Put32(out, static_cast<std::uint32_t>(count));
        Put32(out, 1);
    }
    for (int i = 0; i < count; ++i) {
        Put32(out, 8);
        // bit_cast keeps the double's exact bits, including NaN and signed zero.
        Put64(out, std::bit_cast<std::uint64_t>(values[i]));
    }
}

CopyPiece ReadRecordPiece(std::string_view piece, bool& headerSeen, CopiedRecord& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    const unsigned char* const end = p + piece.size();
    if (!headerSeen) {
        // 19 bytes = 11 signature + 4 flags + 4 extension length. The extension length sits at
        // byte 15 and is skipped along with the extension.
        if (piece.size() < 19 || std::memcmp(p, kSignature, 11) != 0) return CopyPiece::kBad;
        const std::uint32_t extension = Get32(p + 15);
        if (piece.size() < 19 + std::size_t{extension}) return CopyPiece::kBad;
        p += 19 + extension;
        headerSeen = true;
    }
    if (end - p < 2) return CopyPiece::kBad;
    // A field count of -1 is the trailer. A row must have 3 fields, to match the SELECT of seq, at
    // and vals.
    const auto fields = static_cast<std::int16_t>((p[0] << 8) | p[1]);
    p += 2;
    if (fields == -1) return CopyPiece::kEnd;
    if (fields != 3) return CopyPiece::kBad;
    std::int64_t* targets[2] = {&out.seq, &out.at};
    for (std::int64_t* t : targets) {
        if (end - p < 12 || Get32(p) != 8) return CopyPiece::kBad;
        *t = static_cast<std::int64_t>(Get64(p + 4));
        p += 12;
    }
    // 16 bytes of array head: length, dimensions, a flags word that is not checked, and the
    // element type.
    if (end - p < 16) return CopyPiece::kBad;
    const std::uint32_t length = Get32(p);
    const std::uint32_t dims = Get32(p + 4);
    if (static_cast<std::size_t>(end - p - 4) < length || Get32(p + 12) != kFloat8Oid || dims > 1)
        return CopyPiece::kBad;
    p += 16;
    out.count = 0;
    if (dims == 0) return CopyPiece::kRow;
    if (end - p < 8) return CopyPiece::kBad;
    const std::uint32_t n = Get32(p);
    p += 8;
    // More than 32 elements would overrun CopiedRecord::values.
    if (n > 32 || static_cast<std::size_t>(end - p) < 12 * std::size_t{n}) return CopyPiece::kBad;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (Get32(p) != 8) return CopyPiece::kBad;  // a NULL element (never stored)
        out.values[i] = std::bit_cast<double>(Get64(p + 4));
        p += 12;
    }
    out.count = static_cast<int>(n);
    return CopyPiece::kRow;
}

}  // namespace historian
