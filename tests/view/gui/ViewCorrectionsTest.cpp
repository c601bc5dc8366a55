// The main view's corrections, in the desktop program: renaming a variable in the "Variable"
// dialog renames it everywhere it is kept, the dial finds a variable by its whole name, the source
// label replays a file source, message 1028 reaches the read-outs, and a double click beside the
// tracks comments at the clicked time.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "chart/gui/SeriesEditDlg.h"
#include "document/TidemarkDoc.h"
#include "document/gui/CommentDlg.h"
#include "jobdata/CsvFile.h"
#include "jobdata/JobHeaderParser.h"
#include "link/FileDevice.h"
#include "platform/Messages.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "view/AlarmRules.h"
#include "view/gui/DigitalDisplay.h"
#include "view/gui/DigitalDisplayPanel.h"
#include "view/gui/DownloadLabel.h"
#include "view/gui/SerialPortDlg.h"
#include "view/gui/SpeedoMeter.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;

// Answers every dialog of type T that shows while it lives.
template <typename T>
class Answerer {
public:
    // The timer polls every 20 ms, so a dialog shown in a nested event loop, such as a modal exec,
    // is answered while that loop runs.
    explicit Answerer(std::function<void(T*)> answer) : answer_(std::move(answer)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dlg = qobject_cast<T*>(w); dlg && dlg->isVisible()) {
                    // A visible dialog is counted and answered on every tick, so the answer must
                    // close or hide it, or it is counted again.
                    ++shown;
                    answer_(dlg);
                }
        });
        timer_.start(20);
    }
    int shown = 0;

private:
    std::function<void(T*)> answer_;
    QTimer timer_;
};

// A home folder whose logger is the simulator on loopback (or none), without auto-connect.
struct Home : test_support::AppHome {
    // Only set when the home folder has a logger; it is empty otherwise.
    std::unique_ptr<LoggerSimProcess> sim;
    explicit Home(bool withLogger) {
        App();
        // Without a logger both ports stay 0 in the configuration.
        int port = 0, configPort = 0;
        if (withLogger) {
            sim = std::make_unique<LoggerSimProcess>(std::vector<std::string>{"--config", "--period", "100"});
            port = sim->Port();
            configPort = sim->ConfigPort();
        }
        // The simulator's two ports go into the configuration, and autoConnect="0" keeps the
        // program from connecting until a test triggers a source command.
        WriteConfig(
            "<yAxis min=\"00:00\" max=\"00:01\" autoRange=\"1\" timeBased=\"1\"/>"
            "<tracks total=\"4\"/><plotVariables/>\r\n"
            "<stravikDevice ip=\"127.0.0.1\" port=\"" +
            std::to_string(port) + "\" utilityPort=\"" + std::to_string(configPort) +
            "\" autoConnect=\"0\" lastDataSource=\"0\"/>\r\n");
        WriteFileBytes(File("Comments.txt"), "Plug bumped\r\n");
    }
};

struct Program {
    CTidemarkApp app;
    explicit Program(Home& home) : app(home.roots) { EXPECT_TRUE(app.InitInstance({})); }
    ~Program() {
        // Any message box still open is closed before the program shuts down.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w)) box->close();
        app.ExitInstance();
    }
    CTidemarkView& View() { return *app.View(); }
    CTidemarkDoc& Doc() { return *app.Document(); }
};

}  // namespace

