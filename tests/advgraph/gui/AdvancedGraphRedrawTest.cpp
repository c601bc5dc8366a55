// The Advanced Graph window continues its downsampling with the records appended since its last
// redraw; whatever happened to the chart's data set in between (more records, emptied and filled
// with another job, a new source), its points are those of a window that reads everything afresh.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <cmath>
#include <functional>
#include <memory>

#include "advgraph/gui/AdvancedGraphWnd.h"
#include "chart/SeriesBunch.h"
#include "chart/gui/Graph.h"
#include "chart/gui/Series.h"
#include "support/GuiTest.h"

using gui_test::App;

namespace {

constexpr std::int64_t kT0 = 1'700'000'000;
constexpr int kSeries = 4;

Data Record(std::int64_t t, double phase) {
    Data d;
    d.time = t;
    d.count = kSeries;
    for (int k = 0; k < kSeries; ++k)
        d.values[static_cast<std::size_t>(k)] =
            100 * std::sin(static_cast<double>(t - kT0) * 0.01 + k + phase) + ((t + k) % 397 == 0 ? 80 : 0);
    return d;
}

struct Chart {
    Graph::CGraph graph;
    Chart() {
        graph.CreateVerticalAxis();
        graph.CreateBunches();
        for (int t = 0; t < 2; ++t) {
            Graph::CTrack* track = graph.AddTrack(0, 100);
            for (int k = 0; k < kSeries / 2; ++k)
                track->variableNames.push_back("V" + std::to_string(t * 2 + k));
        }
        for (int k = 0; k < kSeries; ++k) {
            auto s = std::make_unique<Graph::CSeries>(&graph);
            s->name = "V" + std::to_string(k);
            graph.AddSeries(std::move(s));
        }
        graph.SetFollowing(false);
        graph.resize(600, 400);
        graph.EnsureLayout();
    }
    void Append(std::int64_t from, std::int64_t to, double phase) {
        for (std::int64_t t = from; t < to; ++t) graph.AppendRecord(Record(t, phase));
    }
};

}  // namespace

TEST(AdvancedGraphRedraw, ContinuedDownsamplingDrawsWhatAFreshReadingDraws) {
    App();
    Chart chart;
    advgraph::AdvGraphSettings settings;
    settings.autoScale = false;
    settings.xStart = kT0;
    settings.xEnd = kT0 + 6 * 3600;
    JobHeader header;
    auto window = [&] {
        auto w = std::make_unique<CAdvancedGraphWnd>(chart.graph, header, settings);
        w->resize(700, 500);
        w->Refresh();
        return w;
    };
    auto kept = window();
    kept->Refresh();

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"records in range", [&] { chart.Append(kT0, kT0 + 5000, 0); }},
        {"one more record", [&] { chart.Append(kT0 + 5000, kT0 + 5001, 0); }},
        {"records filling a started bucket and beyond the range",
         [&] { chart.Append(kT0 + 5001, kT0 + 6 * 3600 + 50, 0); }},
        {"emptied, then the same start with fewer records",
         [&] {
             chart.graph.BunchA()->Clear();
             chart.Append(kT0, kT0 + 3000, 1.0);
         }},
        {"emptied, then another job from the same start with more records",
         [&] {
             chart.graph.BunchA()->Clear();
             chart.Append(kT0, kT0 + 9000, 2.5);
         }},
        {"a new source", [&] { kept->Reset(); }},
    };
    for (const Step& step : steps) {
        step.change();
        kept->Refresh();
        auto fresh = window();
        for (int k = 0; k < kSeries; ++k) {
            const std::string name = "V" + std::to_string(k);
            EXPECT_EQ(kept->SeriesPoints(name), fresh->SeriesPoints(name)) << step.what << ", " << name;
        }
        EXPECT_FALSE(kept->SeriesPoints("V0").empty()) << step.what;
    }
}

