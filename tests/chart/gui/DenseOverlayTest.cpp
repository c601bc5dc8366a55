// A long overlay drawn by a full redraw: an ordered overlay is drawn by pixel rows and dashed along
// the rows' path; the picture must keep the records' rows, the time lag and the dash pattern of the
// record-by-record drawing, and fall back to it where rows cannot be used.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "ChartFixture.h"
#include "link/LoggerProtocol.h"

namespace {

using namespace chart_test;

constexpr int kTrack = 1;

// A chart with one dashed overlay series "V1" (blue) in track 1 and the records of `value(i)` at
// `time(i)` in the overlay's data set, shown with a time lag of `lag` seconds.
struct OverlayChart {
    OverlayChart(int n, const std::function<std::int64_t(int)>& time, const std::function<double(int)>& value,
                 int lag)
        : c(2, QSize(800, 500)) {
        auto overlay = std::make_unique<Graph::COverlaySeries>(c.graph.get());
        overlay->name = "V1";
        overlay->SetColor(kBlue);
        EXPECT_TRUE(c.graph->AddOverlaySeries(std::move(overlay)));
        for (int i = 0; i < n; ++i) c.graph->BunchB()->AppendRecord(Record(time(i), {value(i)}));
        c.graph->BunchB()->SetTimeLag(lag);
        c.graph->SetOverlayShown(true);
    }
    // The picture by pixel rows and the one drawn record by record.
    std::pair<QImage, QImage> Both() {
        const QImage rows = c.Render();
        c.graph->PlotterB()->SetUseEnvelopes(false);
        const QImage records = c.Render();
        c.graph->PlotterB()->SetUseEnvelopes(true);
        return {rows, records};
    }
    // The track's pixel rows holding a blue pixel.
    std::vector<bool> BlueRows(const QImage& img) {
        const Graph::Rect d = c.Track(kTrack).axis->rect;
        std::vector<bool> rows(static_cast<std::size_t>(img.height()), false);
        for (int y = d.top; y <= d.bottom; ++y)
            for (int x = d.left; x <= d.right; ++x)
                if (img.pixelColor(x, y) == kBlue) {
                    rows[static_cast<std::size_t>(y)] = true;
                    break;
                }
        return rows;
    }
    Chart c;
};

// Rows blue in one picture without a blue row within two rows in the other (a dash gap is up to
// four pixels long, so either drawing may leave a row or two of a steep stretch blank).
int RowsApart(const std::vector<bool>& a, const std::vector<bool>& b) {
    auto near = [](const std::vector<bool>& v, std::size_t y) {
        for (std::size_t k = y >= 2 ? y - 2 : 0; k <= y + 2 && k < v.size(); ++k)
            if (v[k]) return true;
        return false;
    };
    int n = 0;
    for (std::size_t y = 0; y < a.size(); ++y) n += (a[y] && !near(b, y)) + (b[y] && !near(a, y));
    return n;
}

int Count(const std::vector<bool>& v) {
    return static_cast<int>(std::count(v.begin(), v.end(), true));
}

int FirstTrue(const std::vector<bool>& v) {
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i]) return static_cast<int>(i);
    return -1;
}

int LastTrue(const std::vector<bool>& v) {
    for (std::size_t i = v.size(); i-- > 0;)
        if (v[i]) return static_cast<int>(i);
    return -1;
}

TEST(DenseOverlay, RowsOfTheRecordsAndTheLagAreKept) {
    // 20,000 records over 400 s (about 40 on each pixel row), a wave with spikes.
    constexpr int kN = 20000;
    auto time = [](int i) { return kT0 + static_cast<std::int64_t>(i) * 400 / kN; };
    auto value = [](int i) { return (i % 1777 == 0) ? 95.0 : 50 + 30 * std::sin(i * 0.02); };
    for (const int lag : {0, 90, 150}) {
        SCOPED_TRACE("lag " + std::to_string(lag));
        OverlayChart o(kN, time, value, lag);
        const auto [rows, records] = o.Both();
        const std::vector<bool> a = o.BlueRows(rows);
        const std::vector<bool> b = o.BlueRows(records);
        // Where the records lie: from start + lag to start + lag + 400 s.
        EXPECT_NEAR(FirstTrue(a), o.c.Y(static_cast<double>(kT0 + lag)), 1);
        EXPECT_NEAR(LastTrue(a), o.c.Y(static_cast<double>(kT0 + lag + 399)), 2);
        EXPECT_NEAR(FirstTrue(a), FirstTrue(b), 1);
        EXPECT_NEAR(LastTrue(a), LastTrue(b), 2);
        EXPECT_GT(Count(b), 250);
        EXPECT_EQ(RowsApart(a, b), 0);
        // The spikes' tips, as many as drawing record by record shows (a dash gap may hide one).
        int spikes = 0;
        int tipsRows = 0;
        int tipsRecords = 0;
        for (int i = 0; i < kN; i += 1777) {
            const int y = o.c.Y(static_cast<double>(time(i) + lag));
            ++spikes;
            tipsRows += ColourNear(rows, o.c.X(kTrack, 95), y, kBlue, 2);
            tipsRecords += ColourNear(records, o.c.X(kTrack, 95), y, kBlue, 2);
        }
        EXPECT_GE(tipsRows, spikes - 2);
        EXPECT_GE(tipsRows, tipsRecords - 1);
    }
}

