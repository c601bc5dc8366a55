// The user's side of the chart: cursor read-out, context menu, buttons, dialogs, listeners and the
// deferred Clear Chart.
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "ChartFixture.h"
#include "chart/gui/AxisEditDlg.h"
#include "chart/gui/SeriesEditDlg.h"
#include "support/CommaDecimalLocale.h"

using namespace chart_test;

namespace {

// Records every 10 s put 40 in V0 and 60 in V1, so a read-out row has per-track boxes only when
// its time, cut by TruncateToInt64, is kT0 plus a multiple of 10; a row at kT0 + 23.4 gives 23,
// which is not, so it only shows the time.
TEST(ChartCursor, BoxesOnlyAtAnExactRecordTime) {
    Chart c(2, QSize(800, 700), {{"V0", kRed}, {"V1", kBlue}});
    for (int i = 0; i <= 60; ++i) c.graph->AppendRecord(Record(kT0 + i * 10, {40, 60}));
    c.Render();
    const int x = c.Track(0).axis->rect.left + 30;
    // Find a row whose time is exactly a record's, and one whose time is not.
    int exact = -1;
    int between = -1;
    // The scan starts one row inside the vertical axis and stops once both kinds of row are found;
    // the ASSERTs below fail if either kind never turns up.
    for (int y = c.vertical->rect.top + 1; y < c.vertical->rect.bottom && (exact < 0 || between < 0); ++y) {
        const auto t = Graph::TruncateToInt64(c.vertical->PixelToValue(y));
        ((t - kT0) % 10 == 0 ? exact : between) = y;
    }
    ASSERT_GE(exact, 0);
    ASSERT_GE(between, 0);
    // At the exact row both tracks report their record's value with two decimals, in track order.
    const auto at = c.graph->ReadoutAt(x, exact);
    ASSERT_TRUE(at.inside);
    ASSERT_EQ(at.tracks.size(), 2u);
    EXPECT_EQ(at.tracks[0], "V0: 40.00");
    EXPECT_EQ(at.tracks[1], "V1: 60.00");
    const auto off = c.graph->ReadoutAt(x, between);
    EXPECT_TRUE(off.inside);
    EXPECT_FALSE(off.time.isEmpty());
    EXPECT_TRUE(off.tracks.empty());
    // Three pixels from the right edge lies outside every track's plot, so the read-out reports it
    // as outside.
    EXPECT_FALSE(c.graph->ReadoutAt(c.graph->width() - 3, exact).inside);

    // Ctrl+click turns the read-out on; the window then shows the crosshair and the black time box.
    QTest::mouseMove(c.graph.get(), QPoint(x, exact));
    // A Ctrl+click at the exact row switches cursor mode on; the second move then places the
    // crosshair on that row before the grab.
    QTest::mouseClick(c.graph.get(), Qt::LeftButton, Qt::ControlModifier, QPoint(x, exact));
    ASSERT_TRUE(c.graph->CursorMode());
    QTest::mouseMove(c.graph.get(), QPoint(x, exact));
    const QImage shown = c.graph->grab().toImage();
    const Graph::Rect v = c.vertical->rect;
    // More black pixels than the axis is wide in the six rows about the cursor row can only come
    // from the time box drawn over the axis.
    EXPECT_GT(CountColour(shown, QRect(v.left, exact - 3, v.Width(), 6), Qt::black), v.Width());
    // The cached image holds the chart without the cursor, so the same band has no black at all.
    const QImage plain = c.graph->CachedImage();
    EXPECT_EQ(CountColour(plain, QRect(v.left, exact - 3, v.Width(), 6), Qt::black), 0);
    QTest::keyClick(c.graph.get(), Qt::Key_Escape);
    EXPECT_FALSE(c.graph->CursorMode());
}

// Opening the menu twice checks that the second opening does not add a second Curve Settings
// submenu to the first one's actions.
TEST(ChartMenu, TwoRightClicksGiveOneCurveSettingsSubmenu) {
    Chart c(2, QSize(800, 700), {{"V0", kRed}, {"V1", kBlue}});
    const QPoint p(c.Track(0).axis->rect.left + 20, c.Y(static_cast<double>(kT0 + 100)));
    // Through the window, as the platform delivers it: the context-menu event comes with the press.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(c.graph->windowHandle(), Qt::RightButton, Qt::NoModifier, p);
        EXPECT_TRUE(c.graph->ContextMenu()->isVisible());
        c.graph->ContextMenu()->hide();
    }
    QMenu* menu = c.graph->ContextMenu();
    int curveMenus = 0;
    QMenu* curves = nullptr;
    for (QAction* a : menu->actions())
        if (a->menu() && a->text() == "Curve Settings") {
            ++curveMenus;
            curves = a->menu();
        }
    EXPECT_EQ(curveMenus, 1);
    ASSERT_NE(curves, nullptr);
    // One action per series, in series order: index 1 is the second series, V1.
    ASSERT_EQ(curves->actions().size(), 2);
    EXPECT_EQ(curves->actions()[1]->text(), "V1");
    // The click was in track 0's plot, and the menu records that track.
    EXPECT_EQ(c.graph->ClickedTrack(), 0);

