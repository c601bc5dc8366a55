// The read-outs on screen (offscreen platform): colours in each alarm state, blinking, the grid,
// the refusals of a custom variable and the commands reaching the logger simulator.
#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QTest>

#include <chrono>
#include <thread>

#include "platform/ScriptedUiHost.h"
#include "support/ConfigPeers.h"
#include "support/GuiTest.h"
#include "support/TempDir.h"
#include "view/AlarmRules.h"
#include "view/DigitalDisplays.h"
#include "view/gui/DigitalAlarmThread.h"
#include "view/gui/DigitalDisplay.h"
#include "view/gui/DigitalDisplayPanel.h"
#include "view/gui/FrameUpdate.h"
#include "view/gui/SpeedoMeter.h"

using platform::ScriptedUiHost;

namespace {

using gui_test::App;
using gui_test::WaitFor;

QImage Render(CDigitalDisplay& d) {
    d.resize(160, 70);
    return d.grab().toImage();
}

JobHeader Header() {
    JobHeader h;
    const char* names[] = {"Time", "Pressure", "Rate", "Ratio"};
    const char* units[] = {"", "psi", "bpm", ""};
    for (int c = 0; c < 4; ++c) {
        h.names[static_cast<std::size_t>(c)] = names[c];
        h.units[static_cast<std::size_t>(c)] = units[c];
        h.variableList[static_cast<std::size_t>(c)] = 20 + c;
    }
    h.varCount = 4;
    h.customColumnCount = 1;  // "Ratio" is computed on the PC
    return h;
}

struct Panel {
    ScriptedUiHost ui;
    bool logger = true;
    int port = 0;
    std::vector<std::string> asked;
    utility::LoggerCommands commands{ui, [this] { return utility::LoggerEndpoint{"127.0.0.1", port}; }};
    std::unique_ptr<CDigitalDisplayPanel> panel;
    Panel() {
        App();
        CDigitalDisplayPanel::Context c;
        c.loggerSource = [this] { return logger; };
        c.loggerOverTcp = [] { return false; };
        c.loggerAddress = [] { return std::string("127.0.0.1"); };
        c.utilityPort = [this] { return port; };
        c.commands = &commands;
        c.askValue = [this](const std::string& name) -> std::optional<double> {
            asked.push_back(name);
            return 12.5;
        };
        panel = std::make_unique<CDigitalDisplayPanel>(ui, std::move(c));
        panel->resize(400, 600);
        panel->ApplyHeader(Header(), {});
    }
};

}  // namespace

