#include <gtest/gtest.h>

#include <ctime>

#include "platform/Messages.h"
#include "view/ViewRules.h"

using namespace view;

namespace {
ZeroCandidate Z(const char* name, int index, bool totals, bool pressure = false) {
    return {name, index, totals, pressure};
}
}  // namespace

TEST(ZeroSelection, PumpTotalsLeaveTotalVolumeOutAndTheWalkRunsBackwards) {
    struct Case {
        std::vector<ZeroCandidate> series;
        bool pressure;
        std::vector<int> indices;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        // All three selected: only the two pump totals, last series first.
        {{Z("Pump1Total", 4, true), Z("TotalVolume", 6, true), Z("Pump2Total", 5, true)},
         false,
         {5, 4},
         {"Pump2Total", "Pump1Total"}},
        // TotalVolume alone stays.
        {{Z("Rate", 2, false), Z("TotalVolume", 6, true)}, false, {6}, {"TotalVolume"}},
        // One pump total is enough to drop it.
        {{Z("TotalVolume", 6, true), Z("Pump2Total", 5, true)}, false, {5}, {"Pump2Total"}},
        // Zero Pressure looks at its own flag only.
        {{Z("Pressure", 1, false, true), Z("Pump1Total", 4, true), Z("TotalVolume", 6, true, true)},
         true,
         {6, 1},
         {"TotalVolume", "Pressure"}},
        {{Z("Pressure", 1, false)}, true, {}, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ZeroSelection s = SelectZeroVariables(cases[i].series, cases[i].pressure);
        EXPECT_EQ(s.indices, cases[i].indices) << i;
        EXPECT_EQ(s.names, cases[i].names) << i;
    }
}

// The button that sets the dead-weight pressure during a calibration job says so; every other
// source gets "Zero Totals" back.
TEST(ZeroTotalsCaption, CalibrationJobsSetTheDeadWeight) {
    const std::pair<int, const char*> cases[] = {{cmd::kLabSensorCalibration, "Set DeadWeight"},
                                                 {cmd::kPressureSwitchCalibration, "Set DeadWeight"},
                                                 {0, "Zero Totals"},
                                                 {cmd::kZeroTotals, "Zero Totals"}};
    for (const auto& [command, caption] : cases) EXPECT_STREQ(ZeroTotalsCaption(command), caption) << command;
}

TEST(TrackBalancing, EmptyTracksTakeFromEarlierCrowdedTracksThenFromTheLast) {
    // Everything on track 0: track 1 takes the first variable of track 0, and so on.
    std::vector<int> tracks = {0, 0, 0, 0};
    auto moves = BalanceTracks(tracks, 4);
    EXPECT_EQ(tracks, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(moves.size(), 3u);

    // Track 0 empty: no earlier track, so the first series of the crowded last track moves.
    tracks = {1, 3, 3, 2};
    moves = BalanceTracks(tracks, 4);
    EXPECT_EQ(tracks, (std::vector<int>{1, 0, 3, 2}));
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], std::make_pair(1, 0));

    // One series per track or fewer series than tracks: nothing can move.
    tracks = {0, 1};
    EXPECT_TRUE(BalanceTracks(tracks, 4).empty());
    EXPECT_EQ(tracks, (std::vector<int>{0, 1}));
}

TEST(CommentRoute, LiveLinkFromFirmware96aOverTcpOnly) {
    struct Case {
        FirmwareVersion f;
        bool tcp;
        bool live;
    };
    const Case cases[] = {
        {{9, 6, 'a'}, true, true},   {{9, 6, 0}, true, false}, {{9, 5, 'z'}, true, false},
        {{9, 7, 0}, true, true},     {{10, 0, 0}, true, true}, {{8, 9, 'z'}, true, false},
        {{9, 6, 'b'}, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommentOnLiveLink(c.f, c.tcp), c.live) << c.f.major << "." << c.f.minor << c.f.letter;
}

TEST(CommentText, RelayMarkStampsAndPorts) {
    EXPECT_TRUE(IsRelayMarkedComment("pump on/R\r"));
    EXPECT_TRUE(IsRelayMarkedComment("x/Rz"));
    EXPECT_FALSE(IsRelayMarkedComment("pump on/R"));
    EXPECT_FALSE(IsRelayMarkedComment("/R"));

    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 2;
    tm.tm_mday = 4;
    tm.tm_hour = 7;
    tm.tm_min = 8;
    tm.tm_sec = 9;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    EXPECT_EQ(FormatCommentStamp(static_cast<double>(t), true), "03/04/26 07:08:09");
    EXPECT_EQ(FormatCommentStamp(1234.56, false), "1234.6");

    EXPECT_EQ(LoggerPortOrDefault(6000), 6000);
    EXPECT_EQ(LoggerPortOrDefault(70000), 5000);
    EXPECT_EQ(LoggerPortOrDefault(-1), 5000);
    EXPECT_EQ(ServerPaneText("ALL", 9900), "IP: *:9900");
    EXPECT_EQ(ServerPaneText("10.0.0.2", 9900), "IP: 10.0.0.2:9900");
}

TEST(Pages, CoverTheJobWithinThePageLimit) {
    // Without data: the range is the one page.
    auto pages = PageRanges(100, 700, std::nullopt, -1);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], std::make_pair(100.0, 700.0));

    // A job of 1800 s with a 600 s range: three pages without a limit.
    pages = PageRanges(0, 600, std::make_pair(1000.0, 2800.0), -1);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0], std::make_pair(1000.0, 1600.0));
    EXPECT_EQ(pages[2], std::make_pair(2200.0, 2800.0));

    // At most two pages: each holds 900 s.
    pages = PageRanges(0, 600, std::make_pair(1000.0, 2800.0), 2);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1], std::make_pair(1900.0, 2800.0));

    // A fractional span advances by whole seconds and still ends.
    pages = PageRanges(0, 2.5, std::make_pair(0.0, 10.0), -1);
    EXPECT_EQ(pages.size(), 5u);
    EXPECT_EQ(pages[1].first, 2.0);
    EXPECT_TRUE(PageRanges(5, 5, std::nullopt, -1).empty());
}

TEST(SerialChoice, StoredValuesWhenListedElseFirstPortAnd19200) {
    const std::vector<std::string> ports = {"/dev/ttyS0", "/dev/ttyUSB0"};
    auto c = PreselectSerial(ports, "/dev/ttyUSB0", 57600);
    EXPECT_EQ(c.portIndex, 1);
    EXPECT_EQ(c.baudRate, 57600);
    c = PreselectSerial(ports, "/dev/ttyACM3", 115200);
    EXPECT_EQ(c.portIndex, 0);
    EXPECT_EQ(c.baudRate, 19200);
    c = PreselectSerial({}, "", 0);
    EXPECT_EQ(c.portIndex, 0);
    EXPECT_EQ(c.baudRate, 19200);
}
