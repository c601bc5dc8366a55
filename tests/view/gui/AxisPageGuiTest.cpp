// The "Axis" and "Overlay File" pages of "Chart Options" in the desktop program: OK applies the
// vertical range, a track's range, a variable's track, colour, visibility, offset and width (its
// overlay curve moving with it), the known variables and the overlay settings, and stores them;
// Cancel changes nothing; values the chart cannot draw keep the sheet open with their message.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/Config.h"
#include "chart/gui/ColorBox.h"
#include "chart/gui/Series.h"
#include "chart/gui/Track.h"
#include "platform/Messages.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/CommaDecimalLocale.h"
#include "support/GuiTest.h"
#include "view/gui/AxisPage.h"
#include "view/gui/ChartSheet.h"
#include "view/gui/DigitalDisplay.h"
#include "view/gui/DigitalDisplayPanel.h"
#include "view/gui/EditEnter.h"
#include "view/gui/OverlayPage.h"
#include "view/gui/TidemarkView.h"

using gui_test::App;
using gui_test::WaitFor;

namespace {

// Queues fill to run once the event loop turns, which happens inside the modal loop of the sheet
// that Open() shows. It must therefore be called before Open(), because Open() returns only after
// the sheet has closed. The sheet is found as the active modal widget, so the ASSERT fails if the
// action opened no sheet.
void OnNextSheet(std::function<void(CChartSheet&)> fill) {
    QTimer::singleShot(0, [fill] {
        auto* d = qobject_cast<CChartSheet*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        fill(*d);
        if (d->isVisible()) d->reject();  // a test that failed midway leaves no sheet behind
    });
}

// Types text into an edit as the user does and presses Enter.
void Type(CEditEnter* edit, const QString& text) {
    edit->setFocus();
    // Selecting everything and deleting it makes the keystrokes replace the old text rather than
    // add to it.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    // Return is what makes the edit commit the typed text, so each call is checked as one
    // committed entry.
    QTest::keyClick(edit, Qt::Key_Return);
}

// Only visible boxes count, so a box that was closed but not yet destroyed is not taken as shown.
std::vector<QString> ShownMessages() {
    std::vector<QString> texts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) texts.push_back(box->text());
    return texts;
}

// Polls for a visible message box whose text matches exactly. It returns false if none appears
// within the wait given to WaitFor.
bool Shows(const QString& text) {
    return WaitFor(
        [&] {
            for (const QString& t : ShownMessages())
                if (t == text) return true;
            return false;
        },
        20);
}

struct Program {
    // Members are built in declaration order, so the comma expression creates the application
    // object before the home folder and the program that use it.
    bool started = (App(), true);
    // Track 1 runs from -1000 to 5000 and track 2 from 0 to 1000. Pressure is on track 1 and Rate
    // on track 2. The vertical axis is time based with its automatic range on, Pressure is the
    // known pressure variable, and the overlay is off. The tests compare against these values.
    test_support::AppHome home{
        "<tracks total=\"4\"><track number=\"1\"><xAxis min=\"-1000\" max=\"5000\" "
        "autoArrange=\"0\"/></track>"
        "<track number=\"2\"><xAxis min=\"0\" max=\"1000\" autoArrange=\"0\"/></track></tracks>\r\n"
        "<plotVariables><variable id=\"Pressure\" trackNumber=\"1\" visible=\"1\"><curve color=\"#0000FF\"/>"
        "</variable><variable id=\"Rate\" trackNumber=\"2\" visible=\"1\"><curve color=\"#FF0000\" "
        "thickness=\"1\"/></variable></plotVariables>\r\n"
        "<stravikDevice ip=\"127.0.0.1\" port=\"1\" autoConnect=\"0\"/>\r\n"
        "<yAxis min=\"00:00\" max=\"00:20\" autoRange=\"1\" timeBased=\"1\"/>\r\n"
        "<knownVariables><pressureVar name=\"Pressure\"/></knownVariables>\r\n"
        "<overlay fileName=\"\" timeLag=\"00:00\" enabled=\"0\" format=\"0\"/>\r\n"};
    // Declared after home, so its roots already exist when the program is built.
    CTidemarkApp app{home.roots};
    Program() {
        // The header gives the Axis page two rows: row 0 is Pressure and row 1 is Rate.
        // SeriesAt(1) is Rate for the same reason.
        EXPECT_TRUE(app.InitInstance({}));
        JobHeader h;
        CTidemarkDoc::SetDefaultColumns(h);
        h.varCount = 2;
        h.names[0] = "Pressure";
        h.names[1] = "Rate";
        View().OnHeader(h);
        // A dashed reference curve of Rate beside the live one.
        Graph::CGraph& g = *View().Chart();
        // The OK test checks that this overlay follows Rate's track and visibility when Rate's row
        // changes.
        auto overlay = std::make_unique<Graph::COverlaySeries>(&g);
        overlay->name = "Rate";
        EXPECT_TRUE(g.AddOverlaySeries(std::move(overlay)));
    }
    ~Program() {
        // Message boxes are closed before ExitInstance, so a failed test leaves none open.
        gui_test::CloseMessageBoxes();
        app.ExitInstance();
    }
    CTidemarkView& View() { return *app.View(); }
    Graph::CSeries* Rate() { return View().Chart()->SeriesAt(1); }
    // Only one overlay is added, so the front one is Rate's.
    Graph::CSeries* RateOverlay() { return View().Chart()->Overlays().front().get(); }
    void Open() { app.Frame()->Action(cmd::kChartOptions)->trigger(); }
};

}  // namespace

