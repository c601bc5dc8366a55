// The Advanced Graph window's layout: it opens inside the screen, its strips' time axes line up
// (one time at one x position in every strip, whatever each strip's value labels and legend), and
// its value axes tick at round numbers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QPushButton>
#include <QScreen>
#include <QValueAxis>
#include <cmath>
#include <memory>

#include "advgraph/gui/AdvancedGraphWnd.h"
#include "chart/SeriesBunch.h"
#include "chart/gui/Graph.h"
#include "chart/gui/Series.h"
#include "platform/Messages.h"
#include "shell/AdvancedGraphCommands.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "view/gui/TidemarkView.h"

using gui_test::App;
using gui_test::WaitFor;

namespace {

constexpr std::int64_t kT0 = 1'700'000'000;

// Four tracks whose values differ by orders of magnitude, with names of different lengths, so
// that each strip's value labels and legend take a different width.
struct FourTracks {
    Graph::CGraph graph;
    const double scales[4] = {12345.6, 0.8, 816.5, 37.0};
    const char* names[4] = {"Pressure", "Rate", "A much longer variable name", "Dens"};
    FourTracks() {
        graph.CreateVerticalAxis();
        graph.CreateBunches();
        for (int t = 0; t < 4; ++t) {
            Graph::CTrack* track = graph.AddTrack(0, 100);
            track->variableNames.push_back(names[t]);
            auto s = std::make_unique<Graph::CSeries>(&graph);
            s->name = names[t];
            s->SetColor(QColor::fromHsv(t * 70, 255, 200));
            graph.AddSeries(std::move(s));
        }
        graph.SetFollowing(false);
        graph.resize(600, 400);
        graph.EnsureLayout();
        for (std::int64_t i = 0; i < 600; ++i) {
            Data d;
            d.time = kT0 + i;
            d.count = 4;
            for (int k = 0; k < 4; ++k)
                d.values[static_cast<std::size_t>(k)] =
                    scales[k] * (0.05 + 0.9 * std::abs(std::sin(static_cast<double>(i) * 0.01 + k)));
            graph.AppendRecord(d);
        }
    }
};

advgraph::AdvGraphSettings Settings() {
    advgraph::AdvGraphSettings s;
    s.autoScale = false;
    s.xStart = kT0;
    s.xEnd = kT0 + 600;
    s.subTitle = "Job";
    s.trackTitles = {"Pressures", "Rates", "Fluids", "Other"};
    return s;
}

// Whether v is a whole multiple of step (within rounding).
bool OnStep(double v, double step) {
    const double k = v / step;
    return std::abs(k - std::round(k)) < 1e-6;
}

// A step of 1, 2, 2.5 or 5 times a power of ten.
bool RoundStep(double step) {
    const double power = std::pow(10.0, std::floor(std::log10(step)));
    const double m = step / power;
    for (double nice : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (std::abs(m - nice) < 1e-6) return true;
    return false;
}

}  // namespace

TEST(AdvancedGraphLayout, OpensInsideTheScreenWithAlignedStripsAndRoundTicks) {
    App();
    FourTracks job;
    CAdvancedGraphWnd w(job.graph, JobHeader{}, Settings());
    w.show();
    ASSERT_EQ(w.StripCount(), 4);
    const QRect screen = w.screen()->availableGeometry();
    EXPECT_LE(w.frameGeometry().height(), screen.height());
    EXPECT_LE(w.frameGeometry().width(), screen.width());

    // The strips' plot areas start and end at the same x once the layout has settled.
    const auto aligned = [&] {
        const QRectF first = w.StripChart(0)->plotArea();
        if (first.isEmpty()) return false;
        for (int i = 1; i < w.StripCount(); ++i) {
            const QRectF p = w.StripChart(i)->plotArea();
            if (std::abs(p.left() - first.left()) > 1 || std::abs(p.right() - first.right()) > 1)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(WaitFor(aligned, 10)) << [&] {
        std::string s;
        for (int i = 0; i < w.StripCount(); ++i)
            s += std::to_string(w.StripChart(i)->plotArea().left()) + ".." +
                 std::to_string(w.StripChart(i)->plotArea().right()) + " ";
        return s;
    }();

    // The value axes: ends and every tick on a whole multiple of a round step.
    for (int i = 0; i < w.StripCount(); ++i) {
        SCOPED_TRACE(job.names[i]);
        const auto* y = qobject_cast<QValueAxis*>(w.StripChart(i)->axes(Qt::Vertical).front());
        ASSERT_NE(y, nullptr);
        ASSERT_GE(y->tickCount(), 2);
        const double step = (y->max() - y->min()) / (y->tickCount() - 1);
        EXPECT_TRUE(RoundStep(step)) << step;
        EXPECT_TRUE(OnStep(y->min(), step)) << y->min();
        EXPECT_GE(y->max(), job.scales[i] * 0.9);
    }
    // A resize keeps them lined up.
    w.resize(700, 500);
    EXPECT_TRUE(WaitFor(aligned, 10));
}

// Thirty-two variables, eight a strip: the legends grow, the window still opens inside a screen
// whose available area is 1000 pixels high.
TEST(AdvancedGraphLayout, ManyVariablesStillFitTheAvailableHeight) {
    App();
    Graph::CGraph graph;
    graph.CreateVerticalAxis();
    graph.CreateBunches();
    for (int t = 0; t < 4; ++t) {
        Graph::CTrack* track = graph.AddTrack(0, 100);
        for (int k = 0; k < 8; ++k) {
            const std::string name = "Variable " + std::to_string(t * 8 + k + 1);
            track->variableNames.push_back(name);
            auto s = std::make_unique<Graph::CSeries>(&graph);
            s->name = name;
            s->SetColor(QColor::fromHsv((t * 8 + k) * 11, 255, 200));
            graph.AddSeries(std::move(s));
        }
    }
    graph.SetFollowing(false);
    graph.resize(600, 400);
    graph.EnsureLayout();
    for (std::int64_t i = 0; i < 100; ++i) {
        Data d;
        d.time = kT0 + i;
        d.count = 32;
        for (int k = 0; k < 32; ++k) d.values[static_cast<std::size_t>(k)] = static_cast<double>(k * i);
        graph.AppendRecord(d);
    }
    CAdvancedGraphWnd w(graph, JobHeader{}, Settings());
    w.show();
    QCoreApplication::processEvents();
    EXPECT_LE(w.minimumSizeHint().height(), 1000 - 60);
    EXPECT_LE(w.height(), 1000 - 60);
}

// Opened from the main window's button on the simulator's job: the window lies inside the screen's
// available area (1000 pixels high or less on the test's screens), however many variables its strips
// list.
TEST(AdvancedGraphLayout, OpensFromTheButtonInsideTheAvailableArea) {
    App();
    LoggerSimProcess sim({"--config", "--period", "50"});
    ASSERT_TRUE(sim.Started());
    test_support::AppHome home("<tracks total=\"4\"/><plotVariables/>\r\n" +
                               test_support::AppHome::AutoConnectLogger(sim.Port(), sim.ConfigPort()));
    CTidemarkApp app(home.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CTidemarkView& view = *app.View();
    ASSERT_TRUE(WaitFor([&] { return view.Connected() && view.Chart()->BunchA()->Count() >= 3; }));
    QPushButton* button = view.Button(cmd::kAdvancedGraph);
    ASSERT_TRUE(button && button->isEnabled());
    button->click();
    CAdvancedGraphWnd* w = app.AdvancedGraph()->Window();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(WaitFor([&] { return w->StripCount() == 4 && w->isVisible(); }));
    QCoreApplication::processEvents();
    const QRect screen = w->screen()->availableGeometry();
    EXPECT_LE(w->frameGeometry().height(), screen.height());
    EXPECT_LE(w->frameGeometry().width(), screen.width());
    EXPECT_TRUE(screen.contains(w->frameGeometry().topLeft()));
    w->close();
    app.ExitInstance();
}
