/*
 * Checks the typed readers and writers built on Config: colour text, per-variable curve settings,
 * track axes and track count, and the averaging, overlay, wellbore, dial, device and time-lag
 * settings. Each test loads its XML through LoadedConfig, which keeps a loaded Config and its
 * ScriptedUiHost together. It then compares the reader's structs with values built by hand.
 * Writers are checked by loading the saved file into a fresh Config and reading it again. Absent
 * or unusable attributes fall back to built-in values, and the tests expect messages only for bad
 * track numbers and a missing plotVariables element.
 */
#include <gtest/gtest.h>
#include <limits>

#include "AppTestSupport.h"
#include "app/Config.h"
#include "app/ConfigSections.h"
#include "app/CurveSettings.h"
#include "platform/ScriptedUiHost.h"
#include "support/LoadedConfig.h"
#include "support/TempDir.h"

using platform::ScriptedUiHost;
using Kind = ScriptedUiHost::Entry::Kind;

namespace {

// A loaded configuration in its own folder.
using Loaded = LoadedConfig;

// Sets the four fields that differ between cases; every other field keeps the struct's own
// defaults, which the tests expect for missing or unusable attributes.
CurveSettings Expect(std::string name, int track, Rgb color, Rgb overlay) {
    CurveSettings s;
    s.name = std::move(name);
    s.track = track;
    s.color = color;
    s.overlayColor = overlay;
    return s;
}

}  // namespace

TEST(Colors, FormatAndParse) {
    // Output is upper-case hex with a leading '#' and six digits, zero-padded.
    EXPECT_EQ(FormatColor(0xA9A9A9), "#A9A9A9");
    EXPECT_EQ(FormatColor(0x00000F), "#00000F");
    // Either case parses. An empty string or a bare '#' gives 0, "#FF" fills only the red byte,
    // and "#12zz56" keeps 0x12 but drops the pair after the bad one.
    const std::vector<std::pair<std::string, Rgb>> cases = {
        {"#D026B5", 0xD026B5}, {"#d026b5", 0xD026B5}, {"", 0}, {"#", 0},
        {"#FF", 0xFF0000},     {"#12zz56", 0x120000}};
    for (const auto& [text, rgb] : cases) EXPECT_EQ(ParseColor(text), rgb) << text;
    EXPECT_EQ(DefaultOverlayColor(0), 0x0000E5u) << "each channel times 0.9, truncated";
    EXPECT_EQ(DefaultOverlayColor(4), 0xB58EB5u);
    // Positions are taken modulo the table, so position 16 gives the colour of position 0.
    EXPECT_EQ(DefaultPenColor(16), DefaultPenColor(0)) << "positions past the table repeat it";
}

TEST(CurveSettingsRead, ShippedDefault) {
    Loaded l(LoopbackDefaultConfig());
    const CurveSettingsMap map = ReadCurveSettings(l.config);
    ASSERT_EQ(map.size(), 23u);
    EXPECT_EQ(map.at("Depth").track, 0);
    EXPECT_EQ(map.at("Depth").color, 0x0000FFu);
    EXPECT_EQ(map.at("Speed").overlayColor, 0xFF0000u);
    EXPECT_EQ(map.at("Tension").overlayColor, 0x000000u);
    EXPECT_EQ(map.at("WHP").track, 2);
    EXPECT_EQ(map.at("TotalRate").color, 0xD026B5u);
    // Every shipped entry is visible on the plot and in the digital view, not zeroable, with
    // precision 1, no marker (-1) and thickness 1.
    for (const auto& [name, s] : map) {
        EXPECT_TRUE(s.visible && s.digitalVisible) << name;
        EXPECT_FALSE(s.canBeZeroed || s.canBeZeroedWithPressure) << name;
        EXPECT_EQ(s.precision, 1) << name;
        EXPECT_EQ(s.marker, -1) << name;
        EXPECT_EQ(s.thickness, 1) << name;
    }
}

