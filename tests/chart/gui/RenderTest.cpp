// What a user sees in a rendered chart: curves, grid, labels, widening, following, comments,
// layouts, the overlay's dashes, print copies and the drawing of long jobs.
#include <QDir>
#include <QFontMetrics>
#include <QPainter>
#include <QToolButton>
#include <algorithm>

#include "ChartFixture.h"
#include "chart/Labels.h"
#include "support/TempDir.h"

using namespace chart_test;
using Graph::CGraph;

namespace {

const QColor kGrey(128, 128, 128);

// Pixels of (anti-aliased) dark text.
int CountDark(const QImage& img, const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.rect().contains(x, y) && qGray(img.pixel(x, y)) < 100) ++n;
    return n;
}

TEST(ChartRender, CurvePixelsLieAtTheMappedPositionsInTheSeriesColour) {
    Chart c(2, QSize(800, 700), {{"V0", kRed}, {"V1", kBlue}});
    for (int i = 0; i <= 60; ++i) {
        const double v = 20 + i;  // 20 .. 80, a slanted line
        c.graph->AppendRecord(Record(kT0 + i * 10, {v, 100 - v}));
    }
    const QImage img = c.Render();
    for (int i = 1; i <= 59; ++i) {
        const double v = 20 + i;
        const int y = c.Y(static_cast<double>(kT0 + i * 10));
        EXPECT_TRUE(ColourNear(img, c.X(0, v), y, kRed)) << "record " << i;
        EXPECT_TRUE(ColourNear(img, c.X(1, 100 - v), y, kBlue)) << "record " << i;
    }
    // Nothing of the curves outside the data rectangles.
    const QRect data0 = ToQRect(c.Track(0).axis->rect);
    const QRect data1 = ToQRect(c.Track(1).axis->rect);
    EXPECT_EQ(CountColour(img, img.rect(), kRed), CountColour(img, data0, kRed));
    EXPECT_EQ(CountColour(img, img.rect(), kBlue), CountColour(img, data1, kBlue));
}

TEST(ChartRender, GridLinesLieWhereTheTicksAre) {
    Chart c(2);
    const QImage img = c.Render();
    const Graph::Rect d = c.Track(1).axis->rect;
    // Horizontal time grid: the whole row is grey at every tick of the vertical axis; major ticks
    // are three pixels thick.
    for (const Graph::Tick& t : c.vertical->ruler->Ticks()) {
        if (t.pixel <= d.top || t.pixel >= d.bottom - 1) continue;
        int grey = 0;
        for (int x = d.left + 1; x < d.right - 1; ++x) grey += img.pixelColor(x, t.pixel) == kGrey;
        EXPECT_GT(grey, (d.Width() - 2) * 9 / 10) << "tick at " << t.pixel;
        if (t.major) {
            EXPECT_EQ(img.pixelColor(d.left + 5, t.pixel + 1), kGrey);
        }
    }
    // Vertical value grid at the value axis' ticks; a white column between two of them.
    const auto ticks = c.Track(1).axis->ruler->Ticks();
    ASSERT_EQ(ticks.size(), 11u);
    const int midRow = (d.top + d.bottom) / 2 + 3;
    for (const Graph::Tick& t : ticks)
        if (t.pixel > d.left && t.pixel < d.right - 1) {
            EXPECT_NE(img.pixelColor(t.pixel, midRow), Qt::white) << "value tick " << t.value;
        }
    const int between = (ticks[3].pixel + ticks[4].pixel) / 2;
    int white = 0;
    for (int y = d.top + 1; y < d.bottom - 1; ++y) white += img.pixelColor(between, y) == Qt::white;
    EXPECT_GT(white, d.Height() / 2);
}

