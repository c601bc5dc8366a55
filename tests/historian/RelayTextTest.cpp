// What the historian reads from the relay's messages and what it writes back as a data file: the
// topic, the stream position, a data line and a comment; the site's wall-clock time; the data
// file's header block, record line and comment as the site's own data file holds them.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

#include "historian/JobText.h"
#include "historian/RelayMessage.h"
#include "historian/SiteTime.h"
#include "jobdata/CsvFile.h"
#include "jobdata/JobHeaderParser.h"
#include "network/ServerTexts.h"

using namespace historian;

// A refused case's leaf is never compared because the loop skips it. With an empty prefix, a bare
// "serial/leaf" is accepted. "rig70" shows the prefix must match a whole segment, not a string
// start. "a/b" shows exactly one level sits between prefix and leaf.
TEST(RelayTopic, NamesTheSiteAndTheKindUnderThePrefixOnly) {
    struct Case {
        const char* topic;
        const char* prefix;
        bool ok;
        const char* serial;
        Leaf leaf;
    } cases[] = {
        {"jobs/rig7/SN1/header", "jobs/rig7", true, "SN1", Leaf::kHeader},
        {"jobs/rig7/SN1/data", "jobs/rig7", true, "SN1", Leaf::kData},
        {"jobs/rig7/SN1/comments", "jobs/rig7", true, "SN1", Leaf::kComments},
        {"SN1/data", "", true, "SN1", Leaf::kData},
        {"jobs/rig7/SN1/json", "jobs/rig7", false, "", Leaf::kData},   // not stored
        {"jobs/rig70/SN1/data", "jobs/rig7", false, "", Leaf::kData},  // another prefix
        {"jobs/rig7/a/b/data", "jobs/rig7", false, "", Leaf::kData},   // two levels
        {"jobs/rig7//data", "jobs/rig7", false, "", Leaf::kData},      // no site
        {"jobs/rig7", "jobs/rig7", false, "", Leaf::kData},
    };
    for (const Case& c : cases) {
        const auto t = ParseRelayTopic(c.topic, c.prefix);
        // ASSERT ends the test at the first wrong acceptance or refusal, so the dereferences below
        // never meet an empty optional.
        ASSERT_EQ(t.has_value(), c.ok) << c.topic;
        if (!t) continue;
        EXPECT_EQ(t->serial, c.serial) << c.topic;
        EXPECT_EQ(t->leaf, c.leaf) << c.topic;
    }
}

TEST(RelayStamp, TakesWholeNumbersOnlyAndKeepsTheVersions) {
    Stamp s;
    EXPECT_FALSE(s.Complete());
    // A job value alone, here 16 digits and past 32 bits, leaves the stamp incomplete until seq is
    // also taken.
    EXPECT_TRUE(TakeStampProperty("job", "1712345678901234", s));
    EXPECT_FALSE(s.Complete());
    EXPECT_TRUE(TakeStampProperty("seq", "0", s));
    EXPECT_TRUE(s.Complete());
    EXPECT_EQ(s.job, 1712345678901234);
    EXPECT_TRUE(TakeStampProperty("firmware", "4.2.1", s));
    // An unknown property name is still taken (true), so new properties do not make a message
    // fail.
    EXPECT_TRUE(TakeStampProperty("something", "else", s));
    EXPECT_EQ(s.firmware, "4.2.1");
    // Refused values cover an empty value, a sign, trailing letters, a fraction, a leading space
    // and a number beyond 64 bits.
    for (const char* bad : {"", "-1", "12x", "1.5", " 3", "99999999999999999999"}) {
        Stamp t;
        EXPECT_FALSE(TakeStampProperty("seq", bad, t)) << bad;
    }
}

TEST(RelayRecordText, ReadsTheRelaysOwnLineBack) {
    Data d;
    // Months count from zero and years from 1900 as in C's tm, so 1 and 124 are February 2024, a
    // leap day.
    d.tm = {7, 5, 13, 29, 1, 124, 0, 0, 0};  // 02/29/24 13:05:07
    d.count = 3;
    d.values = {1.5, -0.25, 12345.6789};
    RelayRecord r;
    std::string why;
    ASSERT_TRUE(ParseRelayRecord(network::FormatServerRecord(d), r, &why)) << why;
    EXPECT_EQ(FromPgMicros(r.at), (SiteTime{2024, 2, 29, 13, 5, 7}));
    ASSERT_EQ(r.count, 3);
    EXPECT_EQ(r.values[0], 1.5);
    EXPECT_EQ(r.values[1], -0.25);
    EXPECT_EQ(r.values[2], 12345.6789);

    // Thirty-two values is accepted and the refusal test shows 33 is not, so 32 is the upper
    // bound; a line with no values is valid too.
    d.count = 32;
    ASSERT_TRUE(ParseRelayRecord(network::FormatServerRecord(d), r));
    EXPECT_EQ(r.count, 32);
    d.count = 0;
    ASSERT_TRUE(ParseRelayRecord(network::FormatServerRecord(d), r));
    EXPECT_EQ(r.count, 0);
}

