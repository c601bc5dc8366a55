// The Axis page's rules: division sizes across midnight, the texts accepted for ranges, track
// values and scales, the OK checks, the opening ranges and the configuration they write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/Config.h"
#include "app/ConfigSections.h"
#include "platform/ScriptedUiHost.h"
#include "support/TempDir.h"
#include "view/AxisOptions.h"

using namespace view;

namespace {

// Sets TZ for the life of the object and, on destruction, puts back the earlier value or removes
// TZ if there was none, so one test can run in a chosen zone.
struct Tz {
    explicit Tz(const char* zone) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        // The old value is copied into a std::string because the pointer from getenv may not
        // survive the setenv below.
        if (had_) old_ = old;
        setenv("TZ", zone, 1);
        // tzset makes the C library reread TZ, so later mktime calls use the new zone.
        tzset();
    }
    ~Tz() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool had_;
    std::string old_;
};

// Turns a local wall-clock date and time into epoch seconds under the current TZ, so the expected
// values follow the same zone rules as the code under test.
std::int64_t Local(int y, int mo, int d, int h, int mi) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    // -1 lets mktime decide whether daylight saving applies; the dates below sit around the night
    // the clocks go forward, so a fixed 0 or 1 would shift some results by an hour.
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&t));
}

}  // namespace

// The division is end minus start, plus 1440 when the end is below the start, divided by ticks
// minus one, or by one below two ticks: 100 to 90 with one tick is (90 - 100 + 1440) / 1 = 1430.
TEST(AxisOptions, VerticalDivisionWrapsAtMidnightAndShowsAtLeastOne) {
    struct Case {
        double start, end;
        int ticks;
        double division;
        const char* shown;
    } cases[] = {
        {23 * 60, 120, 21, 9, "9"},   // 23:00 to 02:00: (120 - 1380 + 1440) / 20
        {23 * 60, 60, 21, 6, "6"},    // 23:00 to 01:00: (60 - 1380 + 1440) / 20
        {0, 20, 21, 1, "1"},          // the default twenty minutes
        {0, 10, 21, 0.5, "1"},        // below one division: shown as 1, refused at OK
        {5000, 5600, 7, 100, "100"},  // depth
        {100, 90, 1, 1430, "1430"},   // a single tick divides by one; the wrap also in depth mode
        {0, 600, 0, 600, "600"},      // no ticks at all divides by one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_DOUBLE_EQ(VerticalDivision(c.start, c.end, c.ticks), c.division);
        EXPECT_EQ(ScaleText(c.start, c.end, c.ticks), c.shown);
    }
    // EndFromScale goes back: start plus scale times (ticks - 1), brought under 1440 when wrapping
    // is asked for, so 1380 + 9 * 20 = 1560 becomes 120, while 5000 + 100 * 6 stays 5600.
    EXPECT_DOUBLE_EQ(EndFromScale(9, 23 * 60, 21, true), 120);  // back across midnight
    EXPECT_DOUBLE_EQ(EndFromScale(100, 5000, 7, false), 5600);
}

// Times are hours:minutes with unpadded minutes allowed; a bare hour is accepted but yields no
// value. Track values need digits on both sides of any point, with only one leading minus and no
// exponent or space. A given separator also stands for the point.
TEST(AxisOptions, TextsAcceptedForRangesScalesAndTrackValues) {
    struct Case {
        const char* kind;
        const char* text;
        bool accepted;
        std::optional<double> value;
        const char* message;
    } cases[] = {
        {"time", "23:05", true, 1385, ""},
        {"time", "0:7", true, 7, ""},
        {"time", "12", true, std::nullopt, kHoursMinutesMessage},  // accepted, value kept
        {"time", "12.5", false, std::nullopt, kHoursMinutesMessage},
        {"time", "-1:00", false, std::nullopt, kHoursMinutesMessage},
        {"track", "-250.5", true, -250.5, ""},
        {"track", "1.5e3", false, std::nullopt, kBadNumberMessage},
        {"track", "", false, std::nullopt, kEmptyNumberMessage},
        {"track", "5.", false, std::nullopt, kBadNumberMessage},
        {"track", ".5", false, std::nullopt, kBadNumberMessage},
        {"track", "--1", false, std::nullopt, kBadNumberMessage},
        {"track", "1 000", false, std::nullopt, kBadNumberMessage},
        {"track", "7000", true, 7000, ""},
        {"comma", "-250,5", true, -250.5, ""},  // the locale's separator stands for the point
        {"comma", "-250.5", true, -250.5, ""},  // and the point is understood too
        {"comma", "1,5e3", false, std::nullopt, kBadNumberMessage},
        {"scale", "9", true, 9, ""},
        {"scale", "0", false, std::nullopt, kScaleMessage},
        {"scale", "-3", false, std::nullopt, kScaleMessage},
        {"scale", "x", false, std::nullopt, kScaleMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " '" + c.text + "'");
        const std::string kind = c.kind;
        const TextCheck r = kind == "time"    ? CheckMinutesText(c.text)
                            : kind == "scale" ? CheckScaleText(c.text)
                            : kind == "comma" ? CheckDecimalText(c.text, ",")
                                              : CheckDecimalText(c.text);
        EXPECT_EQ(r.accepted, c.accepted);
        // The optional is compared whole, so rows listing no value also prove that none was
        // returned.
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.message, c.message);
    }
}

