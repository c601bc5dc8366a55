// The main view in the desktop program against the logger simulator on loopback: the chart built
// from the header and the configuration, records on the chart and in the data file, Stop Recording
// and automatic reconnection, user comments on the chart, in the file and at the logger, zeroing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "document/TidemarkDoc.h"
#include "document/gui/CommentDlg.h"
#include "platform/Messages.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/LinkPeers.h"
#include "support/TempDir.h"
#include "view/gui/SerialPortDlg.h"
#include "view/gui/TidemarkView.h"

namespace fs = std::filesystem;

namespace {

using gui_test::App;
using gui_test::CloseMessageBoxes;
using gui_test::WaitFor;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The simulator (live link and configuration service) and a home folder whose configuration
// points the logger at it, with auto-connect.
struct Job : test_support::AppHome {
    std::string commandLog = dir.File("commands.jsonl");
    std::string liveLog = dir.File("live.txt");
    std::unique_ptr<LoggerSimProcess> sim;

    explicit Job(std::vector<std::string> simArgs = {}, const std::string& plotVariables = "",
                 bool autoConnect = true, int livePort = 0) {
        App();
        // The test's own arguments come last, so they win.
        simArgs.insert(simArgs.begin(),
                       {"--config", "--period", "100", "--command-log", commandLog, "--live-log", liveLog});
        sim = std::make_unique<LoggerSimProcess>(simArgs);
        WriteConfig(
            "<yAxis min=\"00:00\" max=\"00:01\" autoRange=\"1\" timeBased=\"1\"/>"
            "<tracks total=\"4\"/><plotVariables>" +
            plotVariables +
            "</plotVariables>\r\n"
            "<stravikDevice ip=\"127.0.0.1\" port=\"" +
            std::to_string(livePort ? livePort : sim->Port()) + "\" utilityPort=\"" +
            std::to_string(sim->ConfigPort()) + "\" autoConnect=\"" + (autoConnect ? "1" : "0") +
            "\" lastDataSource=\"0\"/>\r\n");
        WriteFileBytes(dir.File("home/Comments.txt"), "Plug bumped\r\n");
    }
    std::string DataFile() const {
        for (const auto& e : fs::recursive_directory_iterator(roots.homeOverride))
            if (e.path().extension() == ".csv" && e.path().filename() != "DefaultWITS0.csv")
                return e.path().string();
        return {};
    }
};

// The program started against the job; waits until records are on the chart.
struct Program {
    CTidemarkApp app;
    std::vector<QString> messages;
    explicit Program(Job& job) : app(job.roots) {
        QObject::connect(&app.Ui(), &QtUiHost::messageShown,
                         [this](const QString& text, int) { messages.push_back(text); });
        EXPECT_TRUE(job.sim->Started());
        EXPECT_TRUE(app.InitInstance({}));
        app.View()->SetReconnectInterval(300);
    }
    ~Program() {
        CloseMessageBoxes();
        app.ExitInstance();
    }
    CTidemarkView& View() { return *app.View(); }
    std::size_t ChartCount() { return View().Chart()->BunchA()->Count(); }
    bool Shown(const std::string& text) {
        for (const QString& m : messages)
            if (m.toStdString() == text) return true;
        return false;
    }
};

}  // namespace