TEST(RelayRecordText, RefusesWhatIsNoDataLine) {
    const std::string v33 = [] {
        std::string s = "01/02/24 03:04:05";
        for (int i = 0; i < 33; ++i) s += " 1.0000";
        return s + "\r\n";
    }();
    // Each line breaks one rule: seconds and line end missing, month 13, 30 February, 29 February
    // in 2023, hour 24, a value with trailing text, a one-digit month, a comment line, 33 values.
    for (const std::string& bad :
         {std::string("01/02/24 03:04"), std::string("13/02/24 03:04:05 1.0\r\n"),
          std::string("02/30/24 03:04:05 1.0\r\n"), std::string("02/29/23 03:04:05\r\n"),
          std::string("01/02/24 24:00:00\r\n"), std::string("01/02/24 03:04:05 1.0x\r\n"),
          std::string("1/02/24 03:04:05 1.0\r\n"), std::string("##comment\r\n"), v33}) {
        RelayRecord r;
        std::string why;
        EXPECT_FALSE(ParseRelayRecord(bad, r, &why)) << bad;
        // A refusal must also say why, not only return false.
        EXPECT_FALSE(why.empty()) << bad;
    }
}

TEST(RelayCommentText, IsTheTextAfterTheMarks) {
    EXPECT_EQ(ParseRelayComment(network::FormatServerComment("Pump 2 on, 3.5 bpm")), "Pump 2 on, 3.5 bpm");
    // An empty comment is a valid comment, unlike "#x", which has one mark and gives no comment at
    // all.
    EXPECT_EQ(ParseRelayComment("##\r\n"), "");
    EXPECT_FALSE(ParseRelayComment("#x\r\n"));
}

TEST(SiteTime, IsTheCalendarsOwnArithmeticWithoutAnyTimeZone) {
    // Against the C library's UTC arithmetic across leap days, centuries and both epochs.
    for (const SiteTime t : {SiteTime{2000, 1, 1, 0, 0, 0}, SiteTime{1999, 12, 31, 23, 59, 59},
                             SiteTime{2024, 2, 29, 2, 30, 0}, SiteTime{2100, 3, 1, 12, 0, 0},
                             SiteTime{1970, 1, 1, 0, 0, 0}, SiteTime{2037, 12, 31, 23, 59, 59}}) {
        std::tm tm{};
        tm.tm_year = t.year - 1900;
        tm.tm_mon = t.month - 1;
        tm.tm_mday = t.day;
        tm.tm_hour = t.hour;
        tm.tm_min = t.minute;
        tm.tm_sec = t.second;
        // timegm counts seconds since 1970 in UTC; subtracting 946684800, the seconds to
        // 2000-01-01 (PostgreSQL's epoch), and scaling by a million gives what ToPgMicros must
        // produce. The 1970 case checks a negative result.
        const std::int64_t unix = timegm(&tm);
        EXPECT_EQ(ToPgMicros(t), (unix - 946684800) * 1000000) << t.year << "-" << t.month << "-" << t.day;
        EXPECT_EQ(FromPgMicros(ToPgMicros(t)), t);
    }
}

TEST(DataFileText, TheHeaderIsTheSitesDataFileHeaderBlock) {
    // A header as a logger gives it, through the relay's text, back to the data file's block.
    JobHeaderParser site;
    site.PresetVariableList();
    for (const char* line : {"# SerialNumber SN-42", "# FirmwareVersion 3.1.4", "# JobType Pumping",
                             "# DialVariable Pressure Min 0.00 Max 10000.00", "# VariableList 3 7 9",
                             "# UnitList psi bpm bbl", "#Pressure Rate Volume"})
        site.FeedLine(line);
    JobHeader h;
    site.Complete(h);
    // The header gets the versions DataFileHeader is given, and both sides get "9.8.7", so the two
    // blocks can match exactly.
    h.firmwareVersion = "3.1.4";
    h.fpgaVersion = "7";
    const std::string text = DataFileHeader(network::FormatServerHeader(h, false, "9.8.7"), "3.1.4", "7");
    EXPECT_EQ(text, FormatCsvHeader(h, "9.8.7"));
}

TEST(DataFileText, RecordsAndCommentsAreTheDataFilesLines) {
    Data d;
    d.tm = {7, 5, 13, 29, 1, 124, 0, 0, 0};
    d.count = 4;
    d.values = {1.5, -0.25, 0, 1e6};
    char expected[kCsvRecordMaxLength];
    const std::size_t n = FormatCsvRecord(d, expected);
    std::string out;
    // The stamp is the same wall-clock time as d.tm, so the line built from microseconds and
    // values must equal the CSV formatter's line built from the broken-down time.
    AppendDataFileRecord(out, ToPgMicros({2024, 2, 29, 13, 5, 7}), d.values.data(), 4);
    EXPECT_EQ(out, std::string(expected, n));
    EXPECT_EQ(DataFileComment("Pump 2 on"), "##,Pump 2 on\r\n");
}
