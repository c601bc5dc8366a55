#pragma once
// Pixel geometry of the chart and the screen-resolution scaling of its layout sizes.
namespace Graph {

// A pixel rectangle; right and bottom lie one past the last pixel, as in a window's client area.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Pixels per inch of the device drawn on (the screen, or 150 for images made for printing).
struct Resolution {
    int dpiX = 96;
    int dpiY = 96;
};

// Layout sizes are given for 96 pixels per inch; the factor is a whole percentage, computed once.
inline int ScalePercent(int dpiX) {
    return dpiX * 100 / 96;
}
inline int Scaled(int n, int percent) {
    return n * percent / 100;
}

}  // namespace Graph