TEST(ViewCorrections, RenamingAVariableRenamesItEverywhereAndLaterHeadersKeepTheName) {
    Home home(true);
    Program p(home);
    // Limits stored for the variable before it is renamed.
    Config& config = p.app.Core().Configuration();
    // Alarm limits are stored under the old name "Rate"; after the rename they must be found under
    // "PumpRate" with the same values.
    view::AlarmSettings alarms;
    alarms.limits["Rate"] = view::AlarmLimits{true, 1.0, true, 9.0};
    view::WriteAlarmSettings(config, alarms);
    // Connects to the simulator; the wait below lasts until its header has produced six series,
    // with "Rate" as series 1.
    p.app.Frame()->Action(cmd::kFromStravik)->trigger();
    Graph::CGraph* chart = p.View().Chart();
    ASSERT_TRUE(WaitFor([&] { return chart->SeriesCount() == 6; }));
    ASSERT_EQ(chart->SeriesAt(1)->name, "Rate");

    // The "Variable" dialog, as the chart's "Curve Settings" opens it.
    Answerer<Graph::CSeriesEditDlg> answer([](Graph::CSeriesEditDlg* dlg) {
        // The answer renames the variable, sets precision 3 and accepts, all in the dialog's own
        // fields.
        dlg->NameEdit()->setText(QStringLiteral("PumpRate"));
        dlg->PrecisionEdit()->setValue(3);
        dlg->accept();
    });
    p.View().OpenCurveSettings(1);
    // The count is checked at once, so OpenCurveSettings must not return before the dialog was
    // shown and closed.
    ASSERT_EQ(answer.shown, 1);

    Graph::CSeries* s = chart->SeriesAt(1);
    EXPECT_EQ(s->name, "PumpRate");
    // No track may keep the old name, and only the track that holds the series lists the new one,
    // exactly once.
    for (int t = 0; t < chart->TrackCount(); ++t) {
        const auto& names = chart->Track(t)->variableNames;
        EXPECT_EQ(std::count(names.begin(), names.end(), "Rate"), 0) << t;
        EXPECT_EQ(std::count(names.begin(), names.end(), "PumpRate"), t == s->track->index ? 1 : 0) << t;
    }
    // The document's header and the view's copy of it must both carry the new name.
    EXPECT_EQ(p.Doc().Header().names[1].str(), "PumpRate");
    EXPECT_EQ(p.View().HeaderCopy().names[1].str(), "PumpRate");
    EXPECT_FALSE(p.Doc().CurveSettings().count("Rate"));
    ASSERT_TRUE(p.Doc().CurveSettings().count("PumpRate"));
    EXPECT_EQ(p.Doc().CurveSettings().at("PumpRate").precision, 3);
    // The configuration as saved: one entry, under the new name.
    Config reloaded(p.app.Ui());
    // A second Config loads the saved file, so these checks read what was written out, not the
    // settings in memory.
    ASSERT_TRUE(reloaded.LoadConfig(config.Path()));
    const CurveSettingsMap stored = ReadCurveSettings(reloaded);
    EXPECT_FALSE(stored.count("Rate"));
    ASSERT_TRUE(stored.count("PumpRate"));
    EXPECT_EQ(stored.at("PumpRate").precision, 3);
    EXPECT_EQ(view::ReadAlarmSettings(reloaded).limits.count("Rate"), 0u);
    // The limits move to the new name unchanged.
    EXPECT_EQ(view::ReadAlarmSettings(reloaded).limits.at("PumpRate"), alarms.limits.at("Rate"));
    // The read-out.
    EXPECT_EQ(p.View().Displays()->Display(1)->Name(), "PumpRate");
    EXPECT_EQ(p.View().Displays()->Display(1)->Precision(), 3);

    // The logger's next header still calls the column "Rate": the user's name stays.
    const std::int64_t connection = p.Doc().ConnectionId();
    // Stopping and reconnecting makes the logger send its header again, and that header still
    // names column 1 "Rate".
    p.app.Frame()->Action(cmd::kStopRecording)->trigger();
    ASSERT_TRUE(WaitFor([&] { return !p.Doc().IsConnected(); }));
    p.app.Frame()->Action(cmd::kFromStravik)->trigger();
    // A larger connection id shows that a new connection has started, not the old one.
    ASSERT_TRUE(WaitFor([&] { return p.Doc().ConnectionId() > connection; }));
    ASSERT_TRUE(WaitFor([&] { return p.Doc().RecordCount() >= 2; }));
    // Waiting for two records means the new header has been handled; pending events are then run
    // so the view's updates have arrived.
    QCoreApplication::processEvents();
    EXPECT_EQ(p.Doc().Header().names[1].str(), "PumpRate");
    // The existing series object is kept, not replaced by a fresh one named from the header.
    EXPECT_EQ(chart->SeriesAt(1), s);
    EXPECT_EQ(s->name, "PumpRate");
    EXPECT_EQ(p.View().Displays()->Display(1)->Name(), "PumpRate");

    // Names that could not be kept apart are refused: the variable keeps its name.
    Answerer<QMessageBox> close([](QMessageBox* box) { box->close(); });
    // The refused names are another series' existing name, "Pump Rate" and a lone blank; any
    // message box shown for a refusal is closed by the Answerer above.
    for (const std::string& refused :
         {chart->SeriesAt(0)->name, std::string("Pump Rate"), std::string(" ")}) {
        // The values start from the series' current settings, so the name is the only thing that
        // changes.
        Graph::CSeriesEditDlg::Values v = Graph::CSeriesEditDlg::FromSeries(*s);
        v.name = refused;
        p.View().ApplyCurveSettings(1, v);
        EXPECT_EQ(s->name, "PumpRate") << refused;
        EXPECT_EQ(p.Doc().Header().names[1].str(), "PumpRate") << refused;
    }
    // Blanks around a name are not part of it.
    Graph::CSeriesEditDlg::Values v = Graph::CSeriesEditDlg::FromSeries(*s);
    v.name = " Flow ";
    p.View().ApplyCurveSettings(1, v);
    EXPECT_EQ(s->name, "Flow");
}