TEST(MainView, HeaderBuildsSeriesAndTracksAndRecordsReachChartAndFile) {
    // Volume is configured for track 3; the other variables are new to the configuration.
    Job job({}, "<variable id=\"Volume\" trackNumber=\"3\"><curve color=\"#FF0000\"/></variable>");
    Program p(job);
    ASSERT_TRUE(WaitFor([&] { return p.View().Connected() && p.ChartCount() >= 5; }));
    EXPECT_FALSE(p.app.Frame()->Action(cmd::kFromStravik)->isEnabled()) << "enabled only when idle";
    EXPECT_TRUE(p.app.Frame()->Action(cmd::kStopRecording)->isEnabled());

    Graph::CGraph* chart = p.View().Chart();
    const JobHeader h = p.app.Document()->Header();
    ASSERT_EQ(h.varCount, 6);
    ASSERT_TRUE(WaitFor([&] { return chart->SeriesCount() == 6; }));
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(chart->SeriesAt(j)->name, h.names[static_cast<std::size_t>(j)].str());
    // Column j + 1 of the data set is series j.
    EXPECT_EQ(chart->BunchA()->ColumnOf(chart->SeriesAt(3)), 4);
    Graph::CSeries* volume = chart->SeriesAt(3);
    EXPECT_EQ(volume->name, "Volume");
    EXPECT_EQ(volume->track, chart->Track(2));
    EXPECT_EQ(volume->color, QColor(255, 0, 0));
    // Every track holds a series.
    for (int t = 0; t < chart->TrackCount(); ++t) EXPECT_FALSE(chart->Track(t)->series.empty()) << t;
    // Defaults were stored for the variables the configuration did not know.
    const CurveSettingsMap stored = ReadCurveSettings(p.app.Core().Configuration());
    for (const char* name : {"Pressure", "Rate", "Density", "TotalVolume", "WHP"})
        EXPECT_TRUE(stored.count(name)) << name;
    EXPECT_EQ(stored.at("Volume").track, 2);

    // Records arrive on the chart and in the data file.
    const std::size_t before = p.ChartCount();
    ASSERT_TRUE(WaitFor([&] { return p.ChartCount() >= before + 5; }));
    const Data last = *chart->RecordAt(p.ChartCount() - 1);
    EXPECT_EQ(last.count, 6);
    const std::string file = job.DataFile();
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(WaitFor([&] { return ReadAll(file).find("Pressure") != std::string::npos; }));
    // The vertical axis follows the job.
    const Graph::Range r = chart->VerticalAxis()->GetRange();
    EXPECT_LE(r.min, static_cast<double>(last.time));
    EXPECT_GE(r.max, static_cast<double>(last.time));
}

TEST(MainView, StopRecordingStopsAndAutoConnectReconnects) {
    Job job;
    Program p(job);
    ASSERT_TRUE(WaitFor([&] { return p.View().Connected() && p.ChartCount() >= 2; }));
    const std::int64_t first = p.app.Document()->ConnectionId();

    // A longer wait than the test's, so that the waiting state is seen before the next attempt.
    p.View().SetReconnectInterval(2000);
    p.app.Frame()->Action(cmd::kStopRecording)->trigger();
    EXPECT_FALSE(p.View().Connected());
    ASSERT_TRUE(WaitFor([&] { return !p.app.Document()->IsConnected() && p.View().ReconnectArmed(); }))
        << "auto-connect tries the source again after a stop";
    EXPECT_TRUE(p.app.Frame()->Action(cmd::kStopRecording)->isEnabled()) << "while the reconnect timer runs";
    ASSERT_TRUE(WaitFor([&] { return p.View().Connected(); }));
    EXPECT_GT(p.app.Document()->ConnectionId(), first);
    EXPECT_FALSE(p.View().ReconnectArmed()) << "a success kills timer 1";
    const std::size_t count = p.ChartCount();
    EXPECT_TRUE(WaitFor([&] { return p.ChartCount() > count; }));
}

TEST(MainView, StreamLostWithoutAutoConnectStaysStopped) {
    // The logger closes the connection after 5 records; the driver's stop reaches the view.
    Job job({"--records", "5"}, "", false);
    Program p(job);
    EXPECT_FALSE(p.View().Connected()) << "no auto-connect";
    p.app.Frame()->Action(cmd::kFromStravik)->trigger();
    ASSERT_TRUE(WaitFor([&] { return p.ChartCount() == 5u; }));
    ASSERT_TRUE(WaitFor([&] {
        return !p.app.Document()->IsConnected() && p.app.Session()->Idle() &&
               p.View().SourceStatus().state == acquisition::LinkState::kStopped;
    }));
    EXPECT_TRUE(p.View().SourceStatus().lostByItself);
    EXPECT_FALSE(p.View().ReconnectArmed());
    EXPECT_EQ(p.ChartCount(), 5u);
}