TEST(ChartOptionsAxisPage, CancelChangesNothing) {
    Program p;
    // A byte snapshot of the stored configuration, compared at the end to show that Cancel wrote
    // nothing.
    const std::string config = ReadFileBytes(p.home.File("Helmscope.config"));
    Graph::CGraph& g = *p.View().Chart();
    const Graph::Range vertical = g.VerticalAxis()->GetRange();
    OnNextSheet([](CChartSheet& s) {
        CAxisPage* a = s.AxisPage();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(s.Tabs()->tabText(0), "Axis");
        EXPECT_EQ(s.Tabs()->tabText(s.Tabs()->count() - 1), "Overlay File");
        a->AutoRange()->setChecked(false);
        Type(a->Max(), QStringLiteral("02:00"));
        Type(a->TrackMax(), QStringLiteral("9000"));
        // Index k of a row's track box is track k + 1, so index 3 would move Rate to track 4.
        a->RowTrack(1)->setCurrentIndex(3);
        a->RowPlot(1)->setChecked(false);
        // The header box sets or clears every row.
        ASSERT_TRUE(a->PlotAll()->isChecked());
        // Clicking the header box once clears every row and clicking again sets every row, leaving
        // both rows checked before the sheet is cancelled.
        a->PlotAll()->click();
        EXPECT_FALSE(a->RowPlot(0)->isChecked() || a->RowPlot(1)->isChecked());
        a->PlotAll()->click();
        EXPECT_TRUE(a->RowPlot(0)->isChecked() && a->RowPlot(1)->isChecked());
        s.OverlayPage()->Display()->setChecked(true);
        s.reject();
    });
    p.Open();
    // Every edit above was applied only to the page, so after reject the chart keeps its range,
    // keeps following, keeps track 1's max of 5000 and keeps Rate on track index 1, visible.
    EXPECT_EQ(g.VerticalAxis()->GetRange().min, vertical.min);
    EXPECT_EQ(g.VerticalAxis()->GetRange().max, vertical.max);
    EXPECT_TRUE(g.Following());
    EXPECT_EQ(g.Track(0)->axis->max, 5000);
    EXPECT_EQ(p.Rate()->track, g.Track(1));
    EXPECT_TRUE(p.Rate()->visible);
    EXPECT_FALSE(g.OverlayShown());
    EXPECT_EQ(ReadFileBytes(p.home.File("Helmscope.config")), config);
}