// Only the first refusal is returned: the division must reach 1 (0 to 10 over 21 ticks is 0.5),
// then tracks are checked in order and numbered from 1, so {5, 1} is Track 2 and the equally wrong
// third is never reported.
TEST(AxisOptions, SheetChecksVerticalDivisionThenTracksInOrder) {
    const std::vector<TrackRange> sound{{-1000, 5000}, {0, 1000}};
    EXPECT_EQ(CheckSheetValues(23 * 60, 60, 21, sound), std::nullopt);
    EXPECT_EQ(CheckSheetValues(0, 10, 21, sound), std::optional<std::string>(kVerticalScaleRefusal));
    const std::vector<TrackRange> bad{{0, 10}, {5, 1}, {9, 2}};
    EXPECT_EQ(CheckSheetValues(0, 20, 21, bad),
              std::optional<std::string>(
                  "Track 2 contains max value < min value.\r\nPlease enter correct values."));
    // The vertical refusal comes first.
    EXPECT_EQ(CheckSheetValues(0, 10, 21, bad), std::optional<std::string>(kVerticalScaleRefusal));
    // TrackScale is (max - min) / (ticks - 1), 6000 / 6 = 1000; TrackMax is min + scale * (ticks -
    // 1), -1000 + 500 * 6 = 2000.
    EXPECT_DOUBLE_EQ(TrackScale(-1000, 5000, 7), 1000);
    EXPECT_DOUBLE_EQ(TrackMax(-1000, 500, 7), 2000);
}

TEST(AxisOptions, OpeningRangesAndTheTimeRangeApplied) {
    Tz tz("Europe/Berlin");
    const std::int64_t min = Local(2026, 3, 28, 23, 50), max = Local(2026, 3, 29, 0, 10);
    // Axis limits become minutes of the local day, 23:50 as 1430 and 00:10 as 10; with no depth
    // the depth pair keeps its empty defaults, and 8000 gives 8000 to 9200.
    VerticalPairs p = OpeningTimeMode(static_cast<double>(min), static_cast<double>(max), std::nullopt);
    EXPECT_EQ(p.timeStart, 23 * 60 + 50);
    EXPECT_EQ(p.timeEnd, 10);
    EXPECT_EQ(p.depthStart, kEmptyDepthStart);
    EXPECT_EQ(p.depthEnd, kEmptyDepthEnd);
    p = OpeningTimeMode(static_cast<double>(min), static_cast<double>(max), 8000.0);
    EXPECT_EQ(p.depthStart, 8000);
    EXPECT_EQ(p.depthEnd, 8000 + 1200);
    // The time pair starts at the moment's minute of the day and ends twenty minutes on, wrapped:
    // 1430 + 20 - 1440 = 10.
    p = OpeningDepthMode(4000, 4600, Local(2026, 3, 28, 23, 50));
    EXPECT_EQ(p.depthStart, 4000);
    EXPECT_EQ(p.depthEnd, 4600);
    EXPECT_EQ(p.timeStart, 23 * 60 + 50);
    EXPECT_EQ(p.timeEnd, 10);  // twenty minutes on, across midnight
    p = OpeningDepthMode(4000, 4600, std::nullopt);
    EXPECT_EQ(p.timeStart, 0);
    EXPECT_EQ(p.timeEnd, 20);

    // On the dates of the axis; from depth mode on today's date; an end before the start moves
    // to the next date, also across the night the clocks go forward.
    TimeRange r = TimeRangeFromPage(23 * 60, 60, min, max, 0);
    // The start takes the date of the axis minimum; 01:00 is below 23:00, so the end falls on the
    // next date.
    EXPECT_EQ(r.start, Local(2026, 3, 28, 23, 0));
    EXPECT_EQ(r.end, Local(2026, 3, 29, 1, 0));
    // Used as the current moment when the axis has no time limits; only its date matters.
    const std::int64_t today = Local(2026, 3, 28, 15, 0);
    r = TimeRangeFromPage(23 * 60, 3 * 60, std::nullopt, std::nullopt, today);
    EXPECT_EQ(r.start, Local(2026, 3, 28, 23, 0));
    EXPECT_EQ(r.end, Local(2026, 3, 29, 3, 0));
    // Four clock hours are three real ones that night, which holds only if the end is set as a
    // clock time on the next date, not as start plus 240 minutes.
    EXPECT_EQ(r.end - r.start, 3 * 3600);  // one hour fewer that night
    r = TimeRangeFromPage(8 * 60, 9 * 60, std::nullopt, std::nullopt, today);
    EXPECT_EQ(r.end - r.start, 3600);
}

