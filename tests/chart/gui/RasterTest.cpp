// Lines written straight into the image against the ideal line: per pixel row, the pixels whose
// half-row band the line crosses, within a pixel, clipped, also for an end far outside the image.
#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <vector>

#include "chart/gui/Raster.h"
#include "support/GuiTest.h"

namespace {

struct Extent {
    int lo = -1;
    int hi = -1;
};

std::vector<Extent> RowExtents(const QImage& img, QRgb colour) {
    std::vector<Extent> rows(static_cast<std::size_t>(img.height()));
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == colour) {
                Extent& e = rows[static_cast<std::size_t>(y)];
                if (e.lo < 0) e.lo = x;
                e.hi = x;
            }
    return rows;
}

TEST(Raster, LinesCoverTheRowsQPainterCovers) {
    gui_test::App();
    const QRect clip(10, 10, 180, 120);
    const QRgb red = qRgb(255, 0, 0);
    struct Case {
        QPoint a;
        QPoint b;
    };
    const std::vector<Case> cases = {
        {{20, 20}, {170, 21}},         // one row down, long
        {{170, 30}, {20, 35}},         // right to left, a few rows
        {{50, 20}, {60, 110}},         // steep
        {{30, 100}, {150, 40}},        // upward diagonal-ish
        {{100, 50}, {100, 90}},        // vertical
        {{40, 70}, {160, 70}},         // horizontal
        {{-16000000, 60}, {100, 61}},  // an end far outside, as a value far off a fixed axis gives
        {{100, 60}, {16000000, 90}},  {{0, 0}, {199, 139}},  // through the clip's edges
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.a.x()) + "," + std::to_string(k.a.y()) + " to " +
                     std::to_string(k.b.x()) + "," + std::to_string(k.b.y()));
        QImage mine(200, 140, QImage::Format_RGB32);
        mine.fill(Qt::white);
        const QPoint points[] = {k.a, k.b};
        Graph::RasterPolyline(mine, points, 2, red, clip);
        QImage lines(200, 140, QImage::Format_RGB32);
        lines.fill(Qt::white);
        const QLineF line(k.a, k.b);
        Graph::RasterLines(lines, &line, 1, red, clip);
        EXPECT_EQ(lines, mine);

        const auto rows = RowExtents(mine, red);
        for (int y = 0; y < 140; ++y) {
            const Extent& m = rows[static_cast<std::size_t>(y)];
            // Where the ideal line is within half a row of y, clipped to the clip's columns.
            double t0 = 0;
            double t1 = 1;
            if (k.a.y() != k.b.y()) {
                const double dy = k.b.y() - k.a.y();
                t0 = std::clamp((y - 0.5 - k.a.y()) / dy, 0.0, 1.0);
                t1 = std::clamp((y + 0.5 - k.a.y()) / dy, 0.0, 1.0);
            } else if (y != k.a.y()) {
                t0 = t1 = -1;
            }
            const bool crosses =
                t0 >= 0 && (k.a.y() == k.b.y() || t0 != t1 || (y == k.a.y() || y == k.b.y()));
            const double x0 = k.a.x() + std::min(t0, t1) * (k.b.x() - k.a.x());
            const double x1 = k.a.x() + std::max(t0, t1) * (k.b.x() - k.a.x());
            const double lo = std::max<double>(std::min(x0, x1), clip.left());
            const double hi = std::min<double>(std::max(x0, x1), clip.right());
            if (!crosses || y < clip.top() || y > clip.bottom() || lo > hi + 1) {
                EXPECT_LT(m.lo, 0) << "row " << y;
                continue;
            }
            ASSERT_GE(m.lo, 0) << "row " << y;
            EXPECT_TRUE(clip.contains(m.lo, y) && clip.contains(m.hi, y)) << "row " << y;
            EXPECT_NEAR(m.lo, lo, 1.01) << "row " << y;
            EXPECT_NEAR(m.hi, hi, 1.01) << "row " << y;
        }
    }
}

}  // namespace
