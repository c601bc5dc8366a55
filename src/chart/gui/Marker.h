#pragma once
// The shape a series may draw at its points. The marker kinds (rectangle, cross, ..., the wellbore
// components) derive from this; the chart only needs to refresh and draw them.
class QPainter;

namespace Graph {

class CSeries;

class CMarker {
public:
    explicit CMarker(CSeries* series) : series_(series) {}
    virtual ~CMarker() = default;
    // Recomputes sizes for a device of this resolution (pixels per inch).
    virtual void Refresh(int dpiX, int dpiY) = 0;
    virtual void Draw(QPainter& painter, int x, int y) = 0;
    // The series' colour changed.
    virtual void UpdateColor() {}
    // A new marker of the same kind for another series (copies made for printing).
    virtual CMarker* Clone(CSeries* series) const = 0;
    virtual int Kind() const = 0;
    CSeries* Series() const { return series_; }

protected:
    CSeries* series_;
};

}  // namespace Graph
