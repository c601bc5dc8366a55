// The Advanced Graph window in the desktop program against the logger simulator: opened by its
// button, it gets the header, the records and the comments, draws them, renders the report's
// horizontal picture, and is forgotten when it closes.
#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QChart>
#include <QImage>
#include <QPushButton>

#include "advgraph/gui/AdvancedGraphWnd.h"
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

struct SimJob : test_support::AppHome {
    std::unique_ptr<LoggerSimProcess> sim;
    SimJob() {
        App();
        sim = std::make_unique<LoggerSimProcess>(std::vector<std::string>{"--config", "--period", "50"});
        WriteConfig("<tracks total=\"4\"/><plotVariables/>\r\n<stravikDevice ip=\"127.0.0.1\" port=\"" +
                    std::to_string(sim->Port()) + "\" utilityPort=\"" + std::to_string(sim->ConfigPort()) +
                    "\" autoConnect=\"1\" lastDataSource=\"0\"/>\r\n");
    }
};

}  // namespace

TEST(AdvancedGraph, WindowFollowsTheJobRendersThePeriodAndIsForgottenWhenClosed) {
    SimJob job;
    ASSERT_TRUE(job.sim->Started());
    CTidemarkApp app(job.roots);
    ASSERT_TRUE(app.InitInstance({}));
    CTidemarkView& view = *app.View();
    ASSERT_TRUE(WaitFor([&] { return view.Connected() && view.Chart()->BunchA()->Count() >= 3; }));

    QPushButton* button = view.Button(cmd::kAdvancedGraph);
    ASSERT_TRUE(button && button->isEnabled());
    advgraph::AdvGraphSettings settings;
    settings.subTitle = "Cement job";
    settings.trackTitles = {"Pressures", "Rates", "Fluids", "Other"};
    app.AdvancedGraph()->SetSettings(settings);
    button->click();
    CAdvancedGraphWnd* w = app.AdvancedGraph()->Window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->Header().varCount, 6);
    EXPECT_EQ(w->Header().names[0].str(), "Pressure");
    EXPECT_EQ(w->SubTitle(), "Cement job");
    ASSERT_EQ(w->StripCount(), 4);
    EXPECT_EQ(w->StripChart(1)->title(), "Rates");

    ASSERT_TRUE(WaitFor([&] { return w->RecordsReceived() >= 5; }));
    view.AddUserComment(static_cast<double>(view.LastTime()), -1, "Plug dropped");
    ASSERT_TRUE(WaitFor([&] {
        const auto c = w->Comments();
        return !c.empty() && c.back().text.find("Plug dropped") != std::string::npos;
    }));
    // Drawn from the chart's data set: the newest record's time is the right end.
    ASSERT_TRUE(WaitFor([&] { return w->SeriesPoints("Pressure").size() >= 3; }));
    const auto points = w->SeriesPoints("Pressure");
    EXPECT_LE(points.back().x(), w->CurrentRange().to * 1000.0);
    EXPECT_GE(points.front().x(), w->CurrentRange().from * 1000.0);

    // The report's horizontal picture of the job so far.
    const Graph::CSeriesBunch* bunch = view.Chart()->BunchA();
    const std::int64_t from = bunch->RecordAt(0)->time;
    std::string png, error;
    ASSERT_TRUE(app.AdvancedGraph()->RenderHorizontal(from, view.LastTime(), png, error)) << error;
    QImage image;
    ASSERT_TRUE(
        image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"));
    EXPECT_EQ(image.size(), QSize(2400, 1800));
    int inked = 0;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) inked += image.pixelColor(x, y).lightness() < 128;
    EXPECT_GT(inked, 100) << "axes, titles and curves are drawn";

    // Stop Recording resets it; closing makes the view forget it while records keep coming.
    // The command is enabled once the window has seen the source connected (a slow build may
    // deliver records first); a disabled action would ignore the trigger.
    QAction* stop = app.Frame()->Action(cmd::kStopRecording);
    ASSERT_TRUE(WaitFor([&] { return stop->isEnabled(); }));
    stop->trigger();
    EXPECT_TRUE(WaitFor([&] { return !app.Document()->IsConnected() && app.Session()->Idle(); }));
    EXPECT_EQ(w->RecordsReceived(), 0);
    EXPECT_TRUE(w->Comments().empty());
    w->close();
    ASSERT_TRUE(WaitFor([&] { return app.AdvancedGraph()->Window() == nullptr; }));
    // Rendering still works without the window (a temporary one draws).
    png.clear();
    EXPECT_TRUE(app.AdvancedGraph()->RenderHorizontal(from, from + 600, png, error)) << error;
    EXPECT_EQ(png.substr(1, 3), "PNG");
    app.ExitInstance();
}