TEST(ChartRender, VerticalLabelsDoNotOverlapAndSkipDenseTicks) {
    Chart c(2, QSize(800, 300));
    c.vertical->ruler->minorCount = 9;  // 41 ticks over a short axis
    c.graph->SetVerticalRange(static_cast<double>(kT0), static_cast<double>(kT0 + 3600));
    c.graph->EnsureLayout();
    const QImage img = c.Render();
    const int h = c.graph->TextExtent(Graph::FontRole::Label, "5000").height;
    const auto labels = Graph::VerticalAxisLabels(*c.vertical, true, h);
    ASSERT_GT(labels.size(), 2u);
    EXPECT_LT(labels.size(), c.vertical->ruler->Ticks().size());
    for (std::size_t i = 1; i < labels.size(); ++i) EXPECT_GE(labels[i].box.top, labels[i - 1].box.bottom);
    // Grey text only inside the label boxes.
    const Graph::Rect v = c.vertical->rect;
    for (int y = v.top; y < v.bottom; ++y) {
        bool ink = false;
        for (int x = v.left; x < v.right; ++x) ink = ink || img.pixelColor(x, y) != Qt::white;
        if (!ink) continue;
        const bool inBox = std::any_of(labels.begin(), labels.end(), [&](const Graph::LabelBox& l) {
            return y >= l.box.top && y < l.box.bottom;
        });
        EXPECT_TRUE(inBox) << "ink at row " << y;
    }
}

TEST(ChartRender, ValueLabelsNeverRunTogether) {
    // The zero label slides along the track as the range's end grows; wherever it comes close to
    // the first or the last label (the "-1000.00.0" a user saw), one of them gives way.
    Chart c(4, QSize(840, 600));
    Graph::CTrack& t = c.Track(0);
    const int space = QFontMetrics(c.graph->Font(Graph::FontRole::Label)).horizontalAdvance(QLatin1Char(' '));
    c.Render();  // lays the track out: its axis spans the data rectangle
    int crowdedBefore = 0;
    for (const double min : {-1000.0, -250.0, -20.0}) {
        for (double max = 10; max <= 6000; max += 10) {
            t.axis->SetRange(min, max);
            t.axis->homeMin = min;
            t.axis->homeMax = max;
            const auto labels = t.ValueLabelBoxes();
            ASSERT_FALSE(labels.empty());
            EXPECT_EQ(labels.front().text, Graph::FormatTickLabel(min, false));
            for (std::size_t i = 0; i < labels.size(); ++i)
                for (std::size_t j = i + 1; j < labels.size(); ++j) {
                    const Graph::Rect a = labels[i].box, b = labels[j].box;
                    EXPECT_TRUE(a.right + space <= b.left || b.right + space <= a.left)
                        << labels[i].text << " and " << labels[j].text << " in " << min << ".." << max;
                }
            // The ruler's own placement, for comparison: the cases that needed the spacing.
            const auto raw = Graph::ValueLabels(*t.axis, c.graph->Layout().data[0], *c.graph);
            if (raw.size() > labels.size()) ++crowdedBefore;
        }
    }
    EXPECT_GT(crowdedBefore, 0) << "the scan meets labels that would have touched";
}

TEST(ChartRender, ValueOutsideAnAutomaticAxisWidensItAndIsDrawn) {
    Chart c(2);
    c.Track(0).axis->autoRange = true;
    c.Render();
    c.graph->AppendRecord(Record(kT0 + 100, {50}));
    c.graph->AppendRecord(Record(kT0 + 110, {150}));
    c.graph->DrawNewRecords();  // on the GUI thread: widens, then a full repaint follows
    EXPECT_EQ(c.Track(0).axis->max, 170);
    EXPECT_EQ(c.Track(0).axis->homeMax, 170);
    EXPECT_EQ(c.Track(0).axis->min, 0);
    ASSERT_TRUE(WaitFor([&] { return c.graph->PendingRequest() == Graph::PaintRequest::Copy; }));
    const QImage img = c.graph->CachedImage();
    EXPECT_TRUE(ColourNear(img, c.X(0, 150), c.Y(static_cast<double>(kT0 + 110)), kRed));
    // A fixed axis keeps its range; the point lies beyond the data rectangle and is clipped.
    c.graph->AppendRecord(Record(kT0 + 120, {0, 500}));
    c.graph->DrawNewRecords();
    EXPECT_EQ(c.Track(1).axis->max, 100);
}