TEST(AxisOptions, WritersStoreWhatTheReadersRead) {
    platform::ScriptedUiHost ui;
    TempDir dir;
    WriteFileBytes(dir.File("Helmscope.config"),
                   "<?xml version=\"1.0\"?>\r\n<Helmscope version=\"2\">\r\n</Helmscope>\r\n");
    Config config(ui);
    ASSERT_TRUE(config.LoadConfig(dir.File("Helmscope.config")));
    WriteVerticalAxis(config, {true, false, 23 * 60, 60});
    WriteTrackAxis(config, 2, -250.5, 7000, true);
    // Writing track 2 again replaces its element, so one track element remains and 7500 is read;
    // the read list is indexed from 0, making track 2 tracks[1].
    WriteTrackAxis(config, 2, -250.5, 7500, true);  // the same element again
    WriteWellborePlot(config, true, 3);
    OverlaySettings o;
    o.fileName = "/tmp/ref.csv";
    o.timeLagText = "02:30";
    o.format = 1;
    o.trackColumns = {3, 2, 1, 0};
    WriteOverlaySettings(config, o);
    WriteKnownVariables(config, {"WHP", "Depth", "Rate", "Vol", "Casing"});

    EXPECT_EQ(std::string(config.Find("yAxis").attribute("min").value()), "23:00");
    EXPECT_EQ(std::string(config.Find("yAxis").attribute("max").value()), "01:00");
    EXPECT_EQ(std::string(config.Find("yAxis").attribute("autoRange").value()), "0");
    const auto tracks = ReadTrackSettings(config, ui);
    EXPECT_EQ(tracks[1].min, -250.5);
    EXPECT_EQ(tracks[1].max, 7500);
    EXPECT_TRUE(tracks[1].autoArrange);
    EXPECT_EQ(config.FindAll("tracks/track").size(), 1u);
    const WellboreSettings w = ReadWellboreSettings(config);
    EXPECT_TRUE(w.visible);
    EXPECT_EQ(w.trackNumber, 3);
    const OverlaySettings back = ReadOverlaySettings(config);
    EXPECT_EQ(back.fileName, o.fileName);
    // The lag text 02:30 is read back as 150 minutes.
    EXPECT_EQ(back.timeLag, 150);
    EXPECT_EQ(back.format, 1);
    EXPECT_EQ(back.trackColumns, o.trackColumns);
    EXPECT_EQ(std::string(config.Find("knownVariables/casingPressure").attribute("name").value()), "Casing");

    // Depth limits are written as plain numbers, keeping the fraction.
    WriteVerticalAxis(config, {false, true, 5000, 5600.5});
    EXPECT_EQ(std::string(config.Find("yAxis").attribute("max").value()), "5600.5");
}
