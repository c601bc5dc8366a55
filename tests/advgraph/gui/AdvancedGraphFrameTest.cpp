// The strips keep Qt Charts' frame (axes, titles, legend, comment marks) as an image while it does
// not change and draw only the curves again: the window's picture stays the one it draws with
// everything painted afresh, before and after each kind of change.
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

Data Record(std::int64_t t, double scale) {
    Data d;
    d.time = t;
    d.count = kSeries;
    for (int k = 0; k < kSeries; ++k)
        d.values[static_cast<std::size_t>(k)] = scale * std::sin(static_cast<double>(t - kT0) * 0.01 + k);
    return d;
}

QImage Picture(CAdvancedGraphWnd& w) {
    QImage image(w.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    w.render(&image);
    return image;
}

int DifferingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return n;
}

}  // namespace

TEST(AdvancedGraphFrame, AKeptFrameGivesThePictureOfAFullPaint) {
    App();
    Graph::CGraph graph;
    graph.CreateVerticalAxis();
    graph.CreateBunches();
    for (int t = 0; t < 2; ++t) {
        Graph::CTrack* track = graph.AddTrack(0, 100);
        for (int k = 0; k < kSeries / 2; ++k) track->variableNames.push_back("V" + std::to_string(t * 2 + k));
    }
    for (int k = 0; k < kSeries; ++k) {
        auto s = std::make_unique<Graph::CSeries>(&graph);
        s->name = "V" + std::to_string(k);
        s->SetColor(QColor::fromHsv(k * 70, 255, 200));
        graph.AddSeries(std::move(s));
    }
    graph.SetFollowing(false);
    graph.resize(600, 400);
    graph.EnsureLayout();
    std::int64_t end = kT0;
    auto append = [&](std::int64_t n, double scale) {
        for (std::int64_t i = 0; i < n; ++i, ++end) graph.AppendRecord(Record(end, scale));
    };
    append(3000, 100);

    advgraph::AdvGraphSettings settings;
    settings.autoScale = false;
    settings.xStart = kT0;
    settings.xEnd = kT0 + 7200;
    settings.subTitle = "Job";
    settings.trackTitles = {"Pressures", "Rates", "", ""};
    JobHeader header;
    CAdvancedGraphWnd kept(graph, header, settings);
    CAdvancedGraphWnd plain(graph, header, settings);
    plain.SetFrameCaching(false);
    for (CAdvancedGraphWnd* w : {&kept, &plain}) {
        w->setAttribute(Qt::WA_DontShowOnScreen);
        w->resize(800, 600);
        w->show();
    }
    auto both = [&](const std::function<void(CAdvancedGraphWnd&)>& f) {
        f(kept);
        f(plain);
    };

    struct Step {
        const char* what;
        std::function<void()> change;
        bool frameChanges;
    };
    const Step steps[] = {
        {"the first paint", [] {}, true},
        {"nothing changed", [] {}, false},
        {"records inside the value range", [&] { append(30, 50); }, false},
        {"records that widen the value axes", [&] { append(30, 400); }, true},
        {"a comment",
         [&] {
             DataComment c;
             c.time = kT0 + 1000;
             c.text = "Pump on";
             both([&](CAdvancedGraphWnd& w) { w.OnComment(c); });
         },
         true},
        {"new titles",
         [&] {
             settings.trackTitles = {"Pressure", "Rate", "", ""};
             both([&](CAdvancedGraphWnd& w) { w.SetSettings(settings); });
         },
         true},
        {"the same settings again", [&] { both([&](CAdvancedGraphWnd& w) { w.SetSettings(settings); }); },
         false},
        {"a resize", [&] { both([](CAdvancedGraphWnd& w) { w.resize(900, 650); }); }, true},
        {"following the newest record",
         [&] {
             settings.autoScale = true;
             settings.zoomMinutes = 30;
             both([&](CAdvancedGraphWnd& w) {
                 w.OnRecord(Record(end - 1, 1));
                 w.SetSettings(settings);
             });
         },
         true},
    };
    // Paints until Qt Charts' deferred layout and the scene's change signal (one event-loop pass
    // after it) are through: the frame is then kept (two passes without a frame drawn).
    auto settle = [&] {
        int quiet = 0;
        for (int pass = 0; pass < 20 && quiet < 2; ++pass) {
            const int before = kept.FramesDrawn();
            QApplication::processEvents();
            Picture(kept);
            quiet = kept.FramesDrawn() == before ? quiet + 1 : 0;
        }
        return quiet == 2;
    };
    int frames = kept.FramesDrawn();
    for (const Step& step : steps) {
        step.change();
        both([](CAdvancedGraphWnd& w) { w.Refresh(); });
        const QImage want = Picture(plain);
        EXPECT_EQ(DifferingPixels(Picture(kept), want), 0) << step.what;
        if (step.frameChanges)
            EXPECT_GT(kept.FramesDrawn(), frames) << step.what << ": the frame is drawn again";
        else
            EXPECT_EQ(kept.FramesDrawn(), frames) << step.what << ": the kept frame is used";
        // Whatever Qt Charts lays out later shows as well, and then the frame is kept.
        EXPECT_TRUE(settle()) << step.what;
        EXPECT_EQ(DifferingPixels(Picture(kept), Picture(plain)), 0) << step.what << ", laid out";
        frames = kept.FramesDrawn();
    }
    // Redraw after redraw with the range following the newest record: the frame changes every
    // time and is painted directly, not kept.
    for (int redraw = 0; redraw < 3; ++redraw) {
        append(1, 100);
        both([&](CAdvancedGraphWnd& w) {
            w.OnRecord(Record(end - 1, 1));
            w.Refresh();
        });
        const int before = kept.FramesDrawn();
        EXPECT_EQ(DifferingPixels(Picture(kept), Picture(plain)), 0) << "following, redraw " << redraw;
        if (redraw > 0) {
            EXPECT_EQ(kept.FramesDrawn(), before) << "following, redraw " << redraw;
        }
    }
}
