#pragma once
// A chart on the offscreen platform with a known layout and data, for the chart control's tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "chart/gui/Graph.h"
#include "support/GuiTest.h"

namespace chart_test {

using gui_test::App;
using gui_test::WaitFor;

inline constexpr std::int64_t kT0 = 1'700'000'000;
inline const QColor kRed(255, 0, 0);
inline const QColor kBlue(0, 0, 255);

inline Data Record(std::int64_t time, std::initializer_list<double> values) {
    Data d;
    d.time = time;
    int k = 0;
    for (double v : values) d.values[static_cast<std::size_t>(k++)] = v;
    d.count = k;
    return d;
}

struct SeriesDef {
    const char* name;
    QColor color;
};

// A chart of `tracks` tracks (value range 0..100 each) with one series per definition, assigned by
// name: track i lists the variable "V<i>" and series "V<i>" goes there.
class Chart {
public:
    explicit Chart(int tracks = 2, QSize size = QSize(800, 700), std::vector<SeriesDef> series = {}) {
        App();
        graph = std::make_unique<Graph::CGraph>();
        vertical = graph->CreateVerticalAxis();
        vertical->markerShown = true;
        EXPECT_TRUE(graph->CreateBunches());
        for (int i = 0; i < tracks; ++i) {
            Graph::CTrack* t = graph->AddTrack(0, 100);
            t->variableNames.push_back("V" + std::to_string(i));
            t->axis->autoRange = false;
        }
        if (series.empty()) series = {{"V0", kRed}};
        for (const SeriesDef& def : series) {
            auto s = std::make_unique<Graph::CSeries>(graph.get());
            s->name = def.name;
            s->unit = "psi";
            s->SetColor(def.color);
            EXPECT_TRUE(graph->AddSeries(std::move(s)));
        }
        graph->resize(size);
        graph->SetTimeMode(true, static_cast<double>(kT0), static_cast<double>(kT0 + 600));
        graph->show();
        graph->EnsureLayout();
    }
    ~Chart() {
        if (graph) graph->hide();
    }

    QImage Render() { return graph->Render(); }
    Graph::CTrack& Track(int i) { return *graph->Track(i); }
    int X(int track, double v) { return Track(track).axis->ValueToPixel(v); }
    int Y(double t) { return vertical->ValueToPixel(t); }

    std::unique_ptr<Graph::CGraph> graph;
    Graph::CAxis* vertical = nullptr;
};

// Whether a pixel within `radius` of (x, y) has this colour.
inline bool ColourNear(const QImage& img, int x, int y, const QColor& c, int radius = 1) {
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = x + dx;
            const int py = y + dy;
            if (px < 0 || py < 0 || px >= img.width() || py >= img.height()) continue;
            if (img.pixelColor(px, py).rgb() == c.rgb()) return true;
        }
    return false;
}

// Runs of drawn and skipped pixels of `colour` down column x over [yFrom, yTo): a dashed line
// gives dashes of about 10 pixels and gaps of about 4 (whole-pixel phases and inclusive line ends
// make one a pixel or two longer). The first and last runs may be cut by the range.
inline void ExpectDashedColumn(const QImage& img, int x, int yFrom, int yTo, const QColor& colour) {
    std::vector<int> runs;
    bool on = img.pixelColor(x, yFrom).rgb() == colour.rgb();
    int length = 0;
    for (int y = yFrom; y < yTo; ++y) {
        const bool now = img.pixelColor(x, y).rgb() == colour.rgb();
        if (now == on) {
            ++length;
            continue;
        }
        runs.push_back(on ? length : -length);
        on = now;
        length = 1;
    }
    ASSERT_GT(runs.size(), 10u);
    for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
        if (runs[i] > 0) {
            EXPECT_TRUE(runs[i] >= 9 && runs[i] <= 13) << runs[i];
        } else {
            EXPECT_TRUE(-runs[i] >= 2 && -runs[i] <= 5) << runs[i];
        }
    }
}

inline int CountColour(const QImage& img, const QRect& r, const QColor& c) {
    int n = 0;
    for (int y = std::max(0, r.top()); y <= std::min(img.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(img.width() - 1, r.right()); ++x)
            if (img.pixelColor(x, y).rgb() == c.rgb()) ++n;
    return n;
}

inline QRect ToQRect(const Graph::Rect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

}  // namespace chart_test
