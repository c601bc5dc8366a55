// PostgreSQL's binary COPY rows as the replay reads them: a row, the end, and every cut or bent
// piece refused without reading past it.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "historian/PgCopy.h"

using namespace historian;

namespace {

void Put32(std::string& s, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) s.push_back(static_cast<char>(v >> shift));
}
void Put64(std::string& s, std::uint64_t v) {
    Put32(s, static_cast<std::uint32_t>(v >> 32));
    Put32(s, static_cast<std::uint32_t>(v));
}

// A (seq, at, vals) row as the server sends it, with the file header in front when asked.
std::string Row(bool withHeader, std::int64_t seq, std::int64_t at, const std::vector<double>& values) {
    std::string s;
    if (withHeader) {
        AppendCopyHeader(s);
    }
    s.append("\x00\x03", 2);
    Put32(s, 8);
    Put64(s, static_cast<std::uint64_t>(seq));
    Put32(s, 8);
    Put64(s, static_cast<std::uint64_t>(at));
    const bool any = !values.empty();
    Put32(s, static_cast<std::uint32_t>(12 + (any ? 8 : 0) + 12 * values.size()));
    Put32(s, any ? 1 : 0);
    Put32(s, 0);
    Put32(s, 701);
    if (any) {
        Put32(s, static_cast<std::uint32_t>(values.size()));
        Put32(s, 1);
    }
    for (double v : values) {
        Put32(s, 8);
        Put64(s, std::bit_cast<std::uint64_t>(v));
    }
    return s;
}

}  // namespace

TEST(BinaryCopy, ReadsRowsAfterTheFileHeaderAndTheEnd) {
    bool header = false;
    CopiedRecord r;
    ASSERT_EQ(ReadRecordPiece(Row(true, 41, -5, {1.5, -2.25}), header, r), CopyPiece::kRow);
    EXPECT_TRUE(header);
    EXPECT_EQ(r.seq, 41);
    EXPECT_EQ(r.at, -5);
    ASSERT_EQ(r.count, 2);
    EXPECT_EQ(r.values[1], -2.25);
    ASSERT_EQ(ReadRecordPiece(Row(false, 42, 7, {}), header, r), CopyPiece::kRow);
    EXPECT_EQ(r.count, 0);
    std::string end;
    AppendCopyTrailer(end);
    EXPECT_EQ(ReadRecordPiece(end, header, r), CopyPiece::kEnd);
    // A job without records: header and end in one piece.
    bool fresh = false;
    std::string empty;
    AppendCopyHeader(empty);
    AppendCopyTrailer(empty);
    EXPECT_EQ(ReadRecordPiece(empty, fresh, r), CopyPiece::kEnd);
}

TEST(BinaryCopy, EveryCutOrBentPieceIsRefused) {
    const std::string whole = Row(true, 1, 2, {3, 4, 5});
    for (std::size_t n = 0; n < whole.size(); ++n) {
        bool header = false;
        CopiedRecord r;
        EXPECT_EQ(ReadRecordPiece(std::string_view(whole).substr(0, n), header, r), CopyPiece::kBad) << n;
    }
    std::string tooMany = Row(false, 1, 2, std::vector<double>(33, 1.0));
    bool header = true;
    CopiedRecord r;
    EXPECT_EQ(ReadRecordPiece(tooMany, header, r), CopyPiece::kBad);
    std::string notFloat = Row(false, 1, 2, {1.0});
    notFloat[2 + 12 + 12 + 4 + 8 + 2] = 0;  // the elements' type: int4's (23), not float8's
    notFloat[2 + 12 + 12 + 4 + 8 + 3] = 23;
    EXPECT_EQ(ReadRecordPiece(notFloat, header, r), CopyPiece::kBad);
}
