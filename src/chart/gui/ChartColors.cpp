/*
 * Computes the chart's screen colours. It finds luminance and contrast ratios, lightens or darkens
 * a curve colour in 5 % steps until it contrasts enough with the paper, and picks paper and ink
 * from a dark palette.
 */
#include "chart/gui/ChartColors.h"

#include <cmath>

namespace Graph {

namespace {

// Turns one sRGB channel in 0..1 into linear light: values up to 0.04045 follow a straight line,
// and values above it follow a 2.4 power curve.
double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

double RelativeLuminance(const QColor& c) {
    // The colour is converted to RGB first, so colours given in another model still yield red,
    // green and blue fractions.
    const QColor rgb = c.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) + 0.0722 * Linear(rgb.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    // The 0.05 terms keep the ratio finite for black: black against white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Readable(const QColor& c, const QColor& background, double minRatio) {
    if (ContrastRatio(c, background) >= minRatio) return c;
    const QColor rgb = c.toRgb();
    // Backgrounds below 0.18 luminance count as dark, so the curve is mixed towards white; all
    // others mix it towards black.
    const bool darkBackground = RelativeLuminance(background) < 0.18;
    const double target = darkBackground ? 255.0 : 0.0;
    QColor mixed = rgb;
    // Step 20 gives the pure target colour, and it is returned even when it still misses the
    // ratio.
    for (int step = 1; step <= 20; ++step) {
        const double t = step / 20.0;
        // For a channel of 100 mixed towards white at step 3 (t = 0.15): 100 + 155 × 0.15 =
        // 123.25, which rounds to 123.
        auto mix = [&](int v) { return static_cast<int>(std::lround(v + (target - v) * t)); };
        mixed = QColor(mix(rgb.red()), mix(rgb.green()), mix(rgb.blue()), rgb.alpha());
        if (ContrastRatio(mixed, background) >= minRatio) break;
    }
    return mixed;
}

bool IsDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

ChartColors ChartColors::For(const QPalette& palette, bool printing) {
    ChartColors c;
    // A printing chart and a light palette both keep the defaults: white paper, black ink and the
    // stored curve colours.
    if (printing || !IsDarkPalette(palette)) return c;
    c.background = palette.color(QPalette::Base);
    c.text = palette.color(QPalette::Text);
    c.readableCurves = true;
    return c;
}

}  // namespace Graph