TEST(CurveSettingsRead, AttributeRules) {
    Loaded l(MakeConfig(R"(<plotVariables>
  <variable id="A" trackNumber="2" visible="" precision="6"><curve color="#aabbcc" overlayColor="" thickness="3" overlayThickness="2"/></variable>
  <variable id="B" trackNumber="9" visible="yes" digitalVisible="0" canBeZeroed="1" precision="7"><curve color="#010203"/></variable>
  <variable id="" trackNumber="1"/>
  <variable id="Var 3" canBeZeroedWithPressure="1" precision=""/>
  <variable id="Var 9" digitalVisible="" canBeZeroed="" precision="-1"/>
  <variable id="Other" trackNumber="0" marker="5"><curve marker="4"/></variable>
  <variable id="Plain"/>
</plotVariables>)"));
    // The element with an empty id yields no entry, so seven elements give six entries.
    const CurveSettingsMap map = ReadCurveSettings(l.config);
    CurveSettingsMap expected;
    auto add = [&](CurveSettings s) { expected[s.name] = s; };
    {
        // For A, trackNumber 2 becomes the zero-based track 1, and an empty visible keeps the
        // default true. An overlayColor that is present but empty parses to 0, unlike a missing
        // one.
        CurveSettings s = Expect("A", 1, 0xAABBCC, 0x000000);
        s.thickness = 3;
        s.overlayThickness = 2;
        s.precision = 6;
        add(s);
    }
    {
        // For B, trackNumber 9 is out of range and falls back to track 3, "yes" does not count as
        // visible, and precision 7 falls back to 1. The missing overlay colour takes the default
        // for element position 1.
        CurveSettings s = Expect("B", 3, 0x010203, DefaultOverlayColor(1));
        s.visible = false;
        s.digitalVisible = false;
        s.canBeZeroed = true;
        add(s);
    }
    {
        // A "Var N" name selects default position N-1, so Var 3 takes position 2 and Var 9
        // position 8. Other names use their element position, counting the skipped empty id, which
        // makes Other 5 and Plain 6.
        CurveSettings s = Expect("Var 3", 2, DefaultPenColor(2), DefaultOverlayColor(2));
        s.canBeZeroedWithPressure = true;
        add(s);
    }
    // Empty digitalVisible and canBeZeroed keep their defaults, and precision -1 falls back to 1.
    add(Expect("Var 9", 3, DefaultPenColor(8), DefaultOverlayColor(8)));
    {
        // The curve's marker 4 is used and the variable's own marker 5 is ignored; trackNumber 0
        // falls back to track 3.
        CurveSettings s = Expect("Other", 3, DefaultPenColor(5), DefaultOverlayColor(5));
        s.marker = 4;
        add(s);
    }
    add(Expect("Plain", 3, DefaultPenColor(6), DefaultOverlayColor(6)));
    EXPECT_EQ(map.size(), expected.size());
    for (const auto& [name, s] : expected) {
        ASSERT_TRUE(map.count(name)) << name;
        EXPECT_EQ(map.at(name), s) << name;
    }
}

TEST(CurveSettingsRead, NoPlotVariablesOrDisabledGivesSixteenDefaults) {
    Loaded none(MakeConfig("<plotVariables/>"));
    ScriptedUiHost ui;
    Config disabled(ui);
    // An empty plotVariables element and a Config that was never loaded give the same sixteen "Var
    // 1" to "Var 16" entries, on track 3 with the table colours.
    const CurveSettingsMap maps[] = {ReadCurveSettings(none.config), ReadCurveSettings(disabled)};
    for (const CurveSettingsMap& map : maps) {
        ASSERT_EQ(map.size(), 16u);
        for (std::size_t k = 0; k < 16; ++k) {
            const CurveSettings& s = map.at("Var " + std::to_string(k + 1));
            EXPECT_EQ(s.color, kDefaultPenColors[k]);
            EXPECT_EQ(s.overlayColor, DefaultOverlayColor(k));
            EXPECT_EQ(s.track, 3);
            EXPECT_EQ(s.marker, -1);
            EXPECT_EQ(s.precision, 1);
        }
    }
}

TEST(CurveSettingsWrite, UpdatesExistingEntriesAppendsNewOnesAndSaves) {
    Loaded l(
        MakeConfig("<plotVariables><variable id=\"Depth\" trackNumber=\"1\" visible=\"1\" extra=\"kept\">"
                   "<curve color=\"#0000FF\" offset=\"0.00\"/></variable></plotVariables>"));
    CurveSettingsMap map = ReadCurveSettings(l.config);
    map["Depth"].color = 0x123456;
    map["Depth"].offset = 1.5;
    map["Depth"].visible = false;
    CurveSettings added = Expect("Rate", 2, 0xFEDCBA, 0x010101);
    added.canBeZeroed = true;
    added.precision = 3;
    added.marker = 2;
    added.thickness = 4;
    map["Rate"] = added;
    // The writer changes the existing Depth element in place, so its unknown "extra" attribute
    // survives, appends a new element for Rate, and saves through the loaded Config.
    ASSERT_TRUE(WriteCurveSettings(l.config, map, l.ui));

    ScriptedUiHost ui;
    Config again(ui);
    ASSERT_TRUE(again.LoadConfig(l.config.Path()));
    EXPECT_EQ(again.FindAll("plotVariables/variable").size(), 2u);
    EXPECT_STREQ(again.FindAttribute("variable", "extra").value(), "kept");
    // The offset is written with two decimals, so 1.5 is stored as "1.50".
    EXPECT_STREQ(again.Find("variable/curve").attribute("offset").value(), "1.50");
    CurveSettingsMap back = ReadCurveSettings(again);
    map["Depth"].offset = 0;  // the offset is not read back
    EXPECT_EQ(back, map);
    EXPECT_TRUE(l.ui.Entries().empty());
}

TEST(CurveSettingsWrite, MissingPlotVariablesIsReportedAndNothingWritten) {
    const std::string content = MakeConfig("<yAxis/>");
    Loaded l(content);
    // Without plotVariables the writer returns false, shows this message and leaves the file byte
    // for byte as loaded.
    EXPECT_FALSE(WriteCurveSettings(l.config, DefaultCurveSettings(), l.ui));
    EXPECT_EQ(l.ui.Texts(Kind::Show),
              std::vector<std::string>{"Could not find <plotVariables> in Helmscope.config. "
                                       "Please contact support to have this fixed."});
    EXPECT_EQ(ReadFileBytes(l.config.Path()), content);
}

TEST(Tracks, ShippedDefault) {
    Loaded l(LoopbackDefaultConfig());
    const auto tracks = ReadTrackSettings(l.config, l.ui);
    // Track 2 of the shipped file runs from 0 to 1000 while the others run from -1000 to 5000;
    // every track has the same grey tick settings.
    const double mins[] = {-1000, 0, -1000, -1000}, maxs[] = {5000, 1000, 5000, 5000};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(tracks[i].min, mins[i]);
        EXPECT_EQ(tracks[i].max, maxs[i]);
        EXPECT_FALSE(tracks[i].autoArrange);
        EXPECT_EQ(tracks[i].major, (TickSettings{4, 3, 0xA9A9A9}));
        EXPECT_EQ(tracks[i].minor, (TickSettings{2, 1, 0xA9A9A9}));
    }
    EXPECT_EQ(ReadTrackCount(l.config), 4);
    EXPECT_TRUE(l.ui.Entries().empty());
}