TEST(MainView, UserCommentReachesChartDataFileAndLogger) {
    struct Case {
        const char* firmware;
        bool liveLink;
    };
    for (const Case c : {Case{"9.6a", true}, Case{"9.5z", false}}) {
        Job job({"--firmware", c.firmware});
        Program p(job);
        ASSERT_TRUE(WaitFor([&] { return p.View().Connected() && p.ChartCount() >= 2; })) << c.firmware;
        ASSERT_TRUE(WaitFor([&] { return p.app.Core().Firmware().major == 9; })) << c.firmware;
        const double t = static_cast<double>(p.View().LastTime());
        p.View().AddUserComment(t, -1, "Plug bumped");

        Graph::CGraph* chart = p.View().Chart();
        const auto comments = chart->CommentsOf(3);
        ASSERT_EQ(comments.size(), 1u);
        EXPECT_EQ(comments[0].text, "Plug bumped");
        EXPECT_EQ(comments[0].time, static_cast<std::int64_t>(t));
        EXPECT_TRUE(
            WaitFor([&] { return ReadAll(job.DataFile()).find("Plug bumped") != std::string::npos; }));
        if (c.liveLink) {
            EXPECT_TRUE(WaitFor([&] {
                const std::string live = ReadAll(job.liveLog);
                return live.find("GC ") != std::string::npos &&
                       live.find(",Plug bumped\r\n") != std::string::npos;
            }));
            EXPECT_EQ(ReadAll(job.commandLog).find("\"GC\""), std::string::npos);
        } else {
            EXPECT_TRUE(WaitFor([&] {
                const std::string log = ReadAll(job.commandLog);
                return log.find("\"command\":\"GC\"") != std::string::npos &&
                       log.find("Plug bumped") != std::string::npos;
            })) << ReadAll(job.commandLog);
            EXPECT_EQ(ReadAll(job.liveLog).find("GC "), std::string::npos);
        }
        EXPECT_FALSE(p.Shown("Comment could not be written to Stravik"));
    }
}

TEST(MainView, ZeroingSendsTheFlaggedIndicesAndRefusesWithoutLogger) {
    Job job({},
            "<variable id=\"Pressure\" trackNumber=\"1\" canBeZeroedWithPressure=\"1\"/>"
            "<variable id=\"Volume\" trackNumber=\"2\" canBeZeroed=\"1\"/>"
            "<variable id=\"TotalVolume\" trackNumber=\"3\" canBeZeroed=\"1\"/>");
    Program p(job);
    ASSERT_TRUE(WaitFor([&] { return p.View().Connected() && p.View().Chart()->SeriesCount() == 6; }));

    p.View().Button(cmd::kZeroTotals)->click();
    EXPECT_TRUE(WaitFor([&] { return p.Shown("Variables: TotalVolume,Volume have been zeroed"); }));
    CloseMessageBoxes();
    p.View().Button(cmd::kZeroPressure)->click();
    EXPECT_TRUE(WaitFor([&] { return p.Shown("Variables: Pressure have been zeroed"); }));
    CloseMessageBoxes();
    const std::string log = ReadAll(job.commandLog);
    EXPECT_NE(log.find("\"text\":\"GY 4 3 \\r\\n\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"text\":\"GY 0 \\r\\n\""), std::string::npos) << log;

    p.app.Core().SetStartupFlags(false, false);
    p.app.Frame()->Action(cmd::kStopRecording)->trigger();
    ASSERT_TRUE(WaitFor([&] { return !p.app.Document()->IsConnected(); }));
    p.View().Button(cmd::kZeroTotals)->click();
    EXPECT_TRUE(
        WaitFor([&] { return p.Shown("Values can only be zeroed if connected to Stravik Hardware"); }));
}

