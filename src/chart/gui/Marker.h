#pragma once
// The shape a series may draw at its points. The simple kinds (rectangle, cross, circle, diamond,
// star) keep the markers of one series apart; the wellbore component kinds (MarkerShapes.h) are
// drawn at every point. Sizes follow the device's resolution, so a printed page shows the same
// inch sizes as the screen.
//
// Threads: a marker belongs to its series and is used where the series is drawn, under the
// chart's graph lock.
#include <QBrush>
#include <QColor>
#include <QPen>
#include <QRect>
#include <vector>

class QPainter;

namespace Graph {

class CSeries;

// The marker kinds as the curve settings number them (-1: none).
enum MarkerKind : int {
    kMarkerNone = -1,
    kMarkerRectangle = 0,
    kMarkerCross = 1,
    kMarkerCircle = 2,
    kMarkerDiamond = 3,
    kMarkerStar = 4,
    kMarkerNipple = 5,
    kMarkerCollar = 6,
    kMarkerValve = 7,
    kMarkerOther = 8,
    kMarkerSlidingSideDoor = 9,
    kMarkerVenturi = 10,
};

class CMarker {
public:
    // Exclusion area of a simple marker, in 0.01 mm: 18 mm sideways, 22 mm up and down.
    static constexpr int kSpacingHimetricX = 1800;
    static constexpr int kSpacingHimetricY = 2200;

    CMarker(CSeries* series, int kind);
    virtual ~CMarker() = default;
    CMarker(const CMarker&) = delete;
    CMarker& operator=(const CMarker&) = delete;

    // Recomputes the sizes for a device of this resolution (pixels per inch), rebuilds the brush
    // and forgets the markers drawn so far.
    virtual void Refresh(int dpiX, int dpiY, bool printer = false);
    // The shape at (x, y) with the painter's current pen and brush.
    virtual void Draw(QPainter& painter, int x, int y) = 0;
    // The series' colour changed: a new pen now, a new brush at the next Refresh.
    virtual void UpdateColor();
    // A new marker of the same kind for another series (copies made for printing).
    virtual CMarker* Clone(CSeries* series) const = 0;

    // The line renderer's call at a new point: refreshes for the painter's device when needed,
    // skips a point inside the exclusion area of a marker already drawn, else draws with the
    // marker's pen and brush and, for the simple kinds, keeps the point's exclusion area.
    void Plot(QPainter& painter, int x, int y);
    // Forgets the markers drawn so far (a full redraw starts on a clean picture).
    void ForgetDrawn() { drawnRects_.clear(); }

    int Kind() const { return kind_; }
    CSeries* Series() const { return series_; }
    QColor Color() const;
    double SizeX() const { return sizeX_; }
    double SizeY() const { return sizeY_; }
    int SpacingX() const { return spacingX_; }
    int SpacingY() const { return spacingY_; }
    bool NeedsRefresh() const { return needsRefresh_; }
    std::size_t DrawnCount() const { return drawnRects_.size(); }
    // Whether this is one of the wellbore component kinds (no spacing, drawn at every point).
    virtual bool IsWellbore() const { return false; }

    // Refreshes first when the sizes are not known yet (from the painter's device).
    void EnsureRefreshed(QPainter& painter);

protected:
    // The half size of this kind in inches.
    virtual double SizeInches() const { return 0.05; }

    CSeries* series_;
    QPen pen_;
    QBrush brush_;
    double sizeY_ = 0;
    double sizeX_ = 0;
    bool needsRefresh_ = true;
    bool printer_ = false;
    int dpiY_ = 96;
    std::vector<QRect> drawnRects_;
    int spacingX_ = 0;
    int spacingY_ = 0;
    int kind_;
};

}  // namespace Graph