TEST(Tracks, NumberRulesVersionRuleAndPartialValues) {
    const std::string body = R"(<tracks>
  <track number="7"><xAxis min="1" max="2" autoArrange="1"/></track>
  <track number="2" title="first"><xAxis min="1" max="2" autoArrange="1"/></track>
  <track number="2" title="second"><xAxis min="10" max="20" autoArrange="1"><majorTicks count="8"/><minorTicks color="#010203" thickness="2"/></xAxis></track>
  <track number="3"><xAxis min="5" max="6"/></track>
  <track number="x"/>
</tracks>)";
    // autoArrange is stored as true only when the root's version is "2"; the version-less round
    // reads the same elements with it false.
    for (const auto& [version, autoArrange] :
         std::vector<std::pair<std::string, bool>>{{"2", true}, {"", false}}) {
        SCOPED_TRACE(version);
        Loaded l(MakeConfig(body, version));
        const auto tracks = ReadTrackSettings(l.config, l.ui);
        // Numbers outside 1 to 4 and non-numbers are reported one message each, in document order,
        // and otherwise ignored.
        EXPECT_EQ(l.ui.Texts(Kind::Show),
                  (std::vector<std::string>{"Invalid track number: 7 specified in Helmscope.config file",
                                            "Invalid track number: x specified in Helmscope.config file"}));
        // Numbers are one-based, so index 0 stays default here because no element has number 1.
        EXPECT_EQ(tracks[0], TrackSettings{});
        TrackSettings two;
        two.title = "second";
        two.min = 10;
        two.max = 20;
        two.autoArrange = autoArrange;
        // Only the tick attributes present change; the rest of each tick setting keeps its
        // built-in value.
        two.major.count = 8;
        two.minor.color = 0x010203;
        two.minor.thickness = 2;
        EXPECT_EQ(tracks[1], two) << "the later element wins";
        // min and max are taken only from an xAxis whose autoArrange is 1, which is why track 3's
        // min 5 and max 6 are dropped while the version-less track 2 gets 10 and 20.
        EXPECT_EQ(tracks[2], TrackSettings{}) << "min and max without autoArrange keep the built-in values";
        EXPECT_EQ(tracks[3], TrackSettings{});
    }
}

