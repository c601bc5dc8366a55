// The marker shapes pixel by pixel, the spacing rule of the simple kinds, and markers drawn by the
// chart's own renderer.
#include <QPainter>

#include "ChartFixture.h"
#include "chart/gui/MarkerShapes.h"
#include "chart/gui/Series.h"

using namespace chart_test;
using namespace Graph;

namespace {

const QColor kWhite(255, 255, 255);
const QColor kInner = CValveMarker::kInnerColor;

struct Canvas {
    QImage image{200, 200, QImage::Format_RGB32};
    Canvas() { image.fill(kWhite); }
    // Plots a marker at 96 pixels per inch, with no brush of the painter's own.
    void Plot(CMarker& m, int x, int y) {
        QPainter p(&image);
        p.setBrush(Qt::NoBrush);
        m.Plot(p, x, y);
    }
    QColor At(int x, int y) const { return image.pixelColor(x, y); }
};

std::unique_ptr<CSeries> SeriesOf(const QColor& c) {
    auto s = std::make_unique<CSeries>(nullptr);
    s->SetColor(c);
    return s;
}

TEST(Marker, EachKindDrawsItsShapeAroundThePoint) {
    struct Pixel {
        int dx, dy;
        QColor colour;
    };
    struct Case {
        int kind;
        std::vector<Pixel> pixels;
    } cases[] = {
        // Simple kinds: half size 0.05 in = 4.8 px at 96 dpi.
        {kMarkerRectangle, {{0, 0, kRed}, {-5, -5, kRed}, {3, 3, kRed}, {4, 0, kWhite}, {0, 5, kWhite}}},
        {kMarkerCross, {{0, 0, kRed}, {-3, -3, kRed}, {-3, 2, kRed}, {0, -3, kWhite}, {3, 0, kWhite}}},
        {kMarkerCircle, {{0, 0, kRed}, {0, -5, kRed}, {-5, -5, kWhite}, {4, 4, kWhite}}},
        {kMarkerDiamond, {{-5, 0, kRed}, {0, 4, kRed}, {4, 0, kRed}, {0, -5, kRed}, {0, 0, kWhite}}},
        {kMarkerStar, {{0, -5, kRed}, {0, 4, kRed}, {0, 0, kWhite}, {-4, -4, kWhite}}},
        // Component kinds: half size 0.0375 in = 3.6 px.
        {kMarkerNipple, {{0, 0, kRed}, {0, 8, kRed}, {0, -8, kRed}, {3, 0, kWhite}, {-3, 3, kWhite}}},
        {kMarkerCollar, {{0, 0, kRed}, {-3, 0, kRed}, {3, 0, kRed}, {0, -3, kWhite}, {0, 3, kWhite}}},
        // Filled in the colour, crossed by the inner colour's line; the inner dot is too small on
        // a screen.
        {kMarkerValve, {{-2, -2, kRed}, {2, 2, kRed}, {3, -4, kInner}, {-4, 3, kInner}, {0, -5, kWhite}}},
        {kMarkerOther, {{-3, 0, kRed}, {0, -3, kRed}, {0, 0, kWhite}, {5, 0, kWhite}}},
        {kMarkerSlidingSideDoor,
         {{2, 0, kRed}, {0, -3, kRed}, {0, 2, kRed}, {-2, 0, kWhite}, {2, -2, kWhite}}},
        // Not centred: the top and bottom lines of the box right of and below the point.
        {kMarkerVenturi, {{1, 0, kRed}, {1, 3, kRed}, {1, 1, kWhite}, {-2, 0, kWhite}, {3, 0, kWhite}}},
    };
    App();
    for (const Case& c : cases) {
        auto s = SeriesOf(kRed);
        auto m = CreateMarker(c.kind, s.get());
        ASSERT_TRUE(m) << c.kind;
        EXPECT_EQ(m->Kind(), c.kind);
        m->Refresh(96, 96);
        Canvas canvas;
        canvas.Plot(*m, 100, 100);
        for (const Pixel& p : c.pixels)
            EXPECT_EQ(canvas.At(100 + p.dx, 100 + p.dy), p.colour)
                << "kind " << c.kind << " at (" << p.dx << ", " << p.dy << ")";
    }
    auto s = SeriesOf(kRed);
    for (int kind : {-1, 11, 100}) EXPECT_FALSE(CreateMarker(kind, s.get())) << kind;
}

TEST(Marker, SizesFollowTheDeviceResolution) {
    App();
    auto s = SeriesOf(kRed);
    CVenturiMarker venturi(s.get());
    venturi.Refresh(600, 600, true);
    EXPECT_DOUBLE_EQ(venturi.SizeX(), 22.5);
    // At printer resolution the venturi has its circles: one pixel of the lower circle's frame lies
    // below the strip on the centre line.
    QImage page(200, 200, QImage::Format_RGB32);
    page.fill(kWhite);
    {
        QPainter p(&page);
        venturi.Plot(p, 50, 50);
    }
    EXPECT_TRUE(ColourNear(page, 50 + 11, 50 + 14, kRed)) << "the lower circle's top";
    EXPECT_FALSE(ColourNear(page, 50 + 11, 50 + 18, kRed)) << "inside the lower circle";
    CCrossMarker cross(s.get());
    cross.Refresh(96, 96);
    EXPECT_EQ(cross.SpacingX(), 68);
    EXPECT_EQ(cross.SpacingY(), 83);
}

TEST(Marker, SimpleKindsKeepTheirMarkersApartComponentKindsDoNot) {
    App();
    auto red = SeriesOf(kRed);
    auto blue = SeriesOf(kBlue);
    CRectangleMarker a(red.get());
    CRectangleMarker b(blue.get());
    CCollarMarker collar(red.get());
    for (CMarker* m : std::initializer_list<CMarker*>{&a, &b, &collar}) m->Refresh(96, 96);
    Canvas canvas;
    struct Step {
        CMarker* marker;
        int x, y;
        bool drawn;
    } steps[] = {
        {&a, 60, 60, true},      {&a, 127, 60, false},     // 67 px sideways: inside the 68-px exclusion
        {&a, 128, 60, true},                               // 68 px: outside
        {&a, 60, 142, false},                              // 82 px down
        {&a, 60, 143, true},                               // 83 px down
        {&b, 61, 61, true},                                // another series keeps its own exclusions
        {&collar, 20, 20, true}, {&collar, 20, 24, true},  // component kinds are drawn at every point
    };
    for (const Step& st : steps) {
        const QColor expected = st.marker->Series()->color;
        const QColor before = canvas.At(st.x, st.y);
        canvas.Plot(*st.marker, st.x, st.y);
        EXPECT_EQ(canvas.At(st.x, st.y) == expected && before != expected, st.drawn) << st.x << "," << st.y;
    }
    EXPECT_EQ(a.DrawnCount(), 3u);
    EXPECT_EQ(collar.DrawnCount(), 0u);
    // A layout refreshes the marker: the exclusions start again.
    a.Refresh(96, 96);
    EXPECT_EQ(a.DrawnCount(), 0u);
}

TEST(Marker, ColourFollowsTheSeriesAndCopiesKeepTheKind) {
    App();
    auto s = SeriesOf(kRed);
    s->SetMarker(kMarkerCross);
    ASSERT_TRUE(s->Marker());
    s->SetColor(kBlue);
    s->Marker()->Refresh(96, 96);
    Canvas canvas;
    canvas.Plot(*s->Marker(), 100, 100);
    EXPECT_EQ(canvas.At(100, 100), kBlue);
    const auto copy = s->Clone(nullptr);
    ASSERT_TRUE(copy->Marker());
    EXPECT_EQ(copy->Marker()->Kind(), kMarkerCross);
    EXPECT_EQ(copy->Marker()->Series(), copy.get());
    EXPECT_TRUE(copy->Marker()->NeedsRefresh());
    s->SetMarker(-1);
    EXPECT_FALSE(s->Marker());
}

TEST(Marker, ChartRendererDrawsCurveMarkersAtTheSpacing) {
    Chart c(2, QSize(800, 700), {{"V0", kRed}});
    c.graph->SeriesAt(0)->SetMarker(kMarkerRectangle);
    c.graph->SeriesAt(0)->width = 1;
    for (int i = 0; i <= 60; ++i) c.graph->AppendRecord(Record(kT0 + i * 10, {50}));
    const QImage img = c.Render();
    // The vertical line at 50 is one pixel wide; a marker's fill reaches 3 pixels beside it.
    const int x = c.X(0, 50) + 3;
    std::vector<int> rows;
    for (int y = c.Y(static_cast<double>(kT0)); y <= c.Y(static_cast<double>(kT0 + 600)); ++y)
        if (img.pixelColor(x, y) == kRed) rows.push_back(y);
    ASSERT_FALSE(rows.empty());
    // Markers are 9 rows high and at least 83 rows apart, starting at the first record.
    int markers = 1;
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i] - rows[i - 1] > 1) {
            EXPECT_GE(rows[i] - rows[i - 1] + 8, 83);
            ++markers;
        }
    EXPECT_LE(rows.front() - c.Y(static_cast<double>(kT0)), 5) << "a marker at the first record";
    const int height = c.Y(static_cast<double>(kT0 + 600)) - c.Y(static_cast<double>(kT0));
    EXPECT_GE(markers, height / 100);
    EXPECT_LE(markers, height / 83 + 1);
}

TEST(Marker, NonConnectedSeriesDrawItsMarkerOnTheZeroLine) {
    Chart c(2);
    auto wb = std::make_unique<CNonConnectedSeries>(c.graph.get(), c.vertical);
    CNonConnectedSeries* s = wb.get();
    s->SetColor(kBlue);
    s->SetMarker(kMarkerOther);
    c.Track(1).variableNames.push_back("Wellbore");
    ASSERT_TRUE(c.graph->AddNonConnectedSeries(std::move(wb)));
    s->Append(static_cast<double>(kT0 + 300), 0);
    const QImage img = c.Render();
    const int x = c.X(1, 0);
    const int y = c.Y(static_cast<double>(kT0 + 300));
    // The square's right side (the left one may fall outside the track's data rectangle).
    EXPECT_TRUE(ColourNear(img, x + 3, y, kBlue));
    EXPECT_FALSE(ColourNear(img, x + 8, y, kBlue, 0));
}

}  // namespace