TEST(ChartRender, NewRecordsBeyondTheRangeScrollTheAxisWhileFollowing) {
    Chart c(2);
    c.Render();
    for (int i = 0; i <= 60; ++i) c.graph->AppendRecord(Record(kT0 + i * 10, {50}));
    c.graph->DrawNewRecords();
    EXPECT_EQ(c.vertical->min, kT0);
    c.graph->AppendRecord(Record(kT0 + 610, {60}));
    c.graph->DrawNewRecords();
    // Whole steps of 2 x range / 20 = 60 s until the record lies inside.
    EXPECT_EQ(c.vertical->min, kT0 + 60);
    EXPECT_EQ(c.vertical->max, kT0 + 660);
    ASSERT_TRUE(WaitFor([&] { return c.graph->PendingRequest() == Graph::PaintRequest::Copy; }));
    const QImage img = c.graph->CachedImage();
    EXPECT_TRUE(ColourNear(img, c.X(0, 60), c.Y(static_cast<double>(kT0 + 610)), kRed));

    // "A" turns following off: a later record is stored but the range stays.
    c.graph->Button(4)->click();
    EXPECT_FALSE(c.graph->Following());
    c.graph->AppendRecord(Record(kT0 + 2000, {60}));
    c.graph->DrawNewRecords();
    EXPECT_EQ(c.vertical->min, kT0 + 60);
    EXPECT_EQ(c.graph->BunchA()->Count(), 63u);
}

TEST(ChartRender, CommentsStackDownwardAndOnlyThoseInRangeAreDrawn) {
    Chart c(2);
    c.graph->AddComment(0, {kT0 - 100, 0, "before the range"});
    c.graph->AddComment(0, {kT0 + 300, 0, "first"});
    c.graph->AddComment(0, {kT0 + 300, 0, "second"});
    c.graph->AddComment(0, {kT0 + 301, 0, "third"});
    c.graph->AddComment(1, {kT0 + 100, 0, "other track"});
    const auto placed = c.Track(0).PlaceComments(c.graph->CommentsOf(0));
    ASSERT_EQ(placed.size(), 3u);
    for (std::size_t i = 1; i < placed.size(); ++i) EXPECT_GE(placed[i].box.top, placed[i - 1].box.bottom);
    EXPECT_LE(placed[0].box.top, c.Y(static_cast<double>(kT0 + 300)));
    const QImage img = c.Render();
    for (const auto& p : placed) EXPECT_GT(CountDark(img, ToQRect(p.box)), 5);
    // Nothing drawn for the comment before the range (its row would be above the data).
    EXPECT_EQ(c.graph->GetAllComments().front().text, "before the range");
    EXPECT_EQ(c.graph->GetAllComments().size(), 5u);

    // Hit test near a comment finds it; far away nothing.
    DataComment found;
    const int x = c.Track(0).axis->rect.left + 20;
    EXPECT_EQ(c.graph->FindCommentAt(x, c.Y(static_cast<double>(kT0 + 301)), &found), 1);
    EXPECT_EQ(found.text, "first");
    EXPECT_EQ(c.graph->FindCommentAt(x, c.Y(static_cast<double>(kT0 + 550)), &found), -1);
    c.graph->ReplaceComment(0, 0, {kT0 + 300, 0, "changed"});
    EXPECT_EQ(c.graph->CommentsOf(0)[0].text, "changed");
}

// The drawn label is the comment's own text: each label box holds exactly the pixels of its text
// drawn alone in the comment font (texts longer than a short-string buffer, so a label drawn from
// freed memory shows garbage or trips AddressSanitizer).
TEST(ChartRender, CommentLabelsShowTheirOwnText) {
    const std::vector<std::string> texts = {"Client connected on port: 9900 (127.0.0.1)",
                                            "Pressure switch 2 tripped at 5012.5 psi; pumps stopped"};
    Chart c(2);
    c.graph->AddComment(0, {kT0 + 120, 0, texts[0]});
    c.graph->AddComment(0, {kT0 + 400, 0, texts[1]});
    const QImage img = c.Render();
    const auto placed = c.Track(0).PlaceComments(c.graph->CommentsOf(0));
    ASSERT_EQ(placed.size(), texts.size());
    // The same chart without comments, with each text drawn alone into its label box.
    Chart bare(2);
    QImage expected = bare.Render().convertToFormat(img.format());
    {
        QPainter p(&expected);
        p.setFont(c.graph->Font(Graph::FontRole::Comment));
        p.setPen(Qt::black);
        for (std::size_t i = 0; i < placed.size(); ++i)
            p.drawText(ToQRect(placed[i].box), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       QString::fromStdString(texts[i]));
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
        EXPECT_EQ(placed[i].comment.text, texts[i]);
        // The leader ends on the box's left edge; compare from one pixel inside it.
        const QRect box = ToQRect(placed[i].box).adjusted(1, 0, 0, 0);
        EXPECT_EQ(img.copy(box), expected.copy(box)) << "comment " << i;
    }
}

