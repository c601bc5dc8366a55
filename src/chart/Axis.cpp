/*
 * Builds an axis whose ruler matches its kind, maps values to pixels and back, and moves the range
 * by the rules in AxisRules. Each range change writes min and max through SetRange. Follow,
 * SetVerticalRange and Scroll then call Changed, which sets needsRedraw and tells the owner. Widen
 * only marks the redraw.
 */
#include "chart/Axis.h"

#include <algorithm>
#include <cmath>

namespace Graph {

namespace {

std::unique_ptr<CRuler> MakeRuler(CAxis* axis, int kind) {
    if (kind == kVerticalAxis) return std::make_unique<CVertRuler>(axis);
    if (kind == kHorizontalAxis) return std::make_unique<CHorizRuler>(axis);
    return std::make_unique<CRuler>(axis);
}

constexpr double kPixelLimit = 16777216.0;  // 2^24

}  // namespace

CAxis::CAxis(IAxisOwner* axisOwner, int axisKind)
    : owner(axisOwner), kind(axisKind), ruler(MakeRuler(this, axisKind)) {}

CAxis::~CAxis() = default;

// Members start from their in-class defaults with no ruler, then operator= overwrites every one of
// them.
CAxis::CAxis(const CAxis& other) {
    *this = other;
}

CAxis& CAxis::operator=(const CAxis& other) {
    if (this == &other) return *this;
    owner = other.owner;
    kind = other.kind;
    // The clone is bound to this axis, so the copy's ruler never points back at the source axis. A
    // missing ruler stays missing.
    ruler = other.ruler ? other.ruler->Clone(this) : nullptr;
    label = other.label;
    min = other.min;
    max = other.max;
    homeMin = other.homeMin;
    homeMax = other.homeMax;
    ticksShown = other.ticksShown;
    labelsShown = other.labelsShown;
    needsRedraw = other.needsRedraw;
    autoRange = other.autoRange;
    offset = other.offset;
    rect = other.rect;
    lastFollowIndex = other.lastFollowIndex;
    redrawPending = other.redrawPending;
    markerShown = other.markerShown;
    markerY = other.markerY;
    return *this;
}

void CAxis::SetRange(double newMin, double newMax) {
    min = newMin;
    max = newMax;
}

double CAxis::ValueToPixelF(double v) const {
    const bool vertical = kind == kVerticalAxis;
    const double start = vertical ? rect.top : rect.left;
    const double length = vertical ? rect.Height() : rect.Width();
    const double range = max - min;
    // This avoids dividing by a zero or infinite span. For example, min = max = 5000 maps every
    // value to the start.
    if (range == 0 || !std::isfinite(range)) return start;
    const double pixel = start + (length / range) * (v + offset - min);
    if (std::isnan(pixel)) return start;
    // With rect top 0, height 600 and range 5000..5600, the value 5300 maps to pixel 300.
    return std::clamp(pixel, -kPixelLimit, kPixelLimit);
}

int CAxis::ValueToPixel(double v) const {
    // The cast truncates toward zero, so -0.7 becomes pixel 0.
    return static_cast<int>(ValueToPixelF(v));
}

double CAxis::PixelToValue(int y) const {
    if (y - rect.top < 1 || rect.Height() <= 0) return 0.0;
    return (max - min) / rect.Height() * (y - rect.top) + min;
}

void CAxis::Changed() {
    needsRedraw = true;
    if (owner) owner->AxisChanged(*this);
}

bool CAxis::Follow(double x, int recordIndex) {
    lastFollowIndex = recordIndex;
    const auto newMin = FollowedMinimum(GetRange(), x, TickCount(), ruler != nullptr);
    if (!newMin) return false;
    // The width of the range is kept; only its position shifts. The home range stays where it was.
    const double range = max - min;
    SetRange(*newMin, *newMin + range);
    Changed();
    return true;
}

bool CAxis::SetVerticalRange(double a, double b) {
    const Range r = ZoomedRange(a, b, MajorCount());
    // An unchanged range returns false without telling the owner.
    if (r == GetRange()) return false;
    SetRange(r.min, r.max);
    homeMin = r.min;
    homeMax = r.max;
    Changed();
    return true;
}

bool CAxis::ZoomIn() {
    const Range r = ZoomInRange(GetRange());
    return SetVerticalRange(r.min, r.max);
}

bool CAxis::ZoomOut() {
    const Range r = ZoomOutRange(GetRange());
    return SetVerticalRange(r.min, r.max);
}

void CAxis::Scroll(int direction) {
    // With range 5000..5600 and four majors the step is 600 / 3 = 200. Direction -1 gives
    // 4800..5400.
    const double step = MajorDivision(GetRange(), MajorCount(), ruler != nullptr);
    const double delta = direction < 0 ? -step : step;
    SetRange(min + delta, max + delta);
    homeMin += delta;
    homeMax += delta;
    Changed();
}

bool CAxis::Widen(double v) {
    const Range r = WidenedRange(GetRange(), v);
    if (r == GetRange()) return false;
    SetRange(r.min, r.max);
    homeMin = r.min;
    homeMax = r.max;
    // Unlike the other movers, this one does not call Changed, so the owner is not told.
    needsRedraw = true;
    return true;
}

}  // namespace Graph
