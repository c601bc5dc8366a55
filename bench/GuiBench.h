#pragma once
// What the offscreen chart benchmarks share: the application, t_ref and the benchmark chart.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "chart/gui/Graph.h"

namespace gui_bench {

// The one QApplication of a benchmark program, offscreen unless QT_QPA_PLATFORM says otherwise.
inline QApplication& App() {
    static int argc = 1;
    static char name[] = "helmscope-bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// t_ref: QPainter drawing a smooth curve of 1,000 points, a sine over the height (two periods down
// 800 pixel rows, 400 pixels either side of the middle), as one polyline with a 1-pixel pen on a
// 1000 x 800 RGB32 QImage.
inline void RunTRef(benchmark::State& state) {
    App();
    constexpr int kPoints = 1000;
    const QSize size(1000, 800);
    std::vector<QPointF> points;
    for (int k = 0; k < kPoints; ++k) {
        const double f = static_cast<double>(k) / (kPoints - 1);
        points.emplace_back(500 + 400 * std::sin(4 * M_PI * f), f * (size.height() - 1));
    }
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (auto _ : state) {
        QPainter p(&image);
        p.setPen(QPen(Qt::red, 1));
        p.drawPolyline(points.data(), static_cast<int>(points.size()));
    }
    state.counters["points"] = kPoints;
}

// The benchmark chart: 4 tracks of 8 series ("V0" … "V31"), fixed value ranges 0 to 100,
// following off, 1100 x 750 pixels.
inline std::unique_ptr<Graph::CGraph> MakeChart() {
    constexpr int kTracks = 4;
    constexpr int kPerTrack = 8;
    App();
    auto g = std::make_unique<Graph::CGraph>();
    Graph::CAxis* v = g->CreateVerticalAxis();
    v->markerShown = true;
    g->CreateBunches();
    for (int t = 0; t < kTracks; ++t) {
        Graph::CTrack* track = g->AddTrack(0, 100);
        track->axis->autoRange = false;
        for (int k = 0; k < kPerTrack; ++k)
            track->variableNames.push_back("V" + std::to_string(t * kPerTrack + k));
    }
    for (int k = 0; k < kTracks * kPerTrack; ++k) {
        auto s = std::make_unique<Graph::CSeries>(g.get());
        s->name = "V" + std::to_string(k);
        s->SetColor(QColor::fromHsv(k * 11 % 360, 255, 200));
        g->AddSeries(std::move(s));
    }
    g->SetFollowing(false);
    g->resize(1100, 750);
    return g;
}

}  // namespace gui_bench
