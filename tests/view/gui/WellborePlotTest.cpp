// The wellbore plot and curve markers in the desktop program: the eleven component series built
// from the configuration and the wellbore file, and a curve's configured marker.
#include <gtest/gtest.h>

#include <QApplication>

#include "chart/gui/MarkerShapes.h"
#include "document/TidemarkDoc.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;
using gui_test::CloseMessageBoxes;
using gui_test::WaitFor;

// Expected marker kind and colour of one component series; kLooks is indexed by the series'
// position in chart.NonConnected(), so its order must follow the order of kWellboreNames.
struct Look {
    int marker;
    QColor color;
};

// Per component, in file order.
const Look kLooks[] = {
    {Graph::kMarkerCollar, {255, 0, 155}},
    {Graph::kMarkerCross, {255, 0, 155}},
    {Graph::kMarkerSlidingSideDoor, {255, 0, 0}},
    {Graph::kMarkerValve, {255, 0, 155}},
    {Graph::kMarkerValve, {255, 0, 0}},
    {Graph::kMarkerNipple, {255, 0, 0}},
    {Graph::kMarkerNipple, {0, 0, 0}},
    {Graph::kMarkerNipple, {0, 255, 0}},
    {Graph::kMarkerRectangle, {0, 0, 0}},
    {Graph::kMarkerSlidingSideDoor, {255, 0, 155}},
    {Graph::kMarkerVenturi, {0, 0, 0}},
};

// The wellbore file and the configuration are written into home before CTidemarkApp is
// constructed, because InitInstance reads both; the destructor closes any open message boxes
// before ExitInstance.
struct Program {
    test_support::AppHome home;
    std::unique_ptr<CTidemarkApp> app;
    // A wellbore file listing i + 1 depths for component i, shown (or not) in track 2 of four.
    Program(bool visible, int port = 0, const std::string& plotVariables = "") {
        App();
        // CRLF line ends throughout: a header line, then per component a "[name]" line and its
        // depths; for i = 2 the depths are 200, 210 and 220.
        std::string file = "#\tTidemark\r\n";
        for (std::size_t i = 0; i < kWellboreNames.size(); ++i) {
            file += "[" + std::string(kWellboreNames[i]) + "]\r\n";
            for (std::size_t k = 0; k <= i; ++k) file += std::to_string(100 * i + 10 * k) + "\r\n";
        }
        WriteFileBytes(home.File("Wellbore.txt"), file);
        // Four tracks, the given plotVariables inserted verbatim, the wellbore plot in track
        // number 2, and a logger link that connects automatically only when a non-zero port is
        // given.
        home.WriteConfig("<tracks total=\"4\"/><plotVariables>" + plotVariables +
                         "</plotVariables>\r\n<wellborePlot fileName=\"" + home.File("Wellbore.txt") +
                         "\" trackNumber=\"2\" visible=\"" + (visible ? "1" : "0") +
                         "\"/>\r\n<stravikDevice ip=\"127.0.0.1\" port=\"" + std::to_string(port) +
                         "\" autoConnect=\"" + (port ? "1" : "0") + "\" lastDataSource=\"0\"/>\r\n");
        app = std::make_unique<CTidemarkApp>(home.roots);
        EXPECT_TRUE(app->InitInstance({}));
    }
    ~Program() {
        CloseMessageBoxes();
        app->ExitInstance();
    }
    Graph::CGraph& Chart() { return *app->View()->Chart(); }
};

TEST(WellborePlot, ElevenSeriesStandOnTheZeroLineAtTheFilesDepths) {
    // Both passes build the same series; the configured visibility should change only each series'
    // visible flag.
    for (bool visible : {true, false}) {
        Program p(visible);
        Graph::CGraph& chart = p.Chart();
        ASSERT_EQ(chart.NonConnected().size(), 11u);
        // The configuration's trackNumber 2 is counted from one, while WellboreTrack and Track
        // take index 1.
        EXPECT_EQ(chart.WellboreTrack(), 1);
        for (std::size_t i = 0; i < 11; ++i) {
            auto* s = static_cast<Graph::CNonConnectedSeries*>(chart.NonConnected()[i].get());
            EXPECT_EQ(s->name, "Wellbore");
            EXPECT_EQ(s->track, chart.Track(1)) << i;
            ASSERT_TRUE(s->Marker()) << i;
            EXPECT_EQ(s->Marker()->Kind(), kLooks[i].marker) << i;
            EXPECT_EQ(s->color, kLooks[i].color) << i;
            EXPECT_EQ(s->visible, visible) << i;
            // Each point stands at a depth from the file (x) with value 0: i + 1 points for series
            // i, e.g. series 10 holds 1000 through 1100.
            const auto points = s->Points();
            ASSERT_EQ(points.size(), i + 1) << i;
            for (std::size_t k = 0; k <= i; ++k) {
                EXPECT_EQ(points[k].x, static_cast<double>(100 * i + 10 * k));
                EXPECT_EQ(points[k].value, 0);
            }
        }
        // The file read again (a new connection, the page's save) replaces the points.
        WriteFileBytes(p.home.File("Wellbore.txt"), "[valve]\r\n5\r\n");
        p.app->Document()->LoadWellboreFile();
        // "[valve]" fills series 3, the first valve in kLooks; a component missing from the new
        // file, such as series 0, is left with no points.
        auto* valve = static_cast<Graph::CNonConnectedSeries*>(chart.NonConnected()[3].get());
        ASSERT_EQ(valve->Count(), 1u);
        EXPECT_EQ(valve->Points()[0].x, 5);
        EXPECT_EQ(static_cast<Graph::CNonConnectedSeries*>(chart.NonConnected()[0].get())->Count(), 0u);
    }
}

TEST(WellborePlot, CurveSettingsNameTheCurvesMarker) {
    LoggerSimProcess sim({"--period", "100"});
    ASSERT_TRUE(sim.Started());
    // Pressure asks for marker 3 and Rate for marker 42; the logger's port turns autoConnect on.
    Program p(false, sim.Port(),
              "<variable id=\"Pressure\" trackNumber=\"1\"><curve marker=\"3\"/></variable>"
              "<variable id=\"Rate\" trackNumber=\"2\"><curve marker=\"42\"/></variable>");
    Graph::CGraph& chart = p.Chart();
    // The series of the logger's header replace those of the document's default columns.
    auto named = [&](const char* name) {
        for (int i = 0; i < chart.SeriesCount(); ++i)
            if (chart.SeriesAt(i)->name == name) return true;
        return false;
    };
    // The curves exist only after the logger's header arrives, so the checks wait for both names
    // first.
    ASSERT_TRUE(WaitFor([&] { return named("Pressure") && named("Rate"); }));
    bool found = false;
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        const Graph::CSeries* s = chart.SeriesAt(i);
        if (s->name == "Pressure") {
            found = true;
            ASSERT_TRUE(s->Marker());
            EXPECT_EQ(s->Marker()->Kind(), Graph::kMarkerDiamond);
            // The marker must already be sized for the chart's device when the series is built.
            EXPECT_FALSE(s->Marker()->NeedsRefresh()) << "sized for the chart's device";
        } else {
            // Every series other than Pressure, Rate included, must carry no marker.
            EXPECT_FALSE(s->Marker()) << s->name << ": no marker, or a number that names none";
        }
    }
    EXPECT_TRUE(found);
}

}  // namespace