// "CirPressure" has eleven characters and is the fourth name in the header, so the dial must pick
// column 3.
TEST(ViewCorrections, TheDialFindsAVariableNamedLongerThanNineCharacters) {
    Home home(false);
    Program p(home);
    JobHeaderParser parser;
    for (const char* line : {"# JobType CoiledTubing", "# DialVariable CirPressure Min 0 Max 5000",
                             "# UnitList ft ft/min lbs psi", "# Depth Speed Weight CirPressure"})
        parser.FeedLine(line);
    JobHeader h;
    parser.Complete(h);
    p.View().OnHeader(h);
    CDigitalDisplayPanel* panel = p.View().Displays();
    EXPECT_EQ(panel->DialColumn(), 3);
    EXPECT_EQ(panel->Dial()->Replacement()->Name(), "CirPressure");
    EXPECT_EQ(p.View().HeaderCopy().dialName.str(), "CirPressure");
    EXPECT_EQ(p.View().HeaderCopy().dialIndex, 3);

    Data record;
    record.count = 4;
    record.time = 1'700'000'000;
    // Column 2 gets a different value from column 3, so a dial reading of 2750 can only come from
    // column 3.
    record.values[2] = 1200;
    record.values[3] = 2750;
    p.View().OnNewRecord(record);
    EXPECT_EQ(panel->Dial()->Value(), 2750);
}

TEST(ViewCorrections, TheSourceLabelReplaysAFileSource) {
    Home home(false);
    Program p(home);
    JobHeader h;
    // Default columns come first, then two variables; each row below holds a date, a time and one
    // value for each of the two.
    CTidemarkDoc::SetDefaultColumns(h);
    h.varCount = 2;
    h.names[0] = "Pressure";
    h.names[1] = "Rate";
    const std::string file = home.File("replay.csv");
    WriteFileBytes(file, FormatCsvHeader(h, HelmscopeVersionText()) +
                             "01/02/26,10:00:00,1,2\r\n01/02/26,10:00:01,3,4\r\n01/02/26,10:00:02,5,6\r\n");
    auto device = std::make_unique<CFileDevice>(FileOptions(file, CTidemarkDoc::kPlaybackRate));
    device->SetCsvMode(true);
    ASSERT_TRUE(p.View().ConnectFileSource(std::move(device)));
    // The file ends and the source stops by itself.
    ASSERT_TRUE(WaitFor([&] { return !p.Doc().IsConnected() && !p.View().Connected(); }));
    const std::int64_t first = p.Doc().ConnectionId();
    auto* label = p.View().findChild<CDownloadLabel*>(QStringLiteral("sourceLabel"));
    ASSERT_NE(label, nullptr);
    // The label keeps the file command after the source has stopped, and the click below uses it.
    EXPECT_EQ(label->CommandId(), cmd::kFromFile);
    EXPECT_EQ(p.View().SourceCommand(), cmd::kFromFile);

    // If the click opened the serial port dialog, this answer would reject it, and the count would
    // show that it was opened.
    Answerer<CSerialPortDlg> serial([](CSerialPortDlg* dlg) { dlg->reject(); });
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(serial.shown, 0) << "a file source is not a serial line";
    EXPECT_TRUE(WaitFor([&] { return p.Doc().ConnectionId() > first; })) << "the click replays the file";
    // The replay reads the same three records, and the count is 3, not 6, so it does not add to
    // the first run.
    ASSERT_TRUE(WaitFor([&] { return !p.Doc().IsConnected() && p.Doc().RecordCount() == 3; }));
    EXPECT_EQ(label->CommandId(), cmd::kFromFile);
}

