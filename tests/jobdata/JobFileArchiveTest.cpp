/*
 * Pins the job archive format shared by EncodeJobArchive, DecodeJobArchive, CArchiveWriter and
 * CArchiveReader: a little-endian version number, the JobInformation strings, tables, flags and
 * letter code in fixed order, then from version 3 on a tagged section of time lists per marker
 * kind. Expected bytes are built by hand with Le32, Le64 and W and compared exactly, and every
 * version from 1 to 7 is encoded and decoded to show which fields each carries. Cut or oversized
 * input must make the decoder throw ArchiveError and leave its outputs unchanged, except that a
 * missing or incomplete marker tag ends decoding quietly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "jobdata/JobArchive.h"
#include "jobdata/JobFile.h"
#include "jobdata/Utf16.h"

namespace {

std::string Le32(std::uint32_t v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}
// The low half goes first; going through uint64_t keeps the shift defined for negative times such
// as -1.
std::string Le64(std::int64_t v) {
    return Le32(static_cast<std::uint32_t>(v)) +
           Le32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32));
}
// An ASCII string as a wide archive string (short form).
std::string W(const std::string& s) {
    // One count byte, so only strings under 255 characters fit this form; each ASCII character
    // becomes a UTF-16 unit with a zero high byte.
    std::string out = "\xFF\xFE\xFF";
    out += char(s.size());
    for (char c : s) out += std::string{c, '\0'};
    return out;
}

// A record whose every loose string names its own position, so any mix-up shows.
JobInformation NumberedInfo() {
    JobInformation info;
    int n = 0;
    // Each loose string gets "s" and its place in JobInfoStringFields, so a field read into the
    // wrong slot shows the wrong number.
    for (const auto& f : JobInfoStringFields()) info.*f.member = "s" + std::to_string(++n);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 4; ++c) {
            info.spareTable[r][c] = "x" + std::to_string(r) + std::to_string(c);
            info.toolString[r][c] = "t" + std::to_string(r) + std::to_string(c);
        }
    info.land = true;
    info.semiSub = true;
    info.letterCode = 'C';
    return info;
}

// Bytes of the marker section (tag, count and lists).
std::size_t MarkerSectionSize(const MarkerLists& m) {
    // Eight bytes of tag and kind count, then per kind its name as a short wide string, a
    // four-byte list count and eight bytes per time.
    std::size_t n = 8;
    for (int k = 0; k < kMarkerKindCount; ++k)
        n += W(std::string(kMarkerKindNames[k])).size() + 4 + 8 * m.times[k].size();
    return n;
}

MarkerLists SomeMarkers() {
    MarkerLists m;
    // -1 and INT64_MAX show that times are stored signed and in all 64 bits.
    m.times[0] = {1710500000, -1};
    m.times[10] = {INT64_MAX};
    return m;
}

// A scratch marker list is used when the caller passes none; the version DecodeJobArchive returned
// goes to *version only if asked.
JobInformation Decode(const std::string& bytes, MarkerLists* markers = nullptr,
                      std::int32_t* version = nullptr) {
    JobInformation info;
    MarkerLists local;
    CArchiveReader in(bytes);
    const std::int32_t v = DecodeJobArchive(in, info, markers ? *markers : local);
    if (version) *version = v;
    return info;
}

}  // namespace

TEST(JobFileArchive, Version7LayoutIsByteExact) {
    JobInformation info;
    info.client = "C";
    info.lease = "L";           // string 8 follows string 3
    info.county = "Y";          // string 9 follows string 7
    info.companyAddress = "A";  // string 23
    info.spareTable[7][3] = "S";
    info.groundLevel = "G";
    info.casingCapacity = "K";
    info.toolString[0][0] = "R";
    info.timeWellClosed = "T";
    info.platform = true;
    info.letterCode = 'W';
    info.witnessBy = "B";
    MarkerLists markers;
    // Eight different bytes, so their written order shows the time goes low byte first.
    markers.times[1] = {0x0102030405060708LL};

    // Fields are not written in their numbered order; each empty one still takes the four bytes of
    // an empty short string.
    std::string expected = Le32(7) + W("C") + W("") + W("") + W("L");  // 1-3, then 8
    expected += W("") + W("") + W("") + W("");                         // 4-7
    expected += W("Y") + W("");                                        // 9, 10
    for (int i = 11; i <= 21; ++i) expected += W("");
    expected += W("") + W("A");  // 22, 23
    for (int i = 0; i < 31; ++i) expected += W("");
    expected += W("S");  // last cell of the spare table
    for (int i = 0; i < 7; ++i) expected += W("");
    expected += W("G");
    for (int i = 0; i < 4; ++i) expected += W("");
    expected += W("K");
    expected += W("R");
    for (int i = 0; i < 31; ++i) expected += W("");
    for (int i = 0; i < 17; ++i) expected += W("");
    expected += W("T");
    // Then the flag bytes, of which only platform is set here, and the letter code as one raw byte
    // rather than a wide string.
    expected += std::string("\x00\x01\x00\x00\x00", 5) + "W";
    for (int i = 0; i < 5; ++i) expected += W("");
    expected += W("B");
    // The marker section writes every kind by name with its list count, so empty lists take space
    // too.
    expected += Le32(0xFA4422AB) + Le32(11);
    for (int k = 0; k < 11; ++k) {
        expected += W(std::string(kMarkerKindNames[k]));
        if (k == 1)
            expected += Le32(1) + "\x08\x07\x06\x05\x04\x03\x02\x01";
        else
            expected += Le32(0);
    }
    EXPECT_EQ(EncodeJobArchive(info, markers), expected);

    MarkerLists back;
    EXPECT_EQ(Decode(expected, &back), info);
    EXPECT_EQ(back, markers);
}

TEST(JobFileArchive, StringLengthForms) {
    struct Case {
        std::size_t length;
        std::string prefix;
    } cases[] = {
        {0, std::string("\xFF\xFE\xFF\x00", 4)},
        {254, "\xFF\xFE\xFF\xFE"},
        {255, std::string("\xFF\xFE\xFF\xFF\xFF\x00", 6)},
        {65533, "\xFF\xFE\xFF\xFF\xFD\xFF"},
        {65534, std::string("\xFF\xFE\xFF\xFF\xFF\xFF\xFE\xFF\x00\x00", 10)},
        {70000, std::string("\xFF\xFE\xFF\xFF\xFF\xFF\x70\x11\x01\x00", 10)},
    };
    // Each length sits at or just past a point where a larger length field is needed; the total
    // size proves two bytes per character after the prefix, and Remaining zero that the reader
    // took exactly that.
    for (const auto& c : cases) {
        CArchiveWriter w;
        const std::string text(c.length, 'q');
        w.WriteString(text);
        const std::string& bytes = w.Bytes();
        ASSERT_EQ(bytes.size(), c.prefix.size() + 2 * c.length) << c.length;
        EXPECT_EQ(bytes.substr(0, c.prefix.size()), c.prefix) << c.length;
        CArchiveReader r(bytes);
        EXPECT_EQ(r.ReadString("text"), text) << c.length;
        EXPECT_EQ(r.Remaining(), 0u);
    }
}

TEST(JobFileArchive, Utf16Conversion) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
        std::string back;  // what reading it again gives
    } cases[] = {
        {"A", u"A", "A"},
        {"\xC3\xA9", u"\u00E9", "\xC3\xA9"},
        {"\xE2\x82\xAC", u"\u20AC", "\xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80"},  // a surrogate pair
        {"a\xFF"
         "b",
         u"a\uFFFDb",
         "a\xEF\xBF\xBD"
         "b"},                                                                            // not UTF-8
        {"\xC0\xAF", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},                        // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
        {"\xE2\x82", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},                        // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jobdata::Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(jobdata::Utf16ToUtf8(c.utf16), c.back) << c.utf8;
    }
    // A lone low surrogate, and a high one at the end, each become U+FFFD, and the character after
    // it is kept.
    EXPECT_EQ(jobdata::Utf16ToUtf8(std::u16string(1, char16_t(0xDC00)) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(jobdata::Utf16ToUtf8(std::u16string(1, char16_t(0xD83D))), "\xEF\xBF\xBD");

    // The archive's count is in UTF-16 units: one emoji counts 2, followed by its two surrogates
    // low byte first.
    CArchiveWriter w;
    w.WriteString("\xF0\x9F\x98\x80");
    EXPECT_EQ(w.Bytes(), std::string("\xFF\xFE\xFF\x02\x3D\xD8\x00\xDE", 8));
}

TEST(JobFileArchive, NarrowStringsReadInWesternCodePage) {
    // Without the wide marker the characters are single bytes (code page 1252).
    const std::string bytes = std::string(
                                  "\x03"
                                  "a\x80\xE9",
                                  4) +
                              std::string("\xFF\x00\x01", 3) + std::string(256, 'z');
    // The second string's 256 bytes are too many for a one-byte count, so it uses the escaped
    // longer form.
    CArchiveReader r(bytes);
    EXPECT_EQ(r.ReadString("text"), "a\xE2\x82\xAC\xC3\xA9");
    EXPECT_EQ(r.ReadString("text"), std::string(256, 'z'));
}

TEST(JobFileArchive, EveryVersionRoundTripsWithItsGates) {
    const JobInformation full = NumberedInfo();
    const MarkerLists markers = SomeMarkers();
    // Encoding at an older version drops the fields it lacks, so decoding leaves them empty; the
    // marker section exists only from version 3.
    for (std::int32_t version = 1; version <= 7; ++version) {
        SCOPED_TRACE(version);
        MarkerLists back;
        std::int32_t read = 0;
        const JobInformation info = Decode(EncodeJobArchive(full, markers, version), &back, &read);
        EXPECT_EQ(read, version);
        JobInformation expected = full;
        if (version < 2) expected.county = expected.serviceCompany = "";
        if (version < 5) expected.logoFile = expected.companyAddress = "";
        if (version < 6) {
            expected.lease = "";
            expected.tubingCapacity = expected.endOfTubing = expected.topPerf = "";
            expected.bottomPerf = expected.casingCapacity = "";
        }
        EXPECT_EQ(info, expected);
        EXPECT_EQ(back, version <= 2 ? MarkerLists{} : markers);
    }
}

TEST(JobFileArchive, GatedFieldsKeepTheirValuesWhenAbsent) {
    JobInformation info;
    info.lease = "kept";
    info.logoFile = "logo.png";
    MarkerLists markers = SomeMarkers();
    const std::string bytes = EncodeJobArchive(NumberedInfo(), {}, 2);
    CArchiveReader in(bytes);
    // Decoding overwrites only what the version carries: a version 2 archive has no lease, logo
    // file or marker section, so those keep their values while client becomes "s1".
    DecodeJobArchive(in, info, markers);
    EXPECT_EQ(info.lease, "kept");
    EXPECT_EQ(info.logoFile, "logo.png");
    EXPECT_EQ(info.client, "s1");
    EXPECT_EQ(markers, SomeMarkers()) << "a version 2 file has no marker section";
}

TEST(JobFileArchive, MarkerSectionVariants) {
    const std::string record = EncodeJobArchive(NumberedInfo(), {}, 3);
    // The version-3 record without its empty marker section, ending where the tag would start.
    const std::string head = record.substr(0, record.size() - MarkerSectionSize({}));
    MarkerLists previous;
    previous.times[2] = {7};
    previous.times[0] = {9, 9};

    // An unknown kind is read and dropped; a kind the file does not name keeps its list.
    {
        // Two kinds named: "collar", which lands in kind 0, and "bogus", which matches none; both
        // of bogus's times must still be consumed for Remaining to reach zero.
        const std::string bytes = head + Le32(0xFA4422AB) + Le32(2) + W("collar") + Le32(1) + Le64(5) +
                                  W("bogus") + Le32(2) + Le64(1) + Le64(2);
        MarkerLists m = previous;
        JobInformation info;
        CArchiveReader in(bytes);
        DecodeJobArchive(in, info, m);
        EXPECT_EQ(m.times[0], std::vector<std::int64_t>{5});
        EXPECT_EQ(m.times[2], std::vector<std::int64_t>{7});
        EXPECT_EQ(in.Remaining(), 0u);
    }
    // A missing tag (or nothing at all after the record) stops quietly.
    for (const std::string& tail : {std::string(), Le32(0x12345678) + "junk", std::string("\xAB\x22", 2)}) {
        // The tails are nothing, a wrong tag with junk, and half a tag; the record is still read
        // and the lists stay as they were.
        MarkerLists m = previous;
        JobInformation info;
        const std::string bytes = head + tail;
        CArchiveReader in(bytes);
        EXPECT_NO_THROW(DecodeJobArchive(in, info, m));
        EXPECT_EQ(m, previous);
        EXPECT_EQ(info.client, "s1");
    }
    // Bytes of a longer earlier archive after the last list are never read.
    {
        // The decoder stops after the lists its count announces, leaving the 100 trailing bytes
        // unread without error.
        const std::string bytes = EncodeJobArchive(NumberedInfo(), SomeMarkers()) + std::string(100, '\xEE');
        MarkerLists m;
        EXPECT_NO_THROW(Decode(bytes, &m));
        EXPECT_EQ(m, SomeMarkers());
    }
}

TEST(JobFileArchive, TruncatedInputFailsCleanlyAtEveryLength) {
    const std::string bytes = EncodeJobArchive(NumberedInfo(), SomeMarkers());
    const std::size_t tagAt = bytes.size() - MarkerSectionSize(SomeMarkers());
    for (std::size_t len = 0; len < bytes.size(); ++len) {
        JobInformation info;
        info.client = "before";
        MarkerLists markers;
        CArchiveReader in(std::string_view(bytes).substr(0, len));
        // Cut within the record, or within the marker section once its tag is complete.
        const bool quiet = len >= tagAt && len < tagAt + 4;
        // Quiet only while the tag is absent or cut short, len from tagAt to tagAt + 3; at tagAt +
        // 4 the tag is whole and the missing kind count must throw.
        if (quiet) {
            EXPECT_NO_THROW(DecodeJobArchive(in, info, markers)) << len;
            continue;
        }
        EXPECT_THROW(DecodeJobArchive(in, info, markers), ArchiveError) << len;
        // Reading is all or nothing: a throw leaves the caller's record and marker lists
        // untouched.
        EXPECT_EQ(info.client, "before") << "nothing changes when reading fails";
        EXPECT_EQ(markers, MarkerLists{});
    }
}

TEST(JobFileArchive, AbsurdLengthsAreRefusedBeforeAllocating) {
    const std::string head = EncodeJobArchive(NumberedInfo(), {}, 3);
    // Just past the tag and kind count, where the first kind's name would begin.
    const std::size_t sectionAt = head.size() - MarkerSectionSize({}) + 8;  // after tag and count
    const std::string record = head.substr(0, sectionAt);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"32-bit string length", Le32(7) + std::string("\xFF\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 10)},
        {"64-bit string length",
         Le32(7) + std::string("\xFF\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10) + Le64(INT64_MAX)},
        {"narrow string length", Le32(7) + std::string("\xFF\xFD\xFF", 3) + "abc"},
        {"marker count", record + W("collar") + Le32(0x7FFFFFFF)},
        {"negative marker count", record + W("collar") + Le32(0xFFFFFFFF)},
        {"negative list count", head.substr(0, sectionAt - 4) + Le32(0x80000000)},
    };
    // Each case claims a size far beyond the bytes that follow, and the decoder must throw
    // ArchiveError saying damaged or ends unexpectedly, never return normally.
    for (const auto& c : cases) {
        JobInformation info;
        MarkerLists markers;
        CArchiveReader in(c.bytes);
        try {
            DecodeJobArchive(in, info, markers);
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const ArchiveError& e) {
            const std::string text = e.what();
            EXPECT_TRUE(text.find("damaged") != std::string::npos ||
                        text.find("ends unexpectedly") != std::string::npos)
                << c.what << ": " << text;
        }
    }
}

TEST(JobFileArchive, UnsupportedVersionsAreRefused) {
    for (std::int32_t version : {0, -1, 8, 1000}) {
        // 2000 bytes follow the version, and the error message must name the version number that
        // was read.
        const std::string bytes = Le32(static_cast<std::uint32_t>(version)) + std::string(2000, '\0');
        try {
            Decode(bytes);
            ADD_FAILURE() << version;
        } catch (const ArchiveError& e) {
            EXPECT_NE(std::string(e.what()).find("version " + std::to_string(version)), std::string::npos)
                << e.what();
        }
    }
}

TEST(JobFileArchive, CopyAndEquality) {
    const JobInformation a = NumberedInfo();
    JobInformation b = a;
    EXPECT_EQ(a, b);
    // Each change touches a different kind of member, from a string to a single table cell, a flag
    // or the letter code, and equality must notice every one.
    for (auto change : std::vector<void (*)(JobInformation&)>{
             [](JobInformation& j) { j.witnessBy += "!"; },
             [](JobInformation& j) { j.toolString[7][3] = "x"; },
             [](JobInformation& j) { j.spareTable[0][0].clear(); },
             [](JobInformation& j) { j.drillShip = true; },
             [](JobInformation& j) { j.letterCode = 'P'; },
         }) {
        JobInformation c = a;
        change(c);
        EXPECT_NE(a, c);
    }
}