TEST(ChartRender, TwoAndFourTrackLayouts) {
    struct Case {
        int tracks;
        int laidOut;
    };
    for (const Case k : {Case{2, 2}, Case{4, 4}, Case{0, 4}}) {
        Chart c(k.tracks, QSize(1000, 600));
        const Graph::ChartLayout& l = c.graph->Layout();
        ASSERT_EQ(l.tracks, k.laidOut);
        const int mid = k.laidOut / 2 - 1;
        EXPECT_EQ(l.verticalAxis.left, l.data[static_cast<std::size_t>(mid)].right + 2);
        EXPECT_EQ(l.verticalAxis.right, l.data[static_cast<std::size_t>(mid + 1)].left - 2);
        for (int i = 1; i < k.laidOut; ++i)
            EXPECT_GT(l.column[static_cast<std::size_t>(i)].left,
                      l.column[static_cast<std::size_t>(i - 1)].right);
        const QImage img = c.Render();
        // Every laid-out track of a real track shows its frame.
        for (int i = 0; i < k.tracks; ++i) {
            const Graph::Rect d = l.data[static_cast<std::size_t>(i)];
            EXPECT_EQ(img.pixelColor(d.left, (d.top + d.bottom) / 2), kGrey) << "track " << i;
        }
    }
}

TEST(ChartRender, OverlaySeriesIsDrawnDashed) {
    Chart c(2);
    auto overlay = std::make_unique<Graph::COverlaySeries>(c.graph.get());
    overlay->name = "V1";
    overlay->SetColor(kBlue);
    ASSERT_TRUE(c.graph->AddOverlaySeries(std::move(overlay)));
    c.graph->SetOverlayShown(true);
    for (int i = 0; i <= 60; ++i) c.graph->BunchB()->AppendRecord(Record(kT0 + i * 10, {37}));
    const QImage img = c.Render();
    const int x = c.X(1, 37);
    // Down the constant line: dashes of about 10, gaps of about 4.
    ExpectDashedColumn(img, x, c.Y(static_cast<double>(kT0)) + 1, c.Y(static_cast<double>(kT0 + 600)) - 1,
                       kBlue);
}

TEST(ChartRender, LongJobIsDrawnAsRowEnvelopesWithoutSkippingARecord) {
    Chart c(2, QSize(800, 500));
    // 20000 records over 600 s: about 40 records on each pixel row, with spikes.
    const int n = 20000;
    c.graph->SetVerticalRange(static_cast<double>(kT0), static_cast<double>(kT0 + 600));
    std::vector<double> values(n);
    for (int i = 0; i < n; ++i) {
        values[static_cast<std::size_t>(i)] = 50 + 20 * std::sin(i * 0.01) + ((i % 997) == 0 ? 25 : 0);
        Data d = Record(kT0, {values[static_cast<std::size_t>(i)]});
        d.time = kT0 + static_cast<std::int64_t>(i) * 600 / n;
        c.graph->AppendRecord(d);
    }
    const QImage img = c.Render();
    // Every record's pixel is red: the spikes included.
    for (int i = 0; i < n; i += 7) {
        const double t = static_cast<double>(kT0 + static_cast<std::int64_t>(i) * 600 / n);
        if (!ColourNear(img, c.X(0, values[static_cast<std::size_t>(i)]), c.Y(t), kRed)) {
            std::string reds;
            for (int dy = -1; dy <= 1; ++dy) {
                reds += "\nrow " + std::to_string(c.Y(t) + dy) + ":";
                for (int x = 0; x < img.width(); ++x)
                    if (img.pixelColor(x, c.Y(t) + dy) == kRed) reds += " " + std::to_string(x);
            }
            FAIL() << i << " x " << c.X(0, values[static_cast<std::size_t>(i)]) << " y " << c.Y(t) << reds;
        }
    }
    for (int i = 0; i < n; i += 997) {
        const double t = static_cast<double>(kT0 + static_cast<std::int64_t>(i) * 600 / n);
        EXPECT_TRUE(ColourNear(img, c.X(0, values[static_cast<std::size_t>(i)]), c.Y(t), kRed)) << i;
    }
}