TEST(ViewCorrections, ReloadingCurveSettingsReachesTheReadouts) {
    Home home(true);
    Program p(home);
    p.app.Frame()->Action(cmd::kFromStravik)->trigger();
    ASSERT_TRUE(WaitFor([&] { return p.View().Chart()->SeriesCount() == 6; }));
    CurveSettingsMap curves = ReadCurveSettings(p.app.Core().Configuration());
    // Only the stored configuration is changed here; the read-out learns of it through the message
    // posted below.
    curves.at("Rate").color = 0x123456;
    curves.at("Rate").precision = 4;
    ASSERT_TRUE(WriteCurveSettings(p.app.Core().Configuration(), curves, p.app.Ui()));
    // Message 1028, as the document's Reset Settings posts it.
    p.app.Ui().Post(msg::kReloadCurveSettings);
    CDigitalDisplay* rate = p.View().Displays()->Display(1);
    // The posted message is handled later by the event loop, so the test waits for the precision
    // to change.
    EXPECT_TRUE(WaitFor([&] { return rate->Precision() == 4; }));
    // 0x123456 splits into red 0x12, green 0x34 and blue 0x56.
    EXPECT_EQ(rate->Color(), QColor(0x12, 0x34, 0x56));
}

TEST(ViewCorrections, ADoubleClickBesideTheTracksCommentsAtTheClickedTime) {
    Home home(false);
    Program p(home);
    // A wide window gives the plot room beside its track columns.
    p.app.Frame()->resize(1200, 800);
    Graph::CGraph* chart = p.View().Chart();
    // The layout is recomputed on every poll until the plot area has a positive width.
    ASSERT_TRUE(WaitFor([&] {
        chart->EnsureLayout();
        return chart->Layout().plot.right > chart->Layout().plot.left;
    }));
    // A point inside the plot that no track's column holds (the vertical axis between tracks).
    const Graph::ChartLayout& layout = chart->Layout();
    const Graph::Rect axis = chart->VerticalAxis()->rect;
    const int y = (axis.top + axis.bottom) / 2;
    int x = -1;
    // The scan runs left to right at the axis's middle height and stops at the first x that no
    // track's column contains.
    for (int cx = layout.plot.left; cx <= layout.plot.right && x < 0; ++cx) {
        bool inTrack = false;
        for (int t = 0; t < layout.tracks; ++t) inTrack = inTrack || layout.column[t].Contains(cx, y);
        if (!inTrack) x = cx;
    }
    ASSERT_GE(x, 0) << "the plot has room beside the tracks";

    Answerer<CCommentDlg> answer([](CCommentDlg* dlg) {
        dlg->Edit()->setText(QStringLiteral("Beside the tracks"));
        dlg->accept();
    });
    // The Answerer above fills in the comment dialog that this double click opens and accepts it.
    QTest::mouseDClick(chart, Qt::LeftButton, {}, QPoint(x, y));
    ASSERT_EQ(answer.shown, 1);
    // A ClickedTrack of -1 shows that the click hit no track, and the comment goes to the view's
    // default comment track.
    EXPECT_EQ(chart->ClickedTrack(), -1);
    const auto& comments = chart->CommentsOf(CTidemarkView::kDefaultCommentTrack);
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(comments[0].text, "Beside the tracks");
    // Nothing was recorded, so the latest time is 0; the clicked time is the chart's.
    EXPECT_EQ(p.View().LastTime(), 0);
    // Within one second of the time the chart worked out for the click point.
    EXPECT_NEAR(static_cast<double>(comments[0].time), chart->ClickedTime(), 1.0);
}

namespace {

// A data file of `records` records one second apart from 10:00:00 with the given columns.
std::string SmallDataFile(const std::vector<std::string>& names, int records) {
    JobHeader h;
    CTidemarkDoc::SetDefaultColumns(h);
    h.varCount = static_cast<int>(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) h.names[i] = names[i];
    std::string out = FormatCsvHeader(h, HelmscopeVersionText());
    for (int r = 0; r < records; ++r) {
        char line[64];
        // Minutes are r / 60 and seconds r % 60, so r = 75 gives 10:01:15 and 600 records run from
        // 10:00:00 to 10:09:59.
        std::snprintf(line, sizeof line, "01/02/26,10:%02d:%02d", r / 60, r % 60);
        out += line;
        for (std::size_t i = 0; i < names.size(); ++i)
            out += "," + std::to_string(r * 10 + static_cast<int>(i));
        out += "\r\n";
    }
    return out;
}

}  // namespace