TEST(ChartOptionsAxisPage, OkAppliesAndStoresEverySetting) {
    // Under a decimal comma, "7500,5" and "2,5" below are read as 7500.5 and 2.5.
    test_support::CommaDecimalLocale comma;
    Program p;
    Graph::CGraph& g = *p.View().Chart();
    OnNextSheet([](CChartSheet& s) {
        CAxisPage* a = s.AxisPage();
        EXPECT_TRUE(a->TimeButton()->isChecked());
        EXPECT_EQ(a->ScaleLabel()->text(), "Scale (min):");
        EXPECT_EQ(a->Tabs()->count(), 4);
        EXPECT_EQ(a->Tabs()->tabText(3), "Track 4");
        ASSERT_EQ(a->RowCount(), 2);
        EXPECT_EQ(a->RowName(1)->text(), "Rate");
        EXPECT_EQ(a->RowTrack(1)->currentText(), "2");
        a->AutoRange()->setChecked(false);
        // A maximum earlier in the day than the minimum is read as the next day. From 23:00 to
        // 01:00 that is a span of 2 hours, which is checked after OK.
        Type(a->Min(), QStringLiteral("23:00"));
        Type(a->Max(), QStringLiteral("01:00"));
        // Tab 1 is Track 2, so TrackMax below sets track index 1.
        a->Tabs()->setCurrentIndex(1);
        Type(a->TrackMax(), QStringLiteral("7500,5"));
        a->RowTrack(1)->setCurrentIndex(2);
        a->RowPlot(1)->setChecked(false);
        a->RowColor(1)->SetColor(QColor(0, 128, 0));
        // The box shows the colour, and colorChosen tells the page of it, as a pick made in the
        // box would.
        emit a->RowColor(1)->colorChosen(QColor(0, 128, 0));
        Type(a->RowOffset(1), QStringLiteral("2,5"));
        Type(a->RowWidth(1), QStringLiteral("3"));
        a->Known(0)->setCurrentIndex(a->Known(0)->findText(QStringLiteral("Rate")));
        a->DisplayUnits()->setChecked(true);
        COverlayPage* o = s.OverlayPage();
        // Seconds is disabled before the ASCII format is chosen. After that choice, the track
        // column boxes become enabled.
        EXPECT_FALSE(o->Seconds()->isEnabled());
        o->AsciiFormat()->setChecked(true);
        EXPECT_TRUE(o->TrackColumn(1)->isEnabled());
        o->TrackColumn(1)->setCurrentIndex(2);
        Type(o->TimeLag(), QStringLiteral("90"));
        o->Display()->setChecked(true);
        // The sheet closing shows that every value passed the page's checks.
        s.accept();
        EXPECT_FALSE(s.isVisible());
    });
    p.Open();

    // The vertical axis: 23:00 to 01:00 of the next day, no longer following.
    const Graph::Range v = g.VerticalAxis()->GetRange();
    // 01:00 of the next day minus 23:00 is 7200 seconds.
    EXPECT_EQ(v.max - v.min, 2 * 3600);
    EXPECT_EQ(view::MinutesOfDay(static_cast<std::int64_t>(v.min)), 23 * 60);
    EXPECT_FALSE(g.Following());
    // The home maximum changes with the maximum, so returning the track to its home range keeps
    // 7500.5.
    EXPECT_EQ(g.Track(1)->axis->max, 7500.5);
    EXPECT_EQ(g.Track(1)->axis->homeMax, 7500.5);
    // Rate moved with its overlay curve, hidden, green, offset and wider.
    Graph::CSeries* rate = p.Rate();
    EXPECT_EQ(rate->track, g.Track(2));
    EXPECT_EQ(p.RateOverlay()->track, g.Track(2));
    EXPECT_FALSE(rate->visible);
    EXPECT_FALSE(p.RateOverlay()->visible);
    EXPECT_EQ(rate->color, QColor(0, 128, 0));
    EXPECT_EQ(rate->valueOffset, 2.5);
    EXPECT_EQ(rate->width, 3);
    // The row offset also reaches Rate's digital read-out, not only the curve.
    EXPECT_EQ(p.View().Displays()->Display(1)->ZeroOffset(), 2.5);
    EXPECT_TRUE(g.ShowUnitsInNames());
    EXPECT_EQ(p.app.Document()->KnownVariables().pressure, "Rate");
    // The overlay: shown, its lag on the reference data.
    EXPECT_TRUE(g.OverlayShown());
    EXPECT_EQ(p.app.Core().Overlay().timeLag, 90);

    // The stored numbers use a dot and fixed forms whatever the locale: max="7500.5" and
    // offset="2.50" with two decimals. Track column index 2 is stored as track2="2" and the ASCII
    // format as format="1".
    const std::string config = ReadFileBytes(p.home.File("Helmscope.config"));
    for (const char* stored :
         {"<yAxis min=\"23:00\" max=\"01:00\" autoRange=\"0\" timeBased=\"1\"", "max=\"7500.5\"",
          "<variable id=\"Rate\" trackNumber=\"3\" visible=\"0\"", "color=\"#008000\"", "thickness=\"3\"",
          "offset=\"2.50\"", "<pressureVar name=\"Rate\"", "timeLag=\"90\"", "enabled=\"1\"", "format=\"1\"",
          "track2=\"2\"", "unitsShown=\"1\""})
        EXPECT_NE(config.find(stored), std::string::npos) << stored << "\n" << config;

    // Opened again, the page shows what is in effect.
    OnNextSheet([](CChartSheet& s) {
        CAxisPage* a = s.AxisPage();
        EXPECT_FALSE(a->AutoRange()->isChecked());
        EXPECT_EQ(a->Min()->text(), "23:00");
        EXPECT_EQ(a->Max()->text(), "01:00");
        // The existing comment's numbers hold: 120 minutes with a scale of 6.
        EXPECT_EQ(a->Scale()->text(), "6");  // 120 minutes over the axis' divisions
        a->Tabs()->setCurrentIndex(1);
        // The track value is shown back in the locale's form, with a comma.
        EXPECT_EQ(a->TrackMax()->text(), "7500,5");
        EXPECT_EQ(a->RowTrack(1)->currentText(), "3");
        EXPECT_FALSE(a->RowPlot(1)->isChecked());
        // The header box is clear because one row, Rate, is not plotted.
        EXPECT_FALSE(a->PlotAll()->isChecked());
        s.reject();
    });
    p.Open();
}