    QSignalSpy curve(c.graph.get(), &Graph::CGraph::curveSettingsRequested);
    curves->actions()[1]->trigger();
    ASSERT_EQ(curve.count(), 1);
    // The signal carries the series' index, 1 here.
    EXPECT_EQ(curve[0][0].toInt(), 1);
    QSignalSpy command(c.graph.get(), &Graph::CGraph::commandForwarded);
    // The actions at positions 0 and 2 forward their commands rather than acting directly, so only
    // the forwarded ids are checked.
    menu->actions()[0]->trigger();
    menu->actions()[2]->trigger();
    ASSERT_EQ(command.count(), 2);
    EXPECT_EQ(command[0][0].toInt(), Graph::GraphIds::kClearChart);
    EXPECT_EQ(command[1][0].toInt(), Graph::GraphIds::kChartOptions);
    // A double click on the plot asks for the comments.
    QTest::mouseDClick(c.graph.get(), Qt::LeftButton, Qt::NoModifier, p);
    // The double click adds a third forwarded command, after the two from the menu.
    ASSERT_EQ(command.count(), 3);
    EXPECT_EQ(command[2][0].toInt(), Graph::GraphIds::kComments);
}

// A window that records the context-menu events that reach it.
class Frame : public QWidget {
public:
    // Counts context-menu events that reach the frame.
    int menus = 0;

protected:
    // Accepting the event keeps it from going on to the frame's parent.
    void contextMenuEvent(QContextMenuEvent* event) override {
        ++menus;
        event->accept();
    }
};