TEST(DisplayPaint, EachStateHasItsColours) {
    App();
    CDigitalDisplay d(CDigitalDisplay::kBaseId);
    d.SetName("Pressure");
    d.SetUnit("psi");
    d.SetColor(QColor(0, 0, 255));
    d.SetPrecision(2);
    d.SetValue(1234.5);
    EXPECT_EQ(d.ValueText(), "1234.50");
    d.SetBlinkPhase(false);

    struct Case {
        int state;
        bool green;
        bool phase;
        QColor background, foreground;
    };
    const Case cases[] = {
        {view::kAlarmNone, false, false, Qt::white, QColor(0, 0, 255)},
        {view::kAlarmNone, true, false, QColor(0, 255, 0), Qt::black},
        {view::kAlarmLow, true, false, QColor(255, 0, 0), Qt::white},  // red half of the blink
        {view::kAlarmHigh, true, true, Qt::white, QColor(0, 0, 255)},  // white half of the blink
        {view::kAlarmAcknowledged, true, false, QColor(0, 255, 0), Qt::black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        d.SetAlarmState(c.state);
        d.SetGreenInRange(c.green);
        d.SetBlinkPhase(c.phase);
        const QImage img = Render(d);
        EXPECT_EQ(d.Background(), c.background);
        EXPECT_EQ(d.Foreground(), c.foreground);
        // The lower left corner of the value area shows the background (the gradient's red end).
        const QColor corner = img.pixelColor(4, img.height() - 4);
        if (c.state == view::kAlarmLow)
            EXPECT_GT(corner.red(), 230) << corner.name().toStdString();
        else
            EXPECT_EQ(corner, c.background) << corner.name().toStdString();
        // The value is drawn in the foreground colour somewhere in the value area.
        bool found = false;
        for (int y = img.height() / 2; y < img.height() - 3 && !found; ++y)
            for (int x = 3; x < img.width() - 3 && !found; ++x) found = img.pixelColor(x, y) == c.foreground;
        EXPECT_TRUE(found);
    }
}

TEST(DisplayAlarms, AlarmThreadBlinksOnlyWhileAnAlarmIsShown) {
    Panel p;
    CDigitalAlarmThread& t = p.panel->AlarmThread();
    CDigitalDisplay* pressure = p.panel->Display(1);
    // From another thread, as the monitor does.
    std::thread([&] { t.SetAlarmState("Pressure", view::kAlarmHigh, false); }).join();
    ASSERT_TRUE(WaitFor([&] { return pressure->AlarmState() == view::kAlarmHigh; }));
    EXPECT_TRUE(t.Blinking());
    const bool phase = t.BlinkPhase();
    ASSERT_TRUE(WaitFor([&] { return t.BlinkPhase() != phase && pressure->BlinkPhase() == t.BlinkPhase(); }));
    t.SetAlarmState("Pressure", view::kAlarmAcknowledged, false);
    EXPECT_FALSE(t.Blinking());
    EXPECT_TRUE(t.Alarmed().empty());
    t.SetAlarmState("Pressure", view::kAlarmNone, true);
    EXPECT_TRUE(pressure->GreenInRange());
}

TEST(DisplayAlarms, RecordsOutsideTheLimitsPutTheDisplayInAlarmUntilStopped) {
    Panel p;
    view::AlarmSettings s;
    s.limits["Rate"] = {true, 1, true, 5, view::AlarmType::Visual, true};
    p.panel->SetAlarmSettings(s);
    p.panel->ApplyHeader(Header(), {});
    CDigitalDisplay* rate = p.panel->Display(2);
    Data d;
    d.count = 4;
    d.values = {0, 100, 9, 0.5};
    ASSERT_TRUE(WaitFor([&] {
        p.panel->OnRecord(d, d);  // the header may still be on its way to the monitor
        return rate->AlarmState() == view::kAlarmHigh;
    }));
    EXPECT_EQ(rate->Value(), 9);
    p.panel->RunCommand(2, CDigitalDisplayPanel::Command::Acknowledge);
    ASSERT_TRUE(WaitFor([&] { return rate->AlarmState() == view::kAlarmAcknowledged; }));
    p.panel->RunCommand(2, CDigitalDisplayPanel::Command::Acknowledge);  // withdrawn: alarm again
    ASSERT_TRUE(WaitFor([&] { return rate->AlarmState() == view::kAlarmHigh; }));
    p.panel->ResetAlarms();
    ASSERT_TRUE(WaitFor([&] { return rate->AlarmState() == view::kAlarmNone; }));
    EXPECT_FALSE(p.panel->AlarmThread().Blinking());
}

TEST(DisplayGrid, RowsFollowTotalInRowAndTwoPerRowIsLarge) {
    Panel p;
    p.panel->resize(400, 2000);  // one per row widens the cells and makes them taller
    for (int perRow : {1, 2, 3}) {
        SCOPED_TRACE(perRow);
        p.panel->SetTotalInRow(perRow);
        const QRect first = p.panel->Display(0)->geometry();
        const QRect second = p.panel->Display(1)->geometry();
        EXPECT_TRUE(p.panel->Display(3)->isVisibleTo(p.panel.get()));
        EXPECT_FALSE(p.panel->Display(4)->isVisibleTo(p.panel.get()));  // beyond the header
        if (perRow == 1)
            EXPECT_EQ(second.top(), first.bottom() + 1);
        else
            EXPECT_EQ(second.left(), first.right() + 1);
        EXPECT_EQ(p.panel->Display(0)->Large(), perRow == 2);
    }
}

TEST(DisplayCommands, CustomVariableRefusesZeroUndoAndValue) {
    Panel p;
    for (auto c : {CDigitalDisplayPanel::Command::Zero, CDigitalDisplayPanel::Command::Undo,
                   CDigitalDisplayPanel::Command::EnterValue})
        p.panel->RunCommand(3, c);
    EXPECT_EQ(p.ui.Texts(ScriptedUiHost::Entry::Kind::Show),
              (std::vector<std::string>{"Custom variables cannot be zeroed", "Cannot undo a custom variable",
                                        "Cannot enter value for a custom variable"}));
    EXPECT_TRUE(p.asked.empty());
    p.ui.Clear();
    p.logger = false;
    p.panel->RunCommand(1, CDigitalDisplayPanel::Command::Zero);
    EXPECT_EQ(p.ui.Texts(ScriptedUiHost::Entry::Kind::Show),
              std::vector<std::string>{"Values can only be zeroed if connected to Stravik Hardware"});
}

TEST(DisplayCommands, ZeroUndoAndValueReachTheLogger) {
    TempDir dir;
    ConfigSim sim(dir.str(), {"--controller", "older"});
    ASSERT_GT(sim.Port(), 0) << "the simulator did not start";
    Panel p;
    p.port = sim.Port();
    CDigitalDisplay* pressure = p.panel->Display(1);
    Data d;
    d.count = 4;
    d.values = {0, 250, 3, 0.5};
    p.panel->OnRecord(d, d);
    // The commands run on the service's worker thread; the answers come back to the GUI thread.
    p.panel->RunCommand(1, CDigitalDisplayPanel::Command::Zero);
    EXPECT_TRUE(WaitFor([&] { return pressure->ZeroOffset() == 250; }, 10));  // italics from now on
    p.panel->RunCommand(1, CDigitalDisplayPanel::Command::Undo);
    EXPECT_TRUE(WaitFor([&] { return pressure->ZeroOffset() == 0; }, 10));
    p.panel->RunCommand(1, CDigitalDisplayPanel::Command::EnterValue);
    EXPECT_EQ(p.asked, std::vector<std::string>{"Pressure"});
    ASSERT_TRUE(p.commands.WaitIdle(10000));
    EXPECT_EQ(sim.Texts({"GZ", "GU", "GS"}),
              (std::vector<std::string>{"GZ 21\r\n", "GU 21\r\n", "GS 21 12.5000\r\n"}));
    EXPECT_EQ(p.ui.Texts(ScriptedUiHost::Entry::Kind::Status),
              (std::vector<std::string>{"Pressure has been zeroed", "Changes to Pressure have been undone",
                                        "Value of Pressure set to 12.5000"}));
    EXPECT_TRUE(p.ui.Texts(ScriptedUiHost::Entry::Kind::Show).empty());

    // A logger that is gone: the error box names the variable.
    p.port = 1;
    p.panel->RunCommand(1, CDigitalDisplayPanel::Command::Zero);
    ASSERT_TRUE(p.commands.WaitIdle(10000));
    const auto shown = p.ui.Texts(ScriptedUiHost::Entry::Kind::Show);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Pressure could not be zeroed.", 0), 0u) << shown[0];
}

namespace {

// Counts, on the GUI thread, the queued calls delivered to the panel's widgets (and the helpers
// they own) and the paints of its read-outs.
struct PanelEvents : QObject {
    explicit PanelEvents(QWidget* panel) : panel(panel) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PanelEvents() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        bool inPanel = false;
        for (QObject* p = o; p && !inPanel; p = p->parent()) inPanel = p == panel;
        if (inPanel && e->type() == QEvent::MetaCall) ++calls;
        if (inPanel && e->type() == QEvent::Paint && qobject_cast<CDigitalDisplay*>(o)) ++paints;
        return false;
    }
    QWidget* panel;
    int calls = 0;
    int paints = 0;
};

}  // namespace