TEST(ChartOptionsAxisPage, RefusalsKeepTheSheetOpen) {
    Program p;
    Graph::CGraph& g = *p.View().Chart();
    // The tick counts are read before the sheet opens. They are used to check the refusal on too
    // fine a depth scale and to compute the expected track scale.
    const int ticks = g.VerticalAxis()->TickCount();
    const int trackTicks = g.Track(0)->axis->TickCount();
    OnNextSheet([&](CChartSheet& s) {
        CAxisPage* a = s.AxisPage();
        // The vertical scale below one (Scale is the field of the automatic range).
        ASSERT_TRUE(a->AutoRange()->isChecked());
        // A scale below one is reported in the page's error label rather than in a message box,
        // and the label clears when a valid scale is typed.
        Type(a->Scale(), QStringLiteral("0"));
        EXPECT_EQ(a->ErrorText()->text(), "Scale cannot be < 1");
        Type(a->Scale(), QStringLiteral("2"));
        EXPECT_EQ(a->ErrorText()->text(), "");
        a->AutoRange()->setChecked(false);
        EXPECT_FALSE(a->Scale()->isEnabled());
        EXPECT_TRUE(a->Max()->isEnabled());
        // A track value with an exponent is refused and the previous value put back.
        Type(a->TrackMin(), QStringLiteral("1.5e3"));
        EXPECT_TRUE(Shows(view::kBadNumberMessage));
        gui_test::CloseMessageBoxes();
        // The refused text is replaced by the track's previous minimum, -1000.
        EXPECT_EQ(a->TrackMin()->text(), "-1000");
        Type(a->TrackMin(), QStringLiteral("-250.5"));
        // The track scale follows the typed minimum as (max - min) / (ticks - 1), or divided by 1
        // when there is at most one tick. For example, with 11 ticks it is 5250.5 / 10 = 525.05,
        // printed with up to 15 significant digits.
        EXPECT_EQ(a->TrackScale()->text(),
                  QString::number((5000 + 250.5) / (trackTicks > 1 ? trackTicks - 1 : 1), 'g', 15));
        // Depth 0 to 10 over the axis' divisions is too fine when there are more than ten.
        a->DepthButton()->setChecked(true);
        EXPECT_EQ(a->ScaleLabel()->text(), "Scale :");
        Type(a->Min(), QStringLiteral("0"));
        Type(a->Max(), QStringLiteral("10"));
        ASSERT_TRUE(s.isVisible());
        s.accept();
        // More than eleven ticks means more than ten divisions, which a depth range of 10 cannot
        // fill. That is the case in which the refusal is expected.
        EXPECT_GT(ticks, 11) << "the default axis has more divisions than ten";
        if (ticks > 11) {
            EXPECT_TRUE(Shows(QString::fromLatin1(view::kVerticalScaleRefusal)));
            EXPECT_TRUE(s.isVisible());
        }
        gui_test::CloseMessageBoxes();
        // A wide depth range clears that refusal, so the next accept reaches the track check.
        Type(a->Max(), QStringLiteral("100000"));
        // A track whose minimum passed its maximum.
        Type(a->TrackMin(), QStringLiteral("6000"));
        s.accept();
        EXPECT_TRUE(
            Shows(QStringLiteral("Track 1 contains max value < min value.\r\nPlease enter correct values.")));
        EXPECT_TRUE(s.isVisible());
        gui_test::CloseMessageBoxes();
        // Rejecting after the refusals leaves the chart in time mode with track 1's minimum still
        // -1000.
        s.reject();
    });
    p.Open();
    EXPECT_TRUE(g.TimeMode());
    EXPECT_EQ(g.Track(0)->axis->min, -1000);
}