TEST(ChartRender, RowEnvelopesLookLikeEverySegmentDrawn) {
    // Dense and sparse stretches, a step and spikes: per pixel row, the red extent drawn from the
    // envelopes equals the one drawn segment by segment.
    Chart c(2, QSize(800, 500));
    for (int i = 0; i < 30000; ++i) {
        const double v = i < 12000 ? 50 + 25 * std::sin(i * 0.002) : (i < 20000 ? 30 : 70 - (i % 500) * 0.05);
        Data d = Record(kT0, {(i % 1777 == 0) ? 95.0 : v});
        d.time = kT0 + (i < 25000 ? static_cast<std::int64_t>(i) * 500 / 25000 : 500 + (i - 25000) / 50);
        c.graph->AppendRecord(d);
    }
    const QImage envelopes = c.Render();
    c.graph->PlotterA()->SetUseEnvelopes(false);
    const QImage segments = c.Render();
    const Graph::Rect d = c.Track(0).axis->rect;
    int rowsCompared = 0;
    for (int y = d.top + 2; y < d.bottom - 2; ++y) {
        auto extent = [&](const QImage& img) {
            int lo = -1;
            int hi = -1;
            for (int x = d.left; x < d.right; ++x)
                if (img.pixelColor(x, y) == kRed) {
                    if (lo < 0) lo = x;
                    hi = x;
                }
            return std::make_pair(lo, hi);
        };
        const auto a = extent(envelopes);
        const auto b = extent(segments);
        if (b.first < 0) continue;
        ++rowsCompared;
        EXPECT_NEAR(a.first, b.first, 1) << "row " << y;
        EXPECT_NEAR(a.second, b.second, 1) << "row " << y;
    }
    EXPECT_GT(rowsCompared, d.Height() * 3 / 4);
}

TEST(ChartRender, PrintCopyRendersTheSameRecordsToPng) {
    Chart c(2);
    for (int i = 0; i <= 60; ++i) c.graph->AppendRecord(Record(kT0 + i * 10, {30.0 + i % 7}));
    c.graph->AddComment(0, {kT0 + 200, 0, "pump start"});
    auto copy = c.graph->CopyFrom(QSize(1200, 900));
    ASSERT_TRUE(copy->PrintMode());
    TempDir dir;
    const QString path = QString::fromStdString(dir.File("chart.png"));
    ASSERT_TRUE(copy->RenderToPng(path));
    QImage png(path);
    ASSERT_EQ(png.size(), QSize(1200, 900));
    EXPECT_GT(CountColour(png, png.rect(), kRed), 50);
    EXPECT_EQ(copy->GetAllComments().size(), 1u);
    // The copy shares the records: the original keeps appending, the copy sees them.
    c.graph->AppendRecord(Record(kT0 + 700, {1}));
    EXPECT_EQ(copy->BunchA()->Count(), 62u);
}

TEST(ChartRender, NonConnectedSeriesKeepsItsNewestPointsAndDrawsInRange) {
    Chart c(2);
    auto wb = std::make_unique<Graph::CNonConnectedSeries>(c.graph.get(), c.vertical);
    Graph::CNonConnectedSeries* s = wb.get();
    s->SetMarker(Graph::kMarkerRectangle);
    c.Track(1).variableNames.push_back("Wellbore");
    ASSERT_TRUE(c.graph->AddNonConnectedSeries(std::move(wb)));
    EXPECT_EQ(c.graph->WellboreTrack(), 1);
    for (int i = 0; i < 8192; ++i) s->Append(static_cast<double>(kT0 + i % 600), 0);
    EXPECT_EQ(s->Count(), 8192u);
    s->Append(static_cast<double>(kT0 + 5), 0);
    EXPECT_EQ(s->Count(), 7169u);
    EXPECT_EQ(s->Points().front().x, static_cast<double>(kT0 + 1024 % 600));
    const QImage img = c.Render();
    EXPECT_GT(CountColour(img, ToQRect(c.Track(1).axis->rect), kBlue), 20);
    c.graph->ClearChart();
    EXPECT_EQ(s->Count(), 0u);
    EXPECT_EQ(s->Capacity(), Graph::CNonConnectedSeries::kInitialCapacity);
}

}  // namespace
