#pragma once
// CAxis: a range with its ruler and pixel rectangle. The vertical axis (time or depth, one per
// chart) carries the position marker and follows the data; a track's value axis widens itself
// when automatic. The rules that move the range are in AxisRules.h; this class applies them and
// tells its owner (the chart) through AxisChanged.
#include <memory>
#include <string>

#include "chart/AxisRules.h"
#include "chart/Geometry.h"
#include "chart/Ruler.h"

namespace Graph {

class CAxis;

inline constexpr int kHorizontalAxis = 0;  // a track's value axis
inline constexpr int kVerticalAxis = 1;    // time or depth

// The chart, told whenever an axis' range was changed by the axis itself.
class IAxisOwner {
public:
    virtual ~IAxisOwner() = default;
    virtual void AxisChanged(CAxis& axis) = 0;
};

class CAxis {
public:
    // kind 1: vertical (CVertRuler), 0: horizontal (CHorizRuler), anything else a plain CRuler.
    CAxis(IAxisOwner* owner, int kind);
    virtual ~CAxis();
    // Every field; the ruler is copied (counts, lengths, flags, sizes) and marked dirty. The
    // marker's saved background belongs to the chart control and is not part of the axis.
    CAxis(const CAxis& other);
    CAxis& operator=(const CAxis& other);

    // Sets min and max only; callers decide about the home range and AxisChanged.
    void SetRange(double newMin, double newMax);
    Range GetRange() const { return {min, max}; }

    // Pixel of a value: start + length / (max - min) x (v + offset - min) over the rectangle's
    // width (horizontal) or height (vertical), truncated toward zero. A zero-length range maps
    // everything to the start; pixels are clamped to +-2^24 so that far values stay drawable.
    double ValueToPixelF(double v) const;
    int ValueToPixel(double v) const;
    // Reverse over the rectangle's height: (max - min) / height x (y - top) + min; 0 when
    // y - top < 1.
    double PixelToValue(int y) const;

    int TickCount() const { return ruler ? ruler->TickCount() : 0; }
    int MajorCount() const { return ruler ? ruler->majorCount : 1; }

    // Follows the data to x (vertical axis): see FollowedMinimum. Remembers recordIndex; when the
    // range moved, sets min and max (not the home range), needsRedraw, and tells the owner.
    bool Follow(double x, int recordIndex);
    // The zoom rule (ZoomedRange) applied to [a, b]: when the result differs from the range, it
    // becomes the range and the home range, needsRedraw is set and the owner is told. Returns
    // whether the range changed.
    bool SetVerticalRange(double a, double b);
    // "+" and "-": half or twice the range about its centre, then the zoom rule.
    bool ZoomIn();
    bool ZoomOut();
    // "U" (direction -1, earlier) and "D" (+1): one major division; range and home range move.
    void Scroll(int direction);
    // Automatic widening for value v (value axis): range and home range as WidenedRange gives,
    // needsRedraw set. Returns whether the range changed. The caller repaints.
    bool Widen(double v);

    IAxisOwner* owner = nullptr;
    int kind = kHorizontalAxis;
    std::unique_ptr<CRuler> ruler;
    std::string label;
    double min = 5000.0;
    double max = 5600.0;
    double homeMin = 5000.0;
    double homeMax = 5600.0;
    bool ticksShown = true;
    bool labelsShown = true;
    bool needsRedraw = false;
    bool autoRange = true;  // vertical: follow the data; value axis: widen automatically
    double offset = 0;      // added to every value before it is mapped
    Rect rect;
    int lastFollowIndex = -1;
    bool redrawPending = false;
    bool markerShown = false;
    int markerY = 0;

private:
    void Changed();
};

}  // namespace Graph