TEST(DenseOverlay, DashesRunDownADenseConstantStretch) {
    // 30 records a second, constant: one vertical dashed line, also when drawn by pixel rows.
    constexpr int kN = 12000;
    OverlayChart o(
        kN, [](int i) { return kT0 + i / 30; }, [](int) { return 37.0; }, 60);
    const QImage img = o.c.Render();
    const int x = o.c.X(kTrack, 37);
    ExpectDashedColumn(img, x, o.c.Y(static_cast<double>(kT0 + 70)), o.c.Y(static_cast<double>(kT0 + 440)),
                       kBlue);
}

TEST(DenseOverlay, RowsFallBackToRecordsWhereTheyCannotBeUsed) {
    constexpr int kN = 6000;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<std::int64_t(int)> time;
        std::function<double(int)> value;
        bool identical;  // drawn record by record either way
    };
    const std::vector<Case> cases = {
        {"values that are not finite", [](int i) { return kT0 + static_cast<std::int64_t>(i) * 400 / kN; },
         [nan](int i) { return (i / 100) % 7 == 3 ? nan : 50 + 30 * std::sin(i * 0.02); }, false},
        {"times out of order",
         [](int i) { return kT0 + static_cast<std::int64_t>(i % 2 ? kN - i : i) * 400 / kN; },
         [](int i) { return 50 + 30 * std::sin(i * 0.02); }, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        OverlayChart o(kN, k.time, k.value, 30);
        const auto [rows, records] = o.Both();
        if (k.identical) {
            EXPECT_EQ(rows, records);
            continue;
        }
        const std::vector<bool> a = o.BlueRows(rows);
        const std::vector<bool> b = o.BlueRows(records);
        EXPECT_GT(Count(b), 250);
        EXPECT_EQ(RowsApart(a, b), 0);
    }
}

// The overlay's data set narrowed to its columns draws the pixels whole records draw: by pixel
// rows and record by record, raw and averaged, with the overlay's start date and lag.
TEST(DenseOverlay, ANarrowedDataSetDrawsThePixelsOfWholeRecords) {
    constexpr int kN = 15000;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        int width;
        int series;
        bool ordered;
        bool averaged;
    };
    const std::vector<Case> cases = {
        {"one column", 1, 1, true, false},
        {"three columns averaged", 3, 3, true, true},
        {"wider than the series", 6, 2, true, false},
        {"a series beyond the width", 1, 2, true, false},
        {"times out of order", 2, 2, false, false},
        {"every column averaged", 32, 2, true, true},
    };
    const QColor colours[] = {kBlue, QColor(0, 160, 0), QColor(200, 0, 200)};
    const BrokenDownTime day = LocalBrokenDownTime(kT0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<QImage> pictures[2];
        for (const bool narrow : {false, true}) {
            Chart c(2, QSize(800, 500));
            for (int s = 0; s < k.series; ++s) {
                auto overlay = std::make_unique<Graph::COverlaySeries>(c.graph.get());
                overlay->name = "V" + std::to_string(s + 1);
                overlay->SetColor(colours[s]);
                ASSERT_TRUE(c.graph->AddOverlaySeries(std::move(overlay), kTrack));
            }
            Graph::CSeriesBunch& b = *c.graph->BunchB();
            if (narrow) {
                ASSERT_TRUE(b.SetWidth(k.width));
            }
            for (int i = 0; i < kN; ++i) {
                Data d;
                const int at = k.ordered || i % 2 == 0 ? i : kN - i;
                // The day before, from its midnight on: drawn from the start date-time + the lag.
                d.time = kT0 - 86400 - (day.hour * 3600 + day.min * 60 + day.sec) +
                         static_cast<std::int64_t>(at) * 300 / kN;
                d.tm = day;
                d.tm.mday -= 1;
                d.count = k.width;
                for (int v = 0; v < k.width; ++v)
                    d.values[static_cast<std::size_t>(v)] =
                        (i / 100) % 11 == 4 && v == 0
                            ? nan
                            : 50 + 30 * std::sin(i * 0.02 + v) + (i % 1777 == 0) * 40;
                ASSERT_GE(b.AppendRecord(d), 0);
            }
            b.SetStartTime(LocalBrokenDownTime(kT0 + 60));
            b.SetTimeLag(30);
            c.graph->SetPlotAveraged(k.averaged);
            c.graph->SetOverlayShown(true);
            pictures[narrow].push_back(c.Render());
            c.graph->PlotterB()->SetUseEnvelopes(false);
            pictures[narrow].push_back(c.Render());
        }
        ASSERT_EQ(pictures[0].size(), 2u);
        ASSERT_EQ(pictures[1].size(), 2u);
        EXPECT_EQ(pictures[1][0], pictures[0][0]) << "by pixel rows";
        EXPECT_EQ(pictures[1][1], pictures[0][1]) << "record by record";
        // The curve is drawn at all (the comparison would hold for two empty pictures too).
        int blue = 0;
        for (int y = 0; y < pictures[1][0].height(); ++y)
            for (int x = 0; x < pictures[1][0].width(); ++x) blue += pictures[1][0].pixelColor(x, y) == kBlue;
        EXPECT_GT(blue, 200);
    }
}

}  // namespace