TEST(MainView, ClearingTheChartWhileRecordsArriveLosesNoneOfLaterRecords) {
    Job job({"--period", "10"});
    Program p(job);
    ASSERT_TRUE(WaitFor([&] { return p.View().Connected() && p.ChartCount() >= 50; }));
    Graph::CGraph* chart = p.View().Chart();
    for (int i = 0; i < 5; ++i) {
        chart->RequestClearChart();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Once the clears have run, the records after them are all on the chart.
    ASSERT_TRUE(WaitFor([&] { return p.ChartCount() >= 40; }));
    p.app.Core().SetStartupFlags(false, false);
    p.app.Frame()->Action(cmd::kStopRecording)->trigger();
    ASSERT_TRUE(WaitFor([&] { return !p.app.Document()->IsConnected() && p.app.Session()->Idle(); }));
    Graph::CSeriesBunch* bunch = chart->BunchA();
    const std::size_t n = bunch->Count();
    ASSERT_GT(n, 1u);
    const Data first = *chart->RecordAt(0);
    const Data last = *chart->RecordAt(n - 1);
    // 10 ms apart: the span of the kept records matches their number.
    const double span =
        static_cast<double>(last.time - first.time) + (last.fraction - first.fraction) / 100.0;
    EXPECT_NEAR(span, static_cast<double>(n - 1) * 0.01, 0.05) << n;
    // The data file kept every record of the job.
    const std::string file = ReadAll(job.DataFile());
    const std::int64_t records = p.app.Document()->RecordCount();
    std::size_t lines = 0;
    for (std::size_t pos = 0; (pos = file.find('\n', pos)) != std::string::npos; ++pos) ++lines;
    EXPECT_GE(static_cast<std::int64_t>(lines), records);
}

TEST(MainView, TheDemoWindowShowsTheLiveJobAndPagesRender) {
    Job job({"--period", "50"});
    Program p(job);
    p.app.Frame()->resize(1100, 800);
    ASSERT_TRUE(WaitFor([&] { return p.View().Connected() && p.ChartCount() >= 40; }));
    Graph::CGraph* chart = p.View().Chart();
    // The window as the user sees it: the curves of the live job are on the chart.
    const QColor pressure = chart->SeriesAt(0)->color;
    int seen = 0;
    ASSERT_TRUE(WaitFor([&] {
        const QImage shot = p.app.Frame()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        seen = 0;
        for (int y = 0; y < shot.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
            for (int x = 0; x < shot.width(); ++x)
                if ((line[x] & 0xFFFFFF) == (pressure.rgb() & 0xFFFFFF)) ++seen;
        }
        return seen > 20;
    })) << seen;
    if (const QByteArray path = qgetenv("HELMSCOPE_VIEW_SCREENSHOT"); !path.isEmpty())
        p.app.Frame()->grab().save(QString::fromLocal8Bit(path));
    // The chart is laid out wide enough for four tracks.
    EXPECT_GE(chart->width(), CTidemarkView::kMinWidthFourTracks - 10);

    // Pages for a report: PNG files of 1800 x 2400 named "<prefix>-<n>.png".
    std::vector<std::string> files;
    const int pages = p.View().RenderPages(job.dir.File("page"), 2, &files);
    ASSERT_GE(pages, 1);
    ASSERT_EQ(files.size(), static_cast<std::size_t>(pages));
    EXPECT_EQ(files[0], job.dir.File("page") + "-0.png");
    QImage page(QString::fromStdString(files[0]));
    EXPECT_EQ(page.size(), QSize(CTidemarkView::kPageWidth, CTidemarkView::kPageHeight));
}

TEST(MainView, NarrowWindowScrollsInsteadOfSqueezingTheChart) {
    Job job({}, "", false);
    Program p(job);
    p.app.Frame()->resize(500, 600);
    QCoreApplication::processEvents();
    Graph::CGraph* chart = p.View().Chart();
    EXPECT_TRUE(WaitFor([&] { return chart->width() >= CTidemarkView::kMinWidthFourTracks - 10; }));
    // Wide enough for every track, and the scroll bar does not cover the time axis' buttons.
    EXPECT_GE(chart->width(), chart->LeastWidth() - 10);
    const QWidget* viewport = chart->parentWidget()->parentWidget();
    EXPECT_LE(chart->height(), viewport->height()) << "the chart's bottom is hidden under the scroll bar";
}

TEST(MainView, SerialLoggerSourceAndItsPortDialog) {
    Job job({"--serial"}, "", false);
    Program p(job);
    ASSERT_FALSE(job.sim->SerialPath().empty());

    // The dialog preselects the stored port and baud rate and stores the choice on OK.
    platform::ProfileStore& profile = p.app.Core().Profile();
    profile.WriteString(CSerialPortDlg::kSection, CSerialPortDlg::kPortEntry, job.sim->SerialPath());
    profile.WriteInt(CSerialPortDlg::kSection, CSerialPortDlg::kBaudEntry, 38400);
    {
        CSerialPortDlg dlg(profile, {"/dev/ttyS0", job.sim->SerialPath()}, {});
        EXPECT_EQ(dlg.Port(), job.sim->SerialPath());
        EXPECT_EQ(dlg.BaudRate(), 38400);
        EXPECT_EQ(dlg.BaudList()->count(), 5);
        dlg.PortList()->setCurrentIndex(0);
        dlg.BaudList()->setCurrentIndex(4);
        dlg.accept();
        EXPECT_EQ(profile.GetString(CSerialPortDlg::kSection, CSerialPortDlg::kPortEntry), "/dev/ttyS0");
        EXPECT_EQ(profile.GetInt(CSerialPortDlg::kSection, CSerialPortDlg::kBaudEntry, 0), 57600);
    }

    ASSERT_TRUE(p.View().ConnectSerial(SerialOptions(job.sim->SerialPath(), 19200)));
    ASSERT_TRUE(WaitFor([&] { return p.ChartCount() >= 3 && p.View().Chart()->SeriesCount() == 6; }));
    EXPECT_TRUE(p.app.Document()->LoggerSource());
    EXPECT_FALSE(p.app.Document()->LoggerOverTcp());
    EXPECT_FALSE(p.app.Frame()->Action(cmd::kFromSerial)->isEnabled());
    // On a serial line the comment goes through the configuration service, whatever the firmware.
    p.View().AddUserComment(static_cast<double>(p.View().LastTime()), -1, "Serial comment");
    EXPECT_TRUE(WaitFor([&] { return ReadAll(job.commandLog).find("Serial comment") != std::string::npos; }));
    p.app.Frame()->Action(cmd::kStopRecording)->trigger();
    EXPECT_TRUE(WaitFor([&] { return p.app.Frame()->Action(cmd::kFromSerial)->isEnabled(); }));
}

TEST(MainView, WideHeadersRelayMarkedCommentsAndShowData) {
    Job job({}, "", false);
    Program p(job);
    Graph::CGraph* chart = p.View().Chart();

    // A header of more than 32 variables gives 32 series, each on its column.
    JobHeader wide;
    wide.varCount = 40;
    for (int j = 0; j < kMaxVariables; ++j) wide.names[static_cast<std::size_t>(j)] = "W" + std::to_string(j);
    p.View().OnHeader(wide);
    ASSERT_EQ(chart->SeriesCount(), 32);
    EXPECT_EQ(chart->BunchA()->ColumnOf(chart->SeriesAt(31)), 32);
    EXPECT_EQ(p.View().HeaderCopy().varCount, 32);
    // A narrower header after it keeps the common series and drops the rest.
    Graph::CSeries* first = chart->SeriesAt(0);
    JobHeader narrow = wide;
    narrow.varCount = 3;
    narrow.names[2] = "Other";
    p.View().OnHeader(narrow);
    ASSERT_EQ(chart->SeriesCount(), 3);
    EXPECT_EQ(chart->SeriesAt(0), first);
    EXPECT_EQ(chart->SeriesAt(2)->name, "Other");
    EXPECT_EQ(chart->BunchA()->ColumnOf(chart->SeriesAt(2)), 3);

    // The relay's own comments ("/R" and one more character) stay off the chart; others go to the
    // default comment track with the time they carry.
    p.View().OnComment("03/04/26 07:08:09,from relay/R\r", -1);
    EXPECT_TRUE(chart->GetAllComments().empty());
    p.View().OnComment("03/04/26 07:08:09,Cement in place", -1);
    ASSERT_EQ(chart->CommentsOf(3).size(), 1u);
    EXPECT_EQ(chart->CommentsOf(3)[0].text, "Cement in place");
    EXPECT_TRUE(WaitFor([&] { return p.app.Frame()->StatusBar()->PaneText(0).contains("Cement in place"); }));

    // "Show Data" switches the cursor read-out; Escape turns it off again.
    p.View().ShowDataBox()->click();
    EXPECT_TRUE(chart->CursorMode());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(chart, &esc);
    EXPECT_TRUE(WaitFor([&] { return !p.View().ShowDataBox()->isChecked(); }));
    EXPECT_FALSE(chart->CursorMode());
}

TEST(MainView, ReloadingCurveSettingsAppliesTheConfiguration) {
    Job job({}, "", false);
    Program p(job);
    p.app.Frame()->Action(cmd::kFromStravik)->trigger();
    Graph::CGraph* chart = p.View().Chart();
    ASSERT_TRUE(WaitFor([&] { return chart->SeriesCount() == 6; }));
    // Another program (or the user) changed the stored colour and width of Rate.
    CurveSettingsMap curves = ReadCurveSettings(p.app.Core().Configuration());
    curves.at("Rate").color = 0x123456;
    curves.at("Rate").thickness = 3;
    ASSERT_TRUE(WriteCurveSettings(p.app.Core().Configuration(), curves, p.app.Ui()));
    // Message 1028, as the document's Reset Settings posts it.
    p.app.Ui().Post(msg::kReloadCurveSettings);
    EXPECT_TRUE(WaitFor([&] { return chart->SeriesAt(1)->color == QColor(0x12, 0x34, 0x56); }));
    EXPECT_EQ(chart->SeriesAt(1)->width, 3);
}

namespace {
// Answers the next modal dialog of type T (a question box or the comment dialog) from the event loop.
template <typename T, typename F>
void AnswerNext(F answer) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<T*>(w); dlg && dlg->isVisible()) {
                timer->stop();
                timer->deleteLater();
                answer(dlg);
                return;
            }
    });
    timer->start(20);
}
}  // namespace

