#pragma once
// The chart's colours on screen. On a light palette the chart is white paper with black ink and
// every curve in its stored colour. On a dark palette the paper and the ink are the palette's base
// and text colours, and a curve whose stored colour would not stand out is drawn lighter, just
// enough to keep a minimum contrast; the stored colour itself never changes. Printed and exported
// pages are always white paper with the stored colours.
#include <QColor>
#include <QPalette>

namespace Graph {

// Relative luminance (0 black .. 1 white) and the contrast ratio of two colours (1 .. 21), as the
// Web Content Accessibility Guidelines define them.
double RelativeLuminance(const QColor& c);
double ContrastRatio(const QColor& a, const QColor& b);

// The least contrast of a curve against the chart's background: the guidelines' ratio for
// graphical objects.
inline constexpr double kMinCurveContrast = 3.0;

// c when it has minRatio against background; else c mixed towards white (on a dark background)
// or black (on a light one), by the smallest step of 5 % that reaches it.
QColor Readable(const QColor& c, const QColor& background, double minRatio = kMinCurveContrast);

// Whether a palette is dark: its window colour darker than its window text.
bool IsDarkPalette(const QPalette& palette);

struct ChartColors {
    QColor background{Qt::white};
    QColor text{Qt::black};
    bool readableCurves = false;

    // The colours of a chart on this palette; a printing chart keeps paper and stored colours.
    static ChartColors For(const QPalette& palette, bool printing);
    // How a curve of the stored colour is drawn.
    QColor Curve(const QColor& stored) const {
        return readableCurves ? Readable(stored, background) : stored;
    }
};

}  // namespace Graph
