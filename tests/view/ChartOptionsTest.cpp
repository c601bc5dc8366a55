/*
 * Tests the chart page helpers: parsing the averaging point count, deciding whether a changed
 * count is asked about and applied, turning the advanced graph page's minutes into epoch times on
 * the current day and back, and writing the average section then reading it after a save and a
 * fresh load.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/Config.h"
#include "platform/ScriptedUiHost.h"
#include "support/TempDir.h"
#include "view/ChartOptions.h"

using namespace view;

// Only digits with one optional leading minus parse; zero and negatives parse too.
TEST(ChartOptions, AveragePointsAreWholeNumbers) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    const Case cases[] = {{"6", 6},
                          {"-3", -3},
                          {"0", 0},
                          {"12a", std::nullopt},
                          {"", std::nullopt},
                          {"-", std::nullopt},
                          {"4.0", std::nullopt},
                          {"4,0", std::nullopt},
                          {" 4", std::nullopt},
                          {"+4", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(ParseAveragePoints(c.text), c.value) << c.text;
}

// In these rows a new count is applied when from 1 to 99 (8 and 99 yes, 0 and 100 no) and asked
// about only above 300 records; asking does not cancel applying.
TEST(ChartOptions, ChangedPointsAskAbove300RecordsAndApplyBelow100) {
    struct Case {
        int before, after;
        std::size_t records;
        bool ask, apply;
    };
    const Case cases[] = {
        {4, 4, 1000, false, false},  // unchanged: nothing
        {4, 8, 300, false, true},    // 300 records or fewer: no question
        {4, 8, 301, true, true},    {4, 99, 0, false, true},
        {4, 100, 0, false, false},  // 100 or more is not applied
        {4, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        const AverageChange got = PlanAverageChange(c.before, c.after, c.records);
        EXPECT_EQ(got.ask, c.ask) << c.before << "->" << c.after << " @" << c.records;
        EXPECT_EQ(got.apply, c.apply) << c.before << "->" << c.after << " @" << c.records;
    }
}

TEST(ChartOptions, AdvancedGraphPageBecomesTodaysTimes) {
    // UTC makes the start of the day exactly ten hours before now, the value in midnight.
    setenv("TZ", "UTC", 1);
    tzset();
    const std::time_t now = 1773568800;  // 2026-03-15 10:00 UTC
    const std::int64_t midnight = 1773532800;
    AdvGraphPageValues page;
    // 130 characters are cut to 127.
    page.subTitle = std::string(130, 'x');
    page.startMinutes = 8 * 60 + 30;
    page.endMinutes = 9 * 60;
    page.zoomMinutes = 0;
    page.trackTitles[2] = "Rates";
    advgraph::AdvGraphSettings s = AdvGraphFromPage(page, now);
    EXPECT_EQ(s.subTitle.size(), 127u);
    EXPECT_EQ(s.xStart, midnight + 8 * 3600 + 1800);
    EXPECT_EQ(s.xEnd, midnight + 9 * 3600);
    EXPECT_EQ(s.zoomMinutes, 20) << "below 1 means 20";
    EXPECT_EQ(s.trackTitles[2], "Rates");
    // An end not after the start becomes one minute after it.
    page.endMinutes = page.startMinutes;  // not after the start: one minute later
    s = AdvGraphFromPage(page, now);
    EXPECT_EQ(s.xEnd, s.xStart + 60);
    const AdvGraphPageValues back = PageFromAdvGraph(s);
    EXPECT_EQ(back.startMinutes, 8 * 60 + 30);
    EXPECT_EQ(back.endMinutes, 8 * 60 + 31);
}

// Values are saved and read by a second Config, so they come from the file, replacing the
// document's own average element.
TEST(ChartOptions, AverageSectionIsWrittenAndReadBack) {
    TempDir dir;
    const std::string path = dir.File("Helmscope.config");
    WriteFileBytes(
        path,
        "<?xml version=\"1.0\"?>\r\n<Helmscope version=\"2\"><average enabled=\"yes\"/></Helmscope>\r\n");
    platform::ScriptedUiHost ui;
    Config config(ui);
    ASSERT_TRUE(config.LoadConfig(path));
    const AverageSettings s{false, 12, true, true};
    WriteAverageSettings(config, s);
    ASSERT_TRUE(config.SaveConfig());
    Config again(ui);
    ASSERT_TRUE(again.LoadConfig(path));
    const AverageSettings got = ReadAverageSettings(again);
    EXPECT_EQ(got.enabled, false);
    EXPECT_EQ(got.points, 12);
    EXPECT_EQ(got.displayAveraged, true);
    EXPECT_EQ(got.unitsShown, true);
}
