#pragma once
// The marker kinds: five simple shapes (0.05 in half size, kept apart on one series) and six
// wellbore component symbols (0.0375 in, drawn at every point, some in their own colours).
#include <memory>

#include "chart/gui/Marker.h"

namespace Graph {

// A marker of a kind number (MarkerKind), bound to the series; none for any other number.
std::unique_ptr<CMarker> CreateMarker(int kind, CSeries* series);

class CRectangleMarker : public CMarker {
public:
    explicit CRectangleMarker(CSeries* s) : CMarker(s, kMarkerRectangle) {}
    void Draw(QPainter& painter, int x, int y) override;
    CMarker* Clone(CSeries* s) const override { return new CRectangleMarker(s); }
};

class CCrossMarker : public CMarker {
public:
    explicit CCrossMarker(CSeries* s) : CMarker(s, kMarkerCross) {}
    void Draw(QPainter& painter, int x, int y) override;
    CMarker* Clone(CSeries* s) const override { return new CCrossMarker(s); }
};

class CCircleMarker : public CMarker {
public:
    explicit CCircleMarker(CSeries* s) : CMarker(s, kMarkerCircle) {}
    void Draw(QPainter& painter, int x, int y) override;
    CMarker* Clone(CSeries* s) const override { return new CCircleMarker(s); }
};

class CDiamondMarker : public CMarker {
public:
    explicit CDiamondMarker(CSeries* s) : CMarker(s, kMarkerDiamond) {}
    void Draw(QPainter& painter, int x, int y) override;
    CMarker* Clone(CSeries* s) const override { return new CDiamondMarker(s); }
};

class CStarMarker : public CMarker {
public:
    explicit CStarMarker(CSeries* s) : CMarker(s, kMarkerStar) {}
    void Draw(QPainter& painter, int x, int y) override;
    CMarker* Clone(CSeries* s) const override { return new CStarMarker(s); }
};

// The completion component symbols: no exclusion areas; Draw is DrawInColor with the series'
// colour.
class CWellboreMarker : public CMarker {
public:
    using CMarker::CMarker;
    void Refresh(int dpiX, int dpiY, bool printer = false) override;
    void Draw(QPainter& painter, int x, int y) override;
    virtual void DrawInColor(const QColor& c, QPainter& painter, int x, int y) = 0;
    bool IsWellbore() const override { return true; }

protected:
    double SizeInches() const override { return 0.0375; }
};

class CNippleMarker : public CWellboreMarker {
public:
    explicit CNippleMarker(CSeries* s) : CWellboreMarker(s, kMarkerNipple) {}
    void DrawInColor(const QColor& c, QPainter& painter, int x, int y) override;
    CMarker* Clone(CSeries* s) const override { return new CNippleMarker(s); }
};

class CCollarMarker : public CWellboreMarker {
public:
    explicit CCollarMarker(CSeries* s) : CWellboreMarker(s, kMarkerCollar) {}
    void DrawInColor(const QColor& c, QPainter& painter, int x, int y) override;
    CMarker* Clone(CSeries* s) const override { return new CCollarMarker(s); }
};

class CValveMarker : public CWellboreMarker {
public:
    static inline const QColor kInnerColor{155, 150, 190};
    explicit CValveMarker(CSeries* s) : CWellboreMarker(s, kMarkerValve) {}
    void DrawInColor(const QColor& c, QPainter& painter, int x, int y) override;
    CMarker* Clone(CSeries* s) const override { return new CValveMarker(s); }
};

class COtherMarker : public CWellboreMarker {
public:
    explicit COtherMarker(CSeries* s) : CWellboreMarker(s, kMarkerOther) {}
    void DrawInColor(const QColor& c, QPainter& painter, int x, int y) override;
    CMarker* Clone(CSeries* s) const override { return new COtherMarker(s); }
};

class CSlidingSideDoorMarker : public CWellboreMarker {
public:
    explicit CSlidingSideDoorMarker(CSeries* s) : CWellboreMarker(s, kMarkerSlidingSideDoor) {}
    void DrawInColor(const QColor& c, QPainter& painter, int x, int y) override;
    CMarker* Clone(CSeries* s) const override { return new CSlidingSideDoorMarker(s); }
};

// Not centred: fills the box from the point to (x + sizeX, y + sizeY).
class CVenturiMarker : public CWellboreMarker {
public:
    explicit CVenturiMarker(CSeries* s) : CWellboreMarker(s, kMarkerVenturi) {}
    void DrawInColor(const QColor& c, QPainter& painter, int x, int y) override;
    CMarker* Clone(CSeries* s) const override { return new CVenturiMarker(s); }
};

}  // namespace Graph