TEST(AdvancedGraphRedraw, AFollowingRangeContinuedOverAppendsDrawsWhatAFreshReadingDraws) {
    App();
    struct Case {
        const char* what;
        bool timeMode;    // the main chart's x: time (the data set knows the time order) or depth
        bool outOfOrder;  // a record older than the one before arrives
    };
    const Case cases[] = {
        {"time mode", true, false},
        {"depth mode", false, false},
        {"depth mode, a record out of time order", false, true},
    };
    for (const Case& c : cases) {
        Chart chart;
        if (c.timeMode) chart.graph.SetTimeMode(true, 0, 1);
        advgraph::AdvGraphSettings settings;
        settings.autoScale = true;
        settings.zoomMinutes = 90;
        JobHeader header;
        auto window = [&](std::int64_t newest) {
            auto w = std::make_unique<CAdvancedGraphWnd>(chart.graph, header, settings);
            w->resize(700, 500);
            w->OnRecord(Record(newest, 0));
            w->Refresh();
            return w;
        };
        chart.Append(kT0, kT0 + 7200, 0);
        auto kept = window(kT0 + 7199);
        // Steps of a redraw at one record a second and longer ones, each moving the range.
        std::int64_t end = kT0 + 7200;
        for (const int step : {1, 1, 3, 7, 13, 29, 600, 1, 4000}) {
            if (c.outOfOrder && step == 29) chart.graph.AppendRecord(Record(end - 5000, 0));
            chart.Append(end, end + step, 0);
            end += step;
            kept->OnRecord(Record(end - 1, 0));
            kept->Refresh();
            auto fresh = window(end - 1);
            EXPECT_EQ(kept->CurrentRange().from, fresh->CurrentRange().from);
            for (int k = 0; k < kSeries; ++k) {
                const std::string name = "V" + std::to_string(k);
                EXPECT_EQ(kept->SeriesPoints(name), fresh->SeriesPoints(name))
                    << c.what << ", step " << step << ", " << name;
            }
            EXPECT_FALSE(kept->SeriesPoints("V0").empty()) << c.what;
        }
    }
}

// A range typed in over a long job: the reading is made afresh (in two halves, the time axes set
// meanwhile) and the window shows, pixel for pixel, what a window opened on that range shows.
TEST(AdvancedGraphRedraw, ARangeTypedInOverALongJobShowsWhatANewWindowShows) {
    App();
    Chart chart;
    chart.Append(kT0, kT0 + 40'000, 0);
    advgraph::AdvGraphSettings settings;
    settings.autoScale = false;
    settings.xStart = kT0;
    settings.xEnd = kT0 + 36'000;
    settings.trackTitles = {"Pressures", "Rates", "", ""};
    JobHeader header;
    auto shown = [](CAdvancedGraphWnd& w) {
        w.setAttribute(Qt::WA_DontShowOnScreen);
        w.resize(800, 500);
        w.show();
        w.Refresh();
    };
    // Paints until Qt Charts' deferred layout is through (two equal pictures in a row).
    auto picture = [](CAdvancedGraphWnd& w) {
        QImage last;
        for (int pass = 0; pass < 20; ++pass) {
            QApplication::processEvents();
            QImage image(w.size(), QImage::Format_RGB32);
            image.fill(Qt::white);
            w.render(&image);
            if (image == last) break;
            last = image;
        }
        return last;
    };
    CAdvancedGraphWnd kept(chart.graph, header, settings);
    shown(kept);
    picture(kept);
    for (const std::int64_t end : {kT0 + 30'000, kT0 + 39'000, kT0 + 20'000}) {
        settings.xEnd = end;
        kept.SetSettings(settings);
        CAdvancedGraphWnd fresh(chart.graph, header, settings);
        shown(fresh);
        const QImage want = picture(fresh);
        const QImage got = picture(kept);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "range to " << end - kT0;
        EXPECT_EQ(kept.SeriesPoints("V0"), fresh.SeriesPoints("V0"));
    }
}