TEST(DisplayRepaint, RecordsFromTheAcquisitionThreadQueueOneRepaintPerWidgetAndShowTheLatest) {
    Panel p;
    JobHeader h = Header();
    h.dialIndex = 1;
    p.panel->ApplyHeader(h, {});
    p.panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.panel.get()));
    CDigitalDisplay* pressure = p.panel->Display(1);
    CSpeedoMeter* dial = p.panel->Dial();
    ASSERT_TRUE(WaitFor([&] {  // the first paints, before the events are counted
        for (int c = 0; c < 4; ++c)
            if (p.panel->Display(c)->PaintedValueText().isEmpty()) return false;
        return true;
    }));
    // A widget repaints once for a batch of records however long the batch: the queue between
    // the acquisition thread and the GUI holds one call per widget, not one per record.
    for (const int records : {1000, 50000}) {
        SCOPED_TRACE(records);
        PanelEvents events(p.panel.get());
        const auto postedBefore = pressure->ValueRepaints().Posted();
        const auto dialBefore = dial->Repaints().Posted();
        Data last;
        std::thread acquisition([&] {
            Data d;
            d.count = 4;
            for (int i = 1; i <= records; ++i) {
                d.values = {static_cast<double>(i), 1000.0 + i, 0.25 * i, -0.5 * i};
                p.panel->OnRecord(d, d);
            }
            last = d;
        });
        acquisition.join();
        EXPECT_LE(pressure->ValueRepaints().Posted() - postedBefore, 1u);
        EXPECT_LE(dial->Repaints().Posted() - dialBefore, 1u);
        const QString shown =
            QString::fromStdString(view::FormatDisplayValue(last.values[1], pressure->Precision()));
        ASSERT_TRUE(WaitFor([&] { return pressure->PaintedValueText() == shown; }));
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(p.panel->Display(c)->Value(), last.values[static_cast<std::size_t>(c)]);
        EXPECT_EQ(dial->Value(), last.values[1]);
        // A little time for anything else still queued, then the counts: one call per read-out,
        // the dial and its stand-in, and the monitor's, never per record.
        QTest::qWait(100);
        EXPECT_LE(events.calls, 4 + 2 + 4);
        EXPECT_LE(events.paints, 3 * 4);
    }
}