TEST(MainView, CommentsCommandAndClearChartQuestionFromTheMenu) {
    Job job;
    Program p(job);
    ASSERT_TRUE(WaitFor([&] { return p.View().Connected() && p.ChartCount() >= 3; }));
    Graph::CGraph* chart = p.View().Chart();

    // F2: the comment dialog; its text goes to the chart at the latest time.
    AnswerNext<CCommentDlg>([](CCommentDlg* dlg) {
        dlg->Edit()->setText(QStringLiteral("Start displacement"));
        dlg->accept();
    });
    p.app.Frame()->Action(cmd::kComments)->trigger();
    ASSERT_EQ(chart->CommentsOf(3).size(), 1u);
    EXPECT_EQ(chart->CommentsOf(3)[0].text, "Start displacement");

    // Clear Chart asks first; No keeps the records, Yes clears them.
    const std::size_t before = p.ChartCount();
    AnswerNext<QMessageBox>([](QMessageBox* box) {
        EXPECT_EQ(box->text(), "Are you sure you want to clear the chart?");
        box->button(QMessageBox::No)->click();
    });
    p.app.Frame()->Action(cmd::kClearChart)->trigger();
    EXPECT_GE(p.ChartCount(), before);
    AnswerNext<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    p.app.Frame()->Action(cmd::kClearChart)->trigger();
    EXPECT_TRUE(WaitFor([&] { return p.ChartCount() < before; }));
    EXPECT_TRUE(p.View().Connected()) << "clearing the chart does not stop recording";
}