TEST(Tracks, TrackCount) {
    for (const auto& [text, n] : std::vector<std::pair<std::string, int>>{
             {"1", 1}, {"2", 2}, {"4", 4}, {"0", 4}, {"5", 4}, {"-2", 4}, {"", 4}}) {
        Loaded l(MakeConfig("<tracks total=\"" + text + "\"/>"));
        EXPECT_EQ(ReadTrackCount(l.config), n) << text;
    }
    // Without a tracks element the count is 4. WriteTrackCount saves the new value, and a fresh
    // load reads it back.
    Loaded l(MakeConfig(""));
    EXPECT_EQ(ReadTrackCount(l.config), 4);
    ASSERT_TRUE(WriteTrackCount(l.config, 2));
    ScriptedUiHost ui;
    Config again(ui);
    ASSERT_TRUE(again.LoadConfig(l.config.Path()));
    EXPECT_EQ(ReadTrackCount(again), 2);
}

TEST(Sections, FlagsReadTheirOwnWay) {
    struct Case {
        std::string body;
        bool averageEnabled;
        bool wellboreVisible;
        bool showDial;
    };
    // Each flag has its own rule. "yes" enables averaging but neither shows the wellbore nor, as
    // showDial, turns the dial on, which "2" does not do either. A missing attribute or element
    // gives averaging on, wellbore hidden and dial shown.
    const std::vector<Case> cases = {
        {"<average enabled=\"yes\"/><wellborePlot visible=\"yes\"/><dialType showDial=\"2\"/>", true, false,
         false},
        {"<average enabled=\"0\"/><wellborePlot visible=\"1\"/><dialType showDial=\"1\"/>", false, true,
         true},
        {"<average/><wellborePlot/><dialType/>", true, false, true},
        {"", true, false, true},
    };
    for (const Case& c : cases) {
        Loaded l(MakeConfig(c.body));
        EXPECT_EQ(ReadAverageSettings(l.config).enabled, c.averageEnabled) << c.body;
        EXPECT_EQ(ReadWellboreSettings(l.config).visible, c.wellboreVisible) << c.body;
        EXPECT_EQ(ReadShowDial(l.config), c.showDial) << c.body;
    }
}

TEST(Sections, ShippedSettings) {
    Loaded l(LoopbackDefaultConfig());
    const AverageSettings avg = ReadAverageSettings(l.config);
    EXPECT_TRUE(avg.enabled);
    EXPECT_EQ(avg.points, 4);
    EXPECT_FALSE(avg.displayAveraged);
    const OverlaySettings ov = ReadOverlaySettings(l.config);
    EXPECT_EQ(ov.fileName, "%MY_DOCS%\\overlayFile.txt");
    EXPECT_TRUE(ov.enabled);
    EXPECT_TRUE(ov.timeInSeconds);
    EXPECT_EQ(ov.timeLag, 0);
    const WellboreSettings wb = ReadWellboreSettings(l.config);
    EXPECT_EQ(wb.fileName, "%MY_DOCS%\\Wellbore.txt");
    EXPECT_EQ(wb.trackNumber, 1);
    EXPECT_FALSE(wb.visible);
    const StravikDeviceSettings dev = ReadStravikDevice(l.config);
    EXPECT_EQ(dev.ip, "127.0.0.1");
    EXPECT_EQ(dev.port, 5000);
    EXPECT_EQ(dev.downloadDir, "%MY_DOCS%\\Data");
    EXPECT_EQ(dev.localFolder, "%MY_DOCS%");
    EXPECT_FALSE(ReadUsePcTimeForCsvFileName(l.config));
    // "mm:ss" is read as minutes and seconds, so "01:30" is 1 × 60 + 30 = 90; a bare number is
    // seconds.
    EXPECT_EQ(ParseTimeLag("01:30"), 90);
    EXPECT_EQ(ParseTimeLag("45"), 45);
    // Typed extremes saturate instead of wrapping into a lag of the other sign.
    EXPECT_EQ(ParseTimeLag("99:99999999999"), std::numeric_limits<int>::max());
    EXPECT_EQ(ParseTimeLag("99999999999:59"), std::numeric_limits<int>::max());
    EXPECT_EQ(ParseTimeLag("-99999999999:0"), std::numeric_limits<int>::min());
}