// Switching sources never draws one source's records under another's names: the chart starts
// again with the new source, comments included.
TEST(ViewCorrections, AnotherSourceStartsOnAClearChart) {
    Home home(true);
    Program p(home);
    p.app.Frame()->Action(cmd::kFromStravik)->trigger();
    Graph::CGraph* chart = p.View().Chart();
    // At least three logger records are stored before the switch, so a chart that was not cleared
    // would show them.
    ASSERT_TRUE(WaitFor([&] { return chart->SeriesCount() == 6 && chart->BunchA()->Count() >= 3; }));
    // A logger comment is added so the test can check that the switch clears comments too.
    p.View().RecordComment("from the logger");
    ASSERT_FALSE(chart->GetAllComments().empty());

    const std::string file = home.File("other.csv");
    // Five records with columns Depth and Speed, read through a CSV file device at playback rate.
    WriteFileBytes(file, SmallDataFile({"Depth", "Speed"}, 5));
    auto device = std::make_unique<CFileDevice>(FileOptions(file, CTidemarkDoc::kPlaybackRate));
    device->SetCsvMode(true);
    ASSERT_TRUE(p.View().ConnectFileSource(std::move(device)));
    ASSERT_TRUE(WaitFor([&] { return !p.Doc().IsConnected() && p.Doc().RecordCount() == 5; }));
    QCoreApplication::processEvents();
    // Only the file's five records, under the file's names; nothing of the logger's.
    EXPECT_TRUE(WaitFor([&] { return chart->BunchA()->Count() == 5; }));
    EXPECT_EQ(chart->SeriesAt(0)->name, "Depth");
    EXPECT_EQ(chart->SeriesAt(1)->name, "Speed");
    // Column 1 must hold the file's values, i * 10 + 1, in every stored record.
    for (std::size_t i = 0; i < chart->BunchA()->Count(); ++i)
        EXPECT_DOUBLE_EQ(chart->RecordAt(i)->values[1], static_cast<double>(i * 10 + 1)) << i;
    EXPECT_TRUE(chart->GetAllComments().empty());
}

// File > Open: once the job's data file has been read, the chart shows the whole job.
TEST(ViewCorrections, AnOpenedJobIsShownWhole) {
    Home home(false);
    Program p(home);
    const std::string base = home.File("Data/01022026");
    std::filesystem::create_directories(home.File("Data"));
    // Ten minutes of data in the CSV, next to an empty .tdg file that is the file actually opened.
    WriteFileBytes(base + ".csv", SmallDataFile({"Pressure", "Rate"}, 600));  // ten minutes
    WriteFileBytes(base + ".tdg", "");
    // This comment belongs to an earlier source and must be gone once the job is shown.
    p.View().RecordComment("an earlier source's comment");
    // Every message box that shows while the job opens is answered Yes.
    Answerer<QMessageBox> yes([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    p.app.OpenJobFile(base + ".tdg");
    Graph::CGraph* chart = p.View().Chart();
    // The checks start only after all 600 records are stored and the source has stopped.
    ASSERT_TRUE(WaitFor([&] {
        return chart->BunchA()->Count() == 600 &&
               p.View().SourceStatus().state == acquisition::LinkState::kStopped;
    }));
    const double first = static_cast<double>(chart->RecordAt(0)->time);
    const double last = static_cast<double>(chart->RecordAt(599)->time);
    const Graph::Range r = chart->VerticalAxis()->GetRange();
    EXPECT_LE(r.min, first);
    EXPECT_GE(r.max, last);
    // The range must cover the first and last records but span less than twice the job's length.
    EXPECT_LT(r.max - r.min, 2 * (last - first)) << "fitted to the job, not widened";
    // An opened job is not following new records.
    EXPECT_FALSE(chart->Following());
    EXPECT_TRUE(chart->GetAllComments().empty());
}