TEST(EditEnter, CommitsChangedTextOnEnterOrFocusLossAndKeepsTheFocusWhenRefused) {
    App();
    QWidget window;
    // The edit starts with "5" and is owned by the window, which deletes it.
    auto* edit = new CEditEnter(QStringLiteral("5"), &window);
    auto* other = new QLineEdit(&window);
    edit->move(0, 0);
    other->move(0, 40);
    std::vector<QString> committed;
    bool refuse = false;
    edit->onCommit = [&](const QString& text) {
        committed.push_back(text);
        // Returning false refuses the commit, which is how the test makes the edit take the focus
        // back.
        return !refuse;
    };
    window.show();
    // The window must be active for the focus changes below to produce real focus loss on the
    // edit.
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }, 10));

    // Moving the cursor changes nothing, so Enter commits nothing.
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(committed.empty());
    // An emptied text is committed as "0".
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(committed, std::vector<QString>{QStringLiteral("0")});
    EXPECT_EQ(edit->text(), "0");
    // Leaving the edit commits; a refusal brings the focus back.
    QTest::keyClicks(edit, QStringLiteral("7"));
    refuse = true;
    // Moving the focus away commits, and the refusal then returns the focus to the edit.
    other->setFocus();
    ASSERT_TRUE(WaitFor([&] { return committed.size() == 2 && edit->hasFocus(); }, 10));
    EXPECT_EQ(committed.back(), "07");
    refuse = false;
    // With refusals off, the next focus loss commits "071" and lets the focus go.
    QTest::keyClicks(edit, QStringLiteral("1"));
    other->setFocus();
    ASSERT_TRUE(WaitFor([&] { return committed.size() == 3; }, 10));
    QTest::qWait(100);  // a while in which a refusal would have taken the focus back
    EXPECT_TRUE(other->hasFocus());
}

// The Overlay File page names the file as this system does: the configuration's base-folder
// placeholder expanded, no Windows separators. Left as shown, the stored name keeps its placeholder;
// a typed name is stored as typed.
TEST(ChartOptionsOverlayPage, ShowsTheExpandedFileAndKeepsTheStoredNameUnlessChanged) {
    App();
    const struct {
        const char* typed;  // nullptr: left as shown
        const char* stored;
    } cases[] = {{nullptr, "fileName=\"%MY_DOCS%\\overlayFile.txt\""},
                 {"/tmp/elsewhere/reference.csv", "fileName=\"/tmp/elsewhere/reference.csv\""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "as shown");
        // Each case gets its own home and program, so the first case's stored name cannot affect
        // the second.
        test_support::AppHome home(std::string(test_support::AppHome::kLoopbackLogger) +
                                   "<overlay fileName=\"%MY_DOCS%\\overlayFile.txt\" timeLag=\"00:00\" "
                                   "enabled=\"0\" format=\"0\"/>\r\n");
        CTidemarkApp app(home.roots);
        ASSERT_TRUE(app.InitInstance({}));
        QString shown;
        const char* typed = c.typed;
        // shown is captured by reference so the test can read it after the sheet closes; typed is
        // captured by value.
        OnNextSheet([&shown, typed](CChartSheet& s) {
            shown = s.OverlayPage()->FileName()->text();
            if (typed) s.OverlayPage()->FileName()->setText(QString::fromLatin1(typed));
            s.accept();
        });
        app.Frame()->Action(cmd::kChartOptions)->trigger();
        // The placeholder is expanded to the home folder, so the shown name is the full path of
        // overlayFile.txt there.
        EXPECT_EQ(shown.toStdString(), home.File("overlayFile.txt"));
        EXPECT_FALSE(shown.contains('%') || shown.contains('\\')) << shown.toStdString();
        const std::string config = ReadFileBytes(home.File("Helmscope.config"));
        EXPECT_NE(config.find(c.stored), std::string::npos) << config;
        gui_test::CloseMessageBoxes();
        // Each program is shut down before the next case builds its own.
        app.ExitInstance();
    }
}
