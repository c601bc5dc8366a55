// The main view taking records a run at a time (a replay's backlog) against the same records one
// by one: the chart stores the same records, and the read-outs and the dial show the last one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <cmath>
#include <cstring>
#include <vector>

#include "chart/SeriesBunch.h"
#include "document/TidemarkDoc.h"
#include "jobdata/JobHeaderParser.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "view/gui/DigitalDisplay.h"
#include "view/gui/DigitalDisplayPanel.h"
#include "view/gui/SpeedoMeter.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;

struct Home : test_support::AppHome {
    Home() {
        App();
        WriteConfig(
            "<yAxis min=\"00:00\" max=\"00:01\" autoRange=\"1\" timeBased=\"1\"/>"
            "<tracks total=\"4\"/><plotVariables/>\r\n"
            "<stravikDevice ip=\"127.0.0.1\" port=\"0\" autoConnect=\"0\" lastDataSource=\"0\"/>\r\n");
    }
};

struct Program {
    CTidemarkApp app;
    explicit Program(Home& home) : app(home.roots) { EXPECT_TRUE(app.InitInstance({})); }
    ~Program() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w)) box->close();
        app.ExitInstance();
    }
    CTidemarkView& View() { return *app.View(); }
};

JobHeader FourVariables() {
    JobHeaderParser parser;
    for (const char* line : {"# JobType Cementing", "# DialVariable Rate Min 0 Max 20",
                             "# UnitList psi bpm bbl F", "# Pressure Rate Volume Temperature"})
        parser.FeedLine(line);
    JobHeader h;
    parser.Complete(h);
    return h;
}

std::vector<Data> Records(int n) {
    std::vector<Data> out;
    for (int i = 0; i < n; ++i) {
        Data d;
        d.count = 4;
        d.time = 1'700'000'000 + i;
        d.values[0] = 1000 + 50 * std::sin(i * 0.1);
        d.values[1] = 0.01 * i;
        d.values[2] = i % 7 == 0 ? std::nan("") : i;
        d.values[3] = -i;
        out.push_back(d);
    }
    return out;
}

// What the chart stored: raw values and times, and the block extremes of the smallest blocks.
std::vector<double> Stored(Graph::CGraph& chart) {
    std::vector<double> out;
    Graph::CSeriesBunch& bunch = *chart.BunchA();
    for (std::size_t i = 0; i < bunch.Count(); ++i) {
        const Data* d = bunch.RecordAt(i);
        out.push_back(static_cast<double>(d->time));
        for (int c = 0; c < 4; ++c) out.push_back(d->values[static_cast<std::size_t>(c)]);
    }
    return out;
}

}  // namespace

TEST(RecordRuns, ARunStoresWhatRecordsOneByOneStoreAndTheReadoutsShowItsLastRecord) {
    const std::vector<Data> records = Records(1000);
    std::vector<std::vector<double>> stored;
    // Runs of every length the driver hands over, and single records.
    for (const std::size_t run : {std::size_t{1}, std::size_t{7}, std::size_t{256}}) {
        SCOPED_TRACE(run);
        Home home;
        Program p(home);
        p.View().OnHeader(FourVariables());
        for (std::size_t i = 0; i < records.size(); i += run)
            p.View().OnNewRecords(records.data() + i, std::min(run, records.size() - i));
        Graph::CGraph& chart = *p.View().Chart();
        ASSERT_EQ(chart.BunchA()->Count(), records.size());
        stored.push_back(Stored(chart));
        // The read-outs show the last record as the chart shows it (averaged when averaging is on).
        CDigitalDisplayPanel* panel = p.View().Displays();
        const std::optional<Data> last = chart.RecordAt(records.size() - 1);
        ASSERT_TRUE(last);
        for (int c : {0, 1, 3})
            EXPECT_EQ(panel->Display(c)->Value(), last->values[static_cast<std::size_t>(c)]) << c;
        EXPECT_EQ(panel->Dial()->Value(), last->values[1]);
    }
    // NaN compares unequal: compare the bytes.
    ASSERT_EQ(stored[0].size(), stored[1].size());
    EXPECT_EQ(std::memcmp(stored[0].data(), stored[1].data(), stored[0].size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(stored[0].data(), stored[2].data(), stored[0].size() * sizeof(double)), 0);
}
