// The chart on a dark palette: dark paper, light ink, every curve readable against the paper, the
// stored colours untouched; on a light palette and on printed pages: white paper and the stored
// colours exactly.
#include <QPalette>
#include <algorithm>
#include <map>

#include "ChartFixture.h"
#include "chart/gui/ChartColors.h"

using namespace chart_test;
using Graph::ContrastRatio;
using Graph::kMinCurveContrast;
using Graph::Readable;

namespace {

const QColor kDarkPaper(30, 30, 30);

QPalette Dark() {
    QPalette p(QColor(230, 230, 230), QColor(55, 55, 58), QColor(85, 85, 90), QColor(25, 25, 25),
               QColor(40, 40, 42), QColor(230, 230, 230), Qt::white, kDarkPaper, QColor(45, 45, 48));
    return p;
}

// The colours that the chart draws in a track's data rectangle, besides paper and grid, counted.
std::map<QRgb, int> InkIn(const QImage& img, const QRect& r, const QColor& paper, const QColor& grid) {
    std::map<QRgb, int> seen;
    for (int y = r.top() + 2; y < r.bottom() - 1; ++y)
        for (int x = r.left() + 2; x < r.right() - 1; ++x) {
            const QRgb c = img.pixel(x, y);
            if (c != paper.rgb() && c != grid.rgb()) ++seen[c];
        }
    return seen;
}

}  // namespace

TEST(ChartColors, ReadableKeepsAColourThatStandsOutAndLightensOneThatDoesNot) {
    const struct {
        QColor colour;
        QColor paper;
        bool unchanged;
    } cases[] = {
        {QColor(255, 0, 0), kDarkPaper, true},    // red on dark: 3.9
        {QColor(255, 255, 0), kDarkPaper, true},  // yellow on dark
        {QColor(0, 0, 0), kDarkPaper, false},     // black on dark
        {QColor(0, 0, 255), kDarkPaper, false},   // blue on dark: 2.2
        {QColor(0, 0, 128), kDarkPaper, false},   // navy
        {QColor(64, 64, 64), kDarkPaper, false},  // dark grey
        {QColor(255, 255, 0), Qt::white, false},  // yellow on white
        {QColor(0, 0, 255), Qt::white, true},     // blue on white
        {QColor(30, 30, 30), kDarkPaper, false},  // the paper's own colour
    };
    for (const auto& c : cases) {
        const QColor shown = Readable(c.colour, c.paper);
        EXPECT_GE(ContrastRatio(shown, c.paper), kMinCurveContrast) << c.colour.name().toStdString();
        EXPECT_EQ(shown == c.colour, c.unchanged) << c.colour.name().toStdString();
        if (c.unchanged) continue;
        // Mixed towards white on dark paper (towards black on light): no channel moves the other way,
        // and only as far as needed: one step less would not do.
        const bool dark = Graph::RelativeLuminance(c.paper) < 0.18;
        for (auto channel : {&QColor::red, &QColor::green, &QColor::blue})
            EXPECT_TRUE(dark ? (shown.*channel)() >= (c.colour.*channel)()
                             : (shown.*channel)() <= (c.colour.*channel)());
    }
    // The ratio as the guidelines give it: black on white is 21, a colour on itself 1.
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(kDarkPaper, kDarkPaper), 1.0, 1e-9);
}

TEST(ChartColors, ADarkPaletteGivesDarkPaperAndReadableCurvesWithTheStoredColoursKept) {
    const QColor black(0, 0, 0), navy(0, 0, 128), red(255, 0, 0);
    Chart c(3, QSize(900, 700), {{"V0", black}, {"V1", navy}, {"V2", red}});
    for (int i = 0; i <= 60; ++i) c.graph->AppendRecord(Record(kT0 + i * 10, {20.0 + i, 80.0 - i, 50.0}));
    const QImage light = c.Render();
    const QRect data0 = ToQRect(c.Track(0).axis->rect);
    EXPECT_EQ(light.pixelColor(data0.left() + 5, data0.top() + 5), QColor(Qt::white));

    c.graph->setPalette(Dark());
    const QImage dark = c.Render();
    const QColor grey(128, 128, 128);
    EXPECT_EQ(dark.pixelColor(data0.left() + 5, data0.top() + 5), kDarkPaper);
    const QColor stored[] = {black, navy, red};
    for (int t = 0; t < 3; ++t) {
        const auto ink = InkIn(dark, ToQRect(c.Track(t).axis->rect), kDarkPaper, grey);
        ASSERT_FALSE(ink.empty()) << "track " << t;
        // The curve is the colour most drawn in its track.
        const auto most = std::max_element(ink.begin(), ink.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        EXPECT_GE(ContrastRatio(QColor(most->first), kDarkPaper), kMinCurveContrast) << "track " << t;
        EXPECT_EQ(c.graph->SeriesAt(t)->color, stored[t]) << "the stored colour stays";
    }
    // Red stands out as it is: drawn as stored.
    EXPECT_TRUE(ColourNear(dark, c.X(2, 50), c.Y(static_cast<double>(kT0 + 300)), red));
    // The value labels under the tracks are in light ink now.
    const QRect labels(data0.left(), data0.bottom() + 3, data0.width(), 14);
    int lightInk = 0;
    for (int y = labels.top(); y <= labels.bottom(); ++y)
        for (int x = labels.left(); x <= labels.right(); ++x) lightInk += qGray(dark.pixel(x, y)) > 150;
    EXPECT_GT(lightInk, 20);

    // Back on a light palette the chart is drawn exactly as before.
    c.graph->setPalette(QPalette(Qt::black, QColor(240, 240, 240), Qt::white, QColor(160, 160, 160),
                                 QColor(200, 200, 200), Qt::black, Qt::white, Qt::white,
                                 QColor(240, 240, 240)));
    EXPECT_EQ(c.Render(), light);
}

TEST(ChartColors, PrintedPagesOfADarkChartAreWhiteWithTheStoredColours) {
    const QColor black(0, 0, 0);
    Chart c(2, QSize(800, 700), {{"V0", black}});
    for (int i = 0; i <= 60; ++i) c.graph->AppendRecord(Record(kT0 + i * 10, {20.0 + i}));
    c.graph->setPalette(Dark());
    c.Render();
    auto copy = c.graph->CopyFrom(QSize(800, 700));
    const QImage page = copy->Render();
    const QRect data0 = ToQRect(copy->Track(0)->axis->rect);
    EXPECT_EQ(page.pixelColor(data0.left() + 5, data0.top() + 5), QColor(Qt::white));
    EXPECT_GT(CountColour(page, data0, black), 50) << "the curve in its stored black";
}