TEST(MainView, FailedAutoConnectTellsOnceAndRetriesQuietly) {
    RefusingPort refusing;
    Job job({}, "", true, refusing.Port());
    Program p(job);
    CMainFrame* frame = p.app.Frame();
    ASSERT_TRUE(WaitFor(
        [&] { return frame->StatusBar()->PaneText(0) == "Connection failed, will retry in short while"; }));
    EXPECT_TRUE(p.View().ReconnectArmed());
    EXPECT_TRUE(frame->Action(cmd::kStopRecording)->isEnabled()) << "while the reconnect timer runs";
    EXPECT_TRUE(frame->Action(cmd::kFromStravik)->isEnabled());
    // The first attempt told the user; the timer's attempts (every 300 ms here) only set texts.
    ASSERT_TRUE(WaitFor([&] { return !p.messages.empty(); }));
    CloseMessageBoxes();
    const std::size_t shown = p.messages.size();
    QTimer wait;
    wait.setSingleShot(true);
    wait.start(1500);
    ASSERT_TRUE(WaitFor([&] { return !wait.isActive(); }));
    EXPECT_EQ(p.messages.size(), shown);
    EXPECT_FALSE(p.View().Connected());
    EXPECT_FALSE(p.app.Document()->Quiet()) << "unattended only during the timer's attempt";
}

TEST(MainView, HeaderWithoutFirmwareAsksTheLoggerForIt) {
    Job job({"--header-firmware", "", "--fpga", "", "--firmware", "9.7b"});
    Program p(job);
    ASSERT_TRUE(WaitFor([&] { return p.View().Connected() && p.View().Chart()->SeriesCount() == 6; }));
    EXPECT_TRUE(p.app.Document()->Header().firmwareVersion.str().empty());
    // The query runs on its own thread over the configuration service.
    ASSERT_TRUE(WaitFor([&] { return p.View().HeaderCopy().firmwareVersion.str() == "9.7b"; }));
    EXPECT_EQ(p.app.Core().Firmware(), (FirmwareVersion{9, 7, 'b'}));
    EXPECT_EQ(p.app.Core().CurrentJobHeader().firmwareVersion.str(), "9.7b");
    EXPECT_NE(ReadAll(job.commandLog).find("\"command\":\"help\""), std::string::npos);
}