TEST(ChartMenu, TheChartTakesTheContextMenuEventWhetherItComesWithPressOrRelease) {
    App();
    Frame frame;
    frame.resize(820, 720);
    // The chart is a child of the frame, so the frame deletes it when the test ends.
    auto* graph = new Graph::CGraph(&frame);
    graph->CreateVerticalAxis();
    ASSERT_TRUE(graph->CreateBunches());
    graph->AddTrack(0, 100);
    graph->AddTrack(0, 100);
    // The 10-pixel offset makes the chart's coordinates differ from the frame's, hence the mapTo
    // and mapToGlobal calls.
    graph->setGeometry(10, 10, 800, 700);
    frame.show();
    graph->EnsureLayout();
    const Graph::Rect plot = graph->Track(0)->axis->rect;
    const QPoint inside(plot.left + 20, plot.top + 30);
    QMenu* menu = graph->ContextMenu();
    // The platform's click (the event on press here), the release alone, and the keyboard's menu key.
    QTest::mouseClick(frame.windowHandle(), Qt::RightButton, Qt::NoModifier, graph->mapTo(&frame, inside));
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    // A release sent straight to the chart, with no context-menu event after it.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(inside), QPointF(graph->mapToGlobal(inside)),
                        Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(graph, &release);
    EXPECT_FALSE(menu->isVisible()) << "the release alone opens nothing: the event that follows it does";
    // The keyboard menu key's event carries no mouse position inside a track, and the menu still
    // opens.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), graph->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(graph, &key);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    EXPECT_EQ(frame.menus, 0) << "the frame's own menu stays for its own areas";
    // (3, 3) lies left of and above the chart, which starts at (10, 10), so this click's menu
    // event goes to the frame.
    QTest::mouseClick(frame.windowHandle(), Qt::RightButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(frame.menus, 1);
}

// The range is 1200 s with 300 s major divisions; D and U shift by one division and move homeMin
// with min; + halves the span about its centre, so kT0..kT0+1200 becomes kT0+300..kT0+900.
TEST(ChartButtons, ScrollAndZoomTheVerticalAxis) {
    Chart c(2);
    c.graph->SetVerticalRange(static_cast<double>(kT0), static_cast<double>(kT0 + 1200));
    ASSERT_EQ(c.vertical->max - c.vertical->min, 1200);
    c.graph->Button(1)->click();  // "D": one major division of 300 s
    EXPECT_EQ(c.vertical->min, kT0 + 300);
    EXPECT_EQ(c.vertical->homeMin, kT0 + 300);
    c.graph->Button(0)->click();  // "U"
    EXPECT_EQ(c.vertical->min, kT0);
    c.graph->Button(2)->click();  // "+": half the range about the centre
    EXPECT_EQ(c.vertical->min, kT0 + 300);
    EXPECT_EQ(c.vertical->max, kT0 + 900);
    c.graph->Button(2)->click();  // 300 s: 75 s a division
    c.graph->Button(2)->click();  // 37.5 s a division snaps to 60 s
    // Two more + give 300 s and then 150 s; at 37.5 s a division the step snaps to 60 s, and four
    // divisions make 240.
    EXPECT_EQ(c.vertical->max - c.vertical->min, 240);
    c.graph->Button(3)->click();  // "-"
    EXPECT_EQ(c.vertical->max - c.vertical->min, 480);
    // Each button leaves a full repaint pending rather than drawing at once.
    EXPECT_EQ(c.graph->PendingRequest(), Graph::PaintRequest::Full);
    // Buttons 0 to 4 are labelled U, D, +, - and A in that order.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.graph->Button(i)->text(), QString("UD+-A")[i]);
}

TEST(ChartClear, ClearIsDeferredWhilePlotterIsInsideTheDataSet) {
    Chart c(2);
    for (int i = 0; i < 10; ++i) c.graph->AppendRecord(Record(kT0 + i, {1}));
    QSignalSpy delivered(c.graph.get(), &Graph::CGraph::scheduledMessage);
    {
        // While this reader holds bunch A's gate the clear cannot run, even with events processed,
        // so all ten records stay.
        Graph::CReaderScope reader(c.graph->BunchA()->Gate());
        c.graph->RequestClearChart();
        QCoreApplication::processEvents();
        EXPECT_EQ(c.graph->BunchA()->Count(), 10u);
    }
    // Once the scope ends the deferred clear runs; WaitFor polls until the data set is empty.
    ASSERT_TRUE(WaitFor([&] { return c.graph->BunchA()->Count() == 0; }));
    ASSERT_EQ(delivered.count(), 1);
    EXPECT_EQ(delivered[0][0].toUInt(), 1029u);
    // With nobody inside it is cleared before the request returns: the first records of a source
    // started right after the clear stay on the chart.
    c.graph->AppendRecord(Record(kT0, {1}));
    // With no reader the clear happens before RequestClearChart returns, so processing events
    // later removes nothing appended afterwards.
    c.graph->RequestClearChart();
    EXPECT_EQ(c.graph->BunchA()->Count(), 0u);
    c.graph->AppendRecord(Record(kT0 + 1, {2}));
    QCoreApplication::processEvents();
    EXPECT_EQ(c.graph->BunchA()->Count(), 1u);
    // The immediate clear still sends one scheduled message, making two in all.
    EXPECT_EQ(delivered.count(), 2);
}

// Records the name of each series it is told about, in order.
struct Listener : Graph::CLegendListener {
    std::vector<std::string> told;
    void SeriesChanged(Graph::CSeries& s) override { told.push_back(s.name); }
};

TEST(ChartSeries, VisibilityAndColourFollowTheNotifyRule) {
    // Both series are named V0, so both go to track 0, whose title lists the first and then dots
    // for the second.
    Chart c(2, QSize(800, 700), {{"V0", kRed}, {"V0", kBlue}});
    Listener listener;
    c.graph->AddListener(&listener);
    c.Render();
    Graph::CSeries* s = c.graph->SeriesAt(1);
    ASSERT_EQ(c.Track(0).Title(), "V0, ....");
    // With notify set a visibility change stays quiet and redraws nothing.
    s->SetVisible(false);
    EXPECT_TRUE(listener.told.empty());
    EXPECT_FALSE(c.Track(0).dirty);
    s->SetVisible(true);
    // With notify cleared it tells the listeners and redraws the track.
    s->notify = false;
    s->SetVisible(false);
    EXPECT_EQ(listener.told.size(), 1u);
    EXPECT_TRUE(c.Track(0).dirty);
    // With the second series hidden, the title lists only the visible one.
    EXPECT_EQ(c.Track(0).Title(), "V0");
    s->notify = true;
    // With notify set again the colour change is still reported, making two notices.
    s->SetColor(Qt::green);
    EXPECT_EQ(listener.told.size(), 2u);
    c.graph->SetShowUnitsInNames(true);
    EXPECT_EQ(s->LegendName(), "V0 psi");
    c.graph->RemoveListener(&listener);
    // Removing the series takes it out of both the chart and bunch A.
    c.graph->RemoveSeries(s);
    EXPECT_EQ(c.graph->SeriesCount(), 1);
    EXPECT_EQ(c.graph->BunchA()->SeriesCount(), 1);
}

TEST(ChartDialogs, SeriesEditRefusesPrecisionSevenAndAppliesChanges) {
    Chart c(2);
    Graph::CSeries* s = c.graph->SeriesAt(0);
    Graph::CSeriesEditDlg dlg(*s);
    EXPECT_EQ(dlg.windowTitle(), "Variable");
    QSpinBox* precision = dlg.PrecisionEdit();
    precision->setValue(3);
    precision->selectAll();
    // Typing 7 over the selected 3 and then interpreting the text must leave some value other than
    // 7.
    QTest::keyClicks(precision, "7");
    precision->interpretText();
    EXPECT_NE(precision->value(), 7);
    EXPECT_EQ(dlg.ThicknessEdit()->maximum(), 6);

    Listener listener;
    c.graph->AddListener(&listener);
    auto v = Graph::CSeriesEditDlg::FromSeries(*s);
    // Applying the values read back unchanged reports no change and tells no listener.
    EXPECT_FALSE(Graph::CSeriesEditDlg::ApplyTo(*s, v));
    v.thickness = 3;
    v.color = kBlue;
    v.name = "Pressure";
    v.precision = 2;
    EXPECT_TRUE(Graph::CSeriesEditDlg::ApplyTo(*s, v));
    EXPECT_EQ(listener.told.size(), 1u);  // once, after all changes
    EXPECT_EQ(s->name, "Pressure");
    EXPECT_EQ(s->pen.width(), 3);
    EXPECT_EQ(s->pen.color(), kBlue);
    // notify is set when ApplyTo returns.
    EXPECT_TRUE(s->notify);
    c.graph->RemoveListener(&listener);
}

TEST(ChartDialogs, AxisEditSetsRangeHomeAndLabel) {
    Chart c(2);
    // Sets the current range, the home range and the axis label in one call.
    c.graph->ApplyVerticalAxisEdit(static_cast<double>(kT0 + 100), static_cast<double>(kT0 + 400), "Time");
    EXPECT_EQ(c.vertical->min, kT0 + 100);
    EXPECT_EQ(c.vertical->homeMax, kT0 + 400);
    EXPECT_EQ(c.vertical->label, "Time");
    c.Render();
    // After a render the axis rect matches the layout's vertical axis area.
    EXPECT_EQ(c.vertical->rect, c.graph->Layout().verticalAxis);
}

TEST(ChartDialogs, AxisEditShowsAndReadsTheUsersDecimalComma) {
    App();
    test_support::CommaDecimalLocale german;
    // A refusal would open a message box: it is recorded and closed.
    QString refused;
    // Every 20 ms any modal message box is recorded and closed, so a refusal cannot block
    // accept().
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            refused = box->text();
            box->close();
        }
    });
    closer.start(20);
    Graph::CAxisEditDlg dlg(1234.5, 5678.25, "Depth (ft)");
    // Values are shown with two decimals and the locale's comma.
    EXPECT_EQ(dlg.StartEdit()->text(), "1234,50");
    EXPECT_EQ(dlg.EndEdit()->text(), "5678,25");
    dlg.EndEdit()->setText("6000,75");
    dlg.accept();
    // An empty text means no refusal box appeared during accept().
    EXPECT_EQ(refused, "");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Start(), 1234.5);
    // The comma text typed in is read back as the number 6000.75.
    EXPECT_EQ(dlg.End(), 6000.75);
}

}  // namespace
