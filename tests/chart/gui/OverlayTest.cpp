// An overlay file loaded into the chart by the loader's worker thread: dashed curves in the
// track of the live variable of the same name, placed at the overlay's start date-time + the
// record's time since 00:00 + the time lag.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "ChartFixture.h"
#include "chart/gui/OverlaySeries.h"
#include "document/OverlayLoader.h"
#include "link/LoggerProtocol.h"
#include "platform/Event.h"
#include "support/TempDir.h"

namespace {

using namespace chart_test;

class ChartOverlay : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Loads `bytes` (ASCII format, seconds) into the chart on the loader's thread and waits for it.
    COverlayLoader::Result Load(Chart& c, const std::string& bytes, const CurveSettingsMap& curves,
                                CurveSettingsMap* created = nullptr) {
        const std::string path = dir_.File("overlay.csv");
        WriteFileBytes(path, bytes);
        COverlayLoader loader;
        platform::ErrorRecord error;
        EXPECT_TRUE(loader.Open(path, error)) << error.message;
        Graph::COverlayChartSink sink(*c.graph, curves);
        platform::Event done(platform::Event::ResetMode::Manual);
        COverlayLoader::Result result;
        EXPECT_TRUE(loader.Start(sink, OverlayFormat::Ascii(true), OverlayLoaderDate(kT0), {},
                                 [&](const COverlayLoader::Result& r) {
                                     result = r;
                                     done.Set();
                                 }));
        EXPECT_TRUE(done.Wait(30000));
        EXPECT_TRUE(loader.Wait(30000));
        if (created) *created = sink.CreatedDefaults();
        return result;
    }
    static CurveSettingsMap Curves() {
        CurveSettingsMap m;
        CurveSettings v1;
        v1.name = "V1";
        v1.overlayColor = 0x0000FF;
        v1.track = 0;  // the track listing the name wins over the configured one
        m["V1"] = v1;
        CurveSettings other;
        other.name = "Other";
        other.overlayColor = 0x0000FF;
        other.track = 0;
        m["Other"] = other;
        return m;
    }
    // Rows of [from, to] (times) where column x shows the colour.
    static int Hits(Chart& c, const QImage& img, int x, std::int64_t from, std::int64_t to,
                    const QColor& colour) {
        int n = 0;
        for (int y = c.Y(static_cast<double>(from)); y <= c.Y(static_cast<double>(to)); ++y)
            if (ColourNear(img, x, y, colour, 0)) ++n;
        return n;
    }
    TempDir dir_;
};

TEST_F(ChartOverlay, RecordsAreDrawnAtStartPlusTimeOfDayPlusLag) {
    Chart c(2);
    const auto r = Load(c, "Time,V1 (psi)\n0,20\n120,20\n", Curves());
    EXPECT_EQ(r.records, 2u);
    ASSERT_EQ(c.graph->Overlays().size(), 1u);
    EXPECT_EQ(c.graph->Overlays()[0]->track, c.graph->Track(1));
    EXPECT_EQ(c.graph->Overlays()[0]->unit, "psi");

    Graph::CSeriesBunch& b = *c.graph->BunchB();
    b.SetStartTime(LocalBrokenDownTime(kT0 + 100));
    b.SetTimeLag(60);
    c.graph->SetOverlayShown(true);
    QImage img = c.Render();
    const int x = c.X(1, 20);
    // 00:00:00 and 00:02:00 of the loader's date land at start + 60 s and start + 180 s.
    EXPECT_GT(Hits(c, img, x, kT0 + 165, kT0 + 275, kBlue), 40);
    EXPECT_EQ(Hits(c, img, x, kT0 + 2, kT0 + 150, kBlue), 0);
    EXPECT_EQ(Hits(c, img, x, kT0 + 290, kT0 + 598, kBlue), 0);
    EXPECT_EQ(Hits(c, img, c.X(0, 20), kT0 + 2, kT0 + 598, kBlue), 0);  // only in its own track

    // A new lag moves the curve; hiding the overlay removes it.
    b.SetTimeLag(300);
    c.graph->SetOverlayShown(true);
    img = c.Render();
    EXPECT_GT(Hits(c, img, x, kT0 + 405, kT0 + 515, kBlue), 40);
    EXPECT_EQ(Hits(c, img, x, kT0 + 2, kT0 + 390, kBlue), 0);
    c.graph->SetOverlayShown(false);
    img = c.Render();
    EXPECT_EQ(Hits(c, img, x, kT0 + 2, kT0 + 598, kBlue), 0);
}

TEST_F(ChartOverlay, VariableWithoutLiveCounterpart) {
    Chart c(2);
    CurveSettingsMap created;
    Load(c, "Time,V1,Other,Third\n0,20,40,60\n120,20,40,60\n", Curves(), &created);
    const auto& o = c.graph->Overlays();
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0]->track, c.graph->Track(1));  // listed by track 1
    EXPECT_EQ(o[1]->track, c.graph->Track(0));  // no track lists it: its configured track
    EXPECT_EQ(o[2]->track, c.graph->Track(1));  // no settings: track min(2, 3) is past the last
    ASSERT_EQ(created.count("Third"), 1u);
    EXPECT_EQ(created["Third"].overlayColor, DefaultOverlayColor(2));
    EXPECT_EQ(o[2]->color, QColor(0x00, 0x00, 0x00).fromRgb(DefaultOverlayColor(2)));

    c.graph->BunchB()->SetStartTime(LocalBrokenDownTime(kT0));
    c.graph->SetOverlayShown(true);
    const QImage img = c.Render();
    EXPECT_GT(Hits(c, img, c.X(0, 40), kT0 + 5, kT0 + 115, kBlue), 20);
}

// Each dashed curve carries the marker configured for its variable; a variable without one, or
// without settings, has none.
TEST_F(ChartOverlay, CurvesTakeTheirConfiguredMarkers) {
    const struct {
        int v1;
        int other;
    } cases[] = {{Graph::kMarkerCircle, Graph::kMarkerNone},
                 {Graph::kMarkerNone, Graph::kMarkerDiamond},
                 {Graph::kMarkerCross, Graph::kMarkerStar}};
    for (const auto& m : cases) {
        SCOPED_TRACE(std::to_string(m.v1) + " " + std::to_string(m.other));
        Chart c(2);
        CurveSettingsMap curves = Curves();
        curves["V1"].marker = m.v1;
        curves["Other"].marker = m.other;
        Load(c, "Time,V1,Other,Third\n0,20,40,60\n120,20,40,60\n", curves);
        const auto& o = c.graph->Overlays();
        ASSERT_EQ(o.size(), 3u);
        const auto kind = [](const Graph::CSeries* s) { return s->Marker() ? s->Marker()->Kind() : -1; };
        EXPECT_EQ(kind(o[0].get()), m.v1);
        EXPECT_EQ(kind(o[1].get()), m.other);
        EXPECT_EQ(kind(o[2].get()), Graph::kMarkerNone);
    }
}

}  // namespace
