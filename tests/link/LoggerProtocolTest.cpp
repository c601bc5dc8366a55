/*
 * Tests the logger protocol helpers. DataLineParser turns a "month/day/year
 * hour:min:sec[.fraction] values…" line into calendar fields, an epoch time and up to 32 doubles.
 * FirmwareTooOld and FirmwareRefusalText gate device firmware, and FormatRelayLogin and
 * InterpretRelayAnswer build the relay login line and read its reply. Parser tests that check
 * calendar values use the UtcZone fixture, which pins TZ to UTC for each test and puts the
 * caller's TZ back afterwards. The daylight-saving test switches TZ itself and checks against
 * mktime.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "link/LoggerProtocol.h"
#include "platform/Numbers.h"
#include "support/DecimalSamples.h"

namespace {

// Calendar values in these tests are taken in UTC.
class UtcZone : public ::testing::Test {
protected:
    // SetUp records whether TZ was set at all, not just its value, so TearDown can unset it
    // instead of leaving an empty TZ behind; tzset makes the C library reread the zone after
    // setenv.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // TearDown restores exactly the earlier state, so later tests in the same process see the
    // original zone.
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string saved_;
    bool hadTz_ = false;
};

using DataLineTest = UtcZone;

// Worked example: month 03 becomes tm.mon 2 (zero-based), 2024 becomes year 124 (years since
// 1900), and yday is 31 + 29 + 5 − 1 = 64 in the leap year. ".25" yields fraction 25, the digits'
// integer value. Space, comma and tab all separate values.
TEST_F(DataLineTest, FieldsOfOneLine) {
    DataLineParser p;
    Data d;
    ASSERT_TRUE(p.Parse("03/05/2024 12:30:05.25 1.5,-2e3\t7 abc", d));
    EXPECT_EQ(d.fraction, 25);
    EXPECT_EQ(d.tm.mon, 2);
    EXPECT_EQ(d.tm.mday, 5);
    EXPECT_EQ(d.tm.year, 124);
    EXPECT_EQ(d.tm.hour, 12);
    EXPECT_EQ(d.tm.min, 30);
    EXPECT_EQ(d.tm.sec, 5);
    EXPECT_EQ(d.tm.wday, 2);  // a Tuesday
    EXPECT_EQ(d.tm.yday, 64);
    EXPECT_EQ(d.time, 1709641805);
    ASSERT_EQ(d.count, 4);
    EXPECT_DOUBLE_EQ(d.values[0], 1.5);
    EXPECT_DOUBLE_EQ(d.values[1], -2000);
    EXPECT_DOUBLE_EQ(d.values[2], 7);
    EXPECT_DOUBLE_EQ(d.values[3], 0);  // an unreadable value counts as 0
}

// Each value of a data line has the bits the general reader gives its token alone: plain
// decimals around the 15 digits read in one pass, and every other form (a number's prefix, signs,
// exponents, words) as the general reader takes it.
TEST_F(DataLineTest, ValuesHaveTheGeneralReadersBits) {
    // Hand-picked edge forms: signed zeros, missing digits around the point, doubled signs,
    // exponents, overflow, hex, words, and digit counts on either side of 15 and of the 2^53
    // limit.
    std::vector<std::string> tokens = {"0",
                                       "-0",
                                       "0.0",
                                       "-0.0",
                                       "00012.50",
                                       "1.",
                                       ".5",
                                       "-.5",
                                       "+5",
                                       "--5",
                                       "-",
                                       "1e3",
                                       "1E-3",
                                       "12abc",
                                       "4.35",
                                       "-4.35",
                                       "0.1",
                                       "nan",
                                       "inf",
                                       "1e400",
                                       "0x10",
                                       "5.0.1",
                                       "1-2",
                                       "9.",
                                       "123456789012345",
                                       "1234567890123456",
                                       "-999999999999999.",
                                       "9007199254740993",
                                       "0.000000000000001",
                                       "0.0000000000000001",
                                       "12345678901234567890.5"};
    // A large batch of generated plain decimals follows the hand-picked ones.
    AppendRandomPlainDecimals(tokens, 77, 20000);
    DataLineParser p;
    // Tokens go eight to a line with space and comma separators alternating, so both separators
    // are exercised; the last line may hold fewer than eight. memcmp on the bytes tells −0 from 0
    // and accepts identical NaNs, which EXPECT_EQ on doubles would not.
    for (std::size_t first = 0; first < tokens.size(); first += 8) {
        std::string line = "1/1/2024 00:00:10";
        std::vector<double> expected;
        for (std::size_t k = first; k < first + 8 && k < tokens.size(); ++k) {
            line += k % 2 ? "," : " ";
            line += tokens[k];
            expected.push_back(platform::LeadingDouble(tokens[k]));
        }
        Data d;
        ASSERT_TRUE(p.Parse(line, d)) << line;
        ASSERT_EQ(d.count, static_cast<int>(expected.size())) << line;
        for (std::size_t k = 0; k < expected.size(); ++k)
            EXPECT_EQ(std::memcmp(&d.values[k], &expected[k], sizeof(double)), 0)
                << line << " value " << k << ": " << d.values[k] << " against " << expected[k];
    }
}

// Each case gives the expected epoch seconds in UTC, the raw fraction and the value count.
// 2147483647 is the int maximum, reached when the fraction digits overflow.
TEST_F(DataLineTest, TableOfLines) {
    struct Case {
        const char* line;
        std::int64_t time;
        int fraction;
        int count;
    } cases[] = {
        {"1/1/24 00:00:00", 1704067200, 0, 0},      // two-digit year below 70: 20xx
        {"1/1/99 00:00:00 1", 915148800, 0, 1},     // 70..99: 19xx
        {"1/1/124 00:00:00", 1704067200, 0, 0},     // already years since 1900
        {"1/1/2024 00:00:00.5", 1704067200, 5, 0},  // fraction is the digits' value
        {"1/1/2024 00:00:00.250", 1704067200, 250, 0},
        {"2/30/2024 00:00:00", 1709251200, 0, 0},                      // normalised to March 1
        {"1/1/2024 23:59:60", 1704153600, 0, 0},                       // a leap second rolls over
        {"1/1/2024,00:00:10,1,2,3", 1704067210, 0, 3},                 // commas separate too
        {"1/1/2024 00:00:10 1 2 \r", 1704067210, 0, 2},                // a stray carriage return is no value
        {"+1/1/2024 00:00:00.123456789", 1704067200, 123456789, 0},    // a sign; nine fraction digits
        {"1/1/2024 00:00:00.99999999999", 1704067200, 2147483647, 0},  // too many digits: clamped
        {"1/1/2024 00:00:01x", 1704067201, 0, 0},                      // a field ends at any non-digit
    };
    for (const auto& c : cases) {
        DataLineParser p;
        Data d;
        ASSERT_TRUE(p.Parse(c.line, d)) << c.line;
        EXPECT_EQ(d.time, c.time) << c.line;
        EXPECT_EQ(d.fraction, c.fraction) << c.line;
        EXPECT_EQ(d.count, c.count) << c.line;
    }
}

// Of 40 values only the first 32 are kept, so values[31] holds 31. A line holding only blanks is
// refused and leaves count at 0.
TEST_F(DataLineTest, AtMost32ValuesAndEmptyLine) {
    std::string line = "6/1/2024 08:00:00";
    for (int i = 0; i < 40; ++i) line += " " + std::to_string(i);
    DataLineParser p;
    Data d;
    ASSERT_TRUE(p.Parse(line, d));
    EXPECT_EQ(d.count, 32);
    EXPECT_DOUBLE_EQ(d.values[31], 31);
    EXPECT_FALSE(p.Parse("  \t", d));
    EXPECT_EQ(d.count, 0);
}

// The cached hour must give what mktime gives, also across a daylight-saving change.
TEST(DataLineZones, MatchesMktimeAcrossDaylightSaving) {
    // This test sets TZ by hand because it needs a zone with daylight saving.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "America/Chicago", 1);
    tzset();
    DataLineParser p;
    // 2024-03-10 02:00 local does not exist in Chicago; 2024-11-03 01:00..02:00 happens twice.
    for (const char* day : {"3/10/2024", "11/3/2024"}) {
        // The loop steps 7 minutes through the first four hours of each changeover day and sets
        // seconds equal to the minutes, so the cached hour meets both the missing and the repeated
        // local hour.
        for (int minutes = 0; minutes < 4 * 60; minutes += 7) {
            char line[64];
            std::snprintf(line, sizeof line, "%s %02d:%02d:%02d 1", day, minutes / 60, minutes % 60,
                          minutes % 60);
            Data d;
            ASSERT_TRUE(p.Parse(line, d));
            std::tm t{};
            std::sscanf(day, "%d/%d/%d", &t.tm_mon, &t.tm_mday, &t.tm_year);
            t.tm_mon -= 1;
            t.tm_year -= 1900;
            t.tm_hour = minutes / 60;
            t.tm_min = minutes % 60;
            t.tm_sec = minutes % 60;
            // With tm_isdst −1 mktime decides daylight saving itself and rewrites the hour and
            // isdst fields, so the parser must match the normalised values, not the typed ones.
            t.tm_isdst = -1;
            EXPECT_EQ(d.time, static_cast<std::int64_t>(std::mktime(&t))) << line;
            EXPECT_EQ(d.tm.hour, t.tm_hour) << line;
            EXPECT_EQ(d.tm.isdst, t.tm_isdst) << line;
        }
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Only versions below 8.6v with a trailing letter are refused. "8", "8.5" without a letter and the
// empty string pass, while "8.05v" is refused.
TEST(Firmware, OldVersionsAreRefused) {
    struct Case {
        const char* version;
        bool refused;
    } cases[] = {{"8.5z", true},  {"8.6u", true}, {"7.9z", true}, {"8.6v", false},  {"8.6w", false},
                 {"9.0a", false}, {"8.7", false}, {"8", false},   {"8.10a", false}, {"10.1a", false},
                 {"", false},     {"8.5", false}, {"8.05v", true}};
    for (const auto& c : cases) EXPECT_EQ(FirmwareTooOld(c.version), c.refused) << c.version;
    EXPECT_EQ(FirmwareRefusalText("8.5z"), "Firmware version should be at least 8.6v, currently it is 8.5z");
}

// The login line is "box:<companyId>/<boxName>,password:<password>" plus a line feed, with the
// password's space sent unchanged.
TEST(RelayLogin, LoginLineAndAnswers) {
    TcpOptions o("127.0.0.1", 5002);
    o.companyId = 42;
    o.boxName = "SN-77";
    o.password = "p w";
    EXPECT_EQ(FormatRelayLogin(o), "box:42/SN-77,password:p w\n");

    // Any answer starting with "ok" is accepted. err401, err403 and "err 404" map to fixed texts,
    // err500 passes on the text after the code, "e5" yields an empty error, and any other answer
    // becomes the error text as is.
    struct Case {
        const char* answer;
        bool ok;
        const char* text;
    } cases[] = {
        {"ok", true, ""},
        {"okay, go", true, ""},
        {"err401 whatever", false, "Password is incorrect"},
        {"err403", false,
         "Stravik is not connected to the cloud. Please use Stravik Utilities to configure the cloud IP on "
         "the "
         "Stravik"},
        {"err 404", false,
         "Stravik is not registered on the cloud. Please use Stravik Utilities to configure the cloud IP on "
         "the "
         "Stravik"},
        {"err500 Relay is full", false, "Relay is full"},
        {"e5", false, ""},
        {"e", false, "e"},
        {"busy", false, "busy"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(InterpretRelayAnswer(c.answer, error), c.ok) << c.answer;
        if (!c.ok) {
            EXPECT_EQ(error, c.text) << c.answer;
        }
    }
}

}  // namespace
