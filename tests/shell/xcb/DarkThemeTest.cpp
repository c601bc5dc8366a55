// View > Theme on the whole main window through a real X server: the menu is clicked with xdotool
// and the chart is read back from the screen. Dark: the chart's paper is dark and every curve keeps
// a contrast of at least 3:1 against it, whatever its stored colour (black, navy, dark grey, red).
// Light again: white paper and the stored colours exactly. The stored curve colours never change;
// the choice is kept for the next start.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <map>

#include "chart/gui/ChartColors.h"
#include "chart/gui/Graph.h"
#include "document/TidemarkDoc.h"
#include "jobdata/CsvFile.h"
#include "platform/ProfileStore.h"
#include "shell/TidemarkApp.h"
#include "support/AppHome.h"
#include "support/GuiTest.h"
#include "support/XcbInput.h"
#include "view/gui/TidemarkView.h"

namespace {

using gui_test::App;
using gui_test::WaitFor;
using namespace xcb_input;

// One curve a track, in colours that vanish on dark paper (black, navy, dark grey) and one that
// does not (red); grid lines in a grey of their own.
const QColor kStored[] = {QColor(0, 0, 0), QColor(0, 0, 128), QColor(64, 64, 64), QColor(255, 0, 0)};

std::string Configuration() {
    std::string tracks = "<tracks total=\"4\">\r\n";
    std::string plot = "<plotVariables>\r\n";
    for (int t = 0; t < 4; ++t) {
        const std::string n = std::to_string(t + 1);
        tracks += "<track number=\"" + n +
                  "\" title=\"\"><xAxis min=\"0\" max=\"100\" scale=\"25\" autoArrange=\"0\">"
                  "<majorTicks thickness=\"1\" color=\"#A0A0A0\" count=\"4\"/>"
                  "<minorTicks thickness=\"1\" color=\"#A0A0A0\" count=\"1\"/></xAxis></track>\r\n";
        plot += "<variable id=\"V" + n + "\" trackNumber=\"" + n + "\" visible=\"1\"><curve color=\"" +
                kStored[t].name(QColor::HexRgb).toUpper().toStdString() +
                "\" thickness=\"1\" marker=\"-1\" offset=\"0.00\" overlayColor=\"#000000\" "
                "overlayThickness=\"1\"/></variable>\r\n";
    }
    return tracks + "</tracks>\r\n" + plot + "</plotVariables>\r\n<yAxis min=\"00:00\" max=\"00:10\"/>\r\n" +
           "<stravikDevice ip=\"127.0.0.1\" port=\"5000\"/>\r\n";
}

// Ten minutes of four variables that wander over the tracks.
std::string TenMinutes() {
    JobHeader h;
    CTidemarkDoc::SetDefaultColumns(h);
    h.varCount = 4;
    for (int k = 0; k < 4; ++k) h.names[static_cast<std::size_t>(k)] = "V" + std::to_string(k + 1);
    std::string out = FormatCsvHeader(h, HelmscopeVersionText());
    for (int i = 0; i < 600; ++i) {
        char line[128];
        const int v = 10 + (i * 7) % 80;
        std::snprintf(line, sizeof line, "03/14/26,10:%02d:%02d,%d,%d,%d,%d\r\n", i / 60, i % 60, v,
                      90 - v / 2, v / 2 + 20, 50);
        out += line;
    }
    return out;
}

QRect DataRect(Graph::CGraph* chart, int track) {
    const Graph::Rect& r = chart->Track(track)->axis->rect;
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

// The chart as the X server shows it.
QImage ChartOnScreen(Graph::CGraph* chart) {
    const QPoint at = chart->mapToGlobal(QPoint(0, 0));
    return chart->screen()
        ->grabWindow(0, at.x(), at.y(), chart->width(), chart->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The colours inside a track's data rectangle with their pixel counts, the frame left out.
std::vector<std::pair<QRgb, int>> ColoursIn(const QImage& img, const QRect& r) {
    std::map<QRgb, int> seen;
    for (int y = r.top() + 2; y < r.bottom() - 1; ++y)
        for (int x = r.left() + 2; x < r.right() - 1; ++x) ++seen[img.pixel(x, y)];
    std::vector<std::pair<QRgb, int>> out(seen.begin(), seen.end());
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

// Clicks View, then Theme, then the entry named objectName, each through the X server.
void ChooseTheme(CMainFrame* frame, const QString& objectName) {
    QMenu* theme = frame->ThemeMenu();
    QAction* item = theme->findChild<QAction*>(objectName);
    if (!item)
        for (QAction* a : theme->actions())
            if (a->objectName() == objectName) item = a;
    ASSERT_NE(item, nullptr) << objectName.toStdString();
    QAction* view = nullptr;
    for (QAction* a : frame->menuBar()->actions())
        if (a->menu() && a->menu()->actions().contains(theme->menuAction())) view = a;
    ASSERT_NE(view, nullptr);
    ClickAt(frame->menuBar(), frame->menuBar()->actionGeometry(view).center());
    ASSERT_TRUE(WaitFor([&] { return view->menu()->isVisible(); }, 10));
    ClickAt(view->menu(), view->menu()->actionGeometry(theme->menuAction()).center());
    ASSERT_TRUE(WaitFor([&] { return theme->isVisible(); }, 10));
    ClickAt(theme, theme->actionGeometry(item).center());
    ASSERT_TRUE(WaitFor([&] { return item->isChecked() && !theme->isVisible(); }, 10));
}

}  // namespace

TEST(DarkThemeOnX11, TheChartTurnsDarkWithEveryCurveReadableAndLightAgainAsStored) {
    App();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    test_support::AppHome home(Configuration());
    const std::string data = home.File("job.csv");
    WriteFileBytes(data, TenMinutes());

    {
        CTidemarkApp app(home.roots);
        ASSERT_TRUE(app.InitInstance({}));
        CMainFrame* frame = app.Frame();
        frame->setGeometry(0, 0, 1280, 960);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        ASSERT_TRUE(app.Document()->PlayBack(data));
        Graph::CGraph* chart = app.View()->Chart();
        ASSERT_TRUE(WaitFor([&] { return chart->BunchA()->Count() == 600; }, 60));
        ASSERT_TRUE(WaitFor([&] { return !app.Document()->IsConnected(); }, 30));
        // The whole job on the chart whatever the view was following when the playback ended.
        ASSERT_TRUE(chart->FitToData());
        frame->activateWindow();
        Settle();

        const QImage light = ChartOnScreen(chart);
        ASSERT_NO_FATAL_FAILURE(ChooseTheme(frame, QStringLiteral("themeDark")));
        EXPECT_TRUE(app.Theme()->DarkShown());
        // Read back once the whole chart has been drawn on dark paper (a slow build takes longer).
        QImage dark;
        WaitFor(
            [&] {
                dark = ChartOnScreen(chart);
                for (int t = 0; t < 4; ++t) {
                    const auto colours = ColoursIn(dark, DataRect(chart, t));
                    if (colours.size() < 3 || Graph::RelativeLuminance(QColor(colours[0].first)) >= 0.05)
                        return false;
                }
                return true;
            },
            20);
        for (int t = 0; t < 4; ++t) {
            const QRect r = DataRect(chart, t);
            const auto colours = ColoursIn(dark, r);
            ASSERT_GE(colours.size(), 3u) << "track " << t;
            // The paper is the colour most seen; the curve the most seen after paper and grid.
            const QColor paper(colours[0].first);
            EXPECT_LT(Graph::RelativeLuminance(paper), 0.05)
                << "track " << t << " paper " << paper.name().toStdString();
            const QColor grid = QColor(0xA0, 0xA0, 0xA0);
            QColor curve;
            for (std::size_t i = 1; i < colours.size() && !curve.isValid(); ++i)
                if (QColor(colours[i].first) != grid) curve = QColor(colours[i].first);
            ASSERT_TRUE(curve.isValid());
            EXPECT_GE(Graph::ContrastRatio(curve, paper), Graph::kMinCurveContrast)
                << "track " << t << ": " << curve.name().toStdString() << " on "
                << paper.name().toStdString();
            EXPECT_EQ(chart->SeriesAt(t)->color, kStored[t]) << "the stored colour stays";
        }
        // The value labels under the first track are drawn in light ink.
        const QRect d0 = DataRect(chart, 0);
        int lightInk = 0;
        for (int y = d0.bottom() + 3; y < d0.bottom() + 17; ++y)
            for (int x = d0.left(); x < d0.right(); ++x) lightInk += qGray(dark.pixel(x, y)) > 150;
        EXPECT_GT(lightInk, 20);

        ASSERT_NO_FATAL_FAILURE(ChooseTheme(frame, QStringLiteral("themeLight")));
        EXPECT_FALSE(app.Theme()->DarkShown());
        QImage again;
        WaitFor(
            [&] {
                again = ChartOnScreen(chart);
                return again == light;
            },
            20);
        for (int t = 0; t < 4; ++t) {
            const QRect r = DataRect(chart, t);
            const auto colours = ColoursIn(again, r);
            EXPECT_EQ(QColor(colours[0].first), QColor(Qt::white)) << "track " << t;
            bool stored = false;
            for (const auto& [rgb, n] : colours) stored = stored || (rgb == kStored[t].rgb() && n > 100);
            EXPECT_TRUE(stored) << "track " << t << " draws its curve in " << kStored[t].name().toStdString();
        }
        EXPECT_EQ(again, light) << "light again looks as before";

        ASSERT_NO_FATAL_FAILURE(ChooseTheme(frame, QStringLiteral("themeDark")));
        frame->close();
        ASSERT_TRUE(WaitFor([&] { return !frame->isVisible(); }, 30));
        app.ExitInstance();
    }
    // The program writes its configuration back on exit (laid out, with its default variables);
    // the curve colours stored in it are the ones it was given.
    const std::string configAfter = ReadFileBytes(home.File("Helmscope.config"));
    for (int t = 0; t < 4; ++t) {
        const std::string id = "<variable id=\"V" + std::to_string(t + 1) + "\"";
        const std::size_t at = configAfter.find(id);
        ASSERT_NE(at, std::string::npos) << id;
        const std::string element = configAfter.substr(at, configAfter.find("</variable>", at) - at);
        EXPECT_NE(
            element.find("<curve color=\"" + kStored[t].name(QColor::HexRgb).toUpper().toStdString() + "\""),
            std::string::npos)
            << element;
    }
    // The next start comes up dark.
    CTidemarkApp next(home.roots);
    ASSERT_TRUE(next.InitInstance({}));
    EXPECT_EQ(next.Theme()->Choice(), ThemeChoice::kDark);
    EXPECT_TRUE(next.Theme()->DarkShown());
    EXPECT_TRUE(next.Frame()->ThemeMenu()->actions().at(1)->isChecked());
    next.Theme()->SetChoice(ThemeChoice::kSystem);
}
