#pragma once
// One plotted variable of the chart (CSeries), the point series of the wellbore plot
// (CNonConnectedSeries) and the dashed series of the overlay (COverlaySeries).
//
// Threads: settings change on the GUI thread; the plotter reads them and the last drawn point on
// the thread that draws, under the chart's graph lock. A non-connected series' points have a lock
// of their own (appended by the view, drawn by painters).
#include <QColor>
#include <QPen>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chart/gui/Marker.h"

class QPainter;

namespace Graph {

class CAxis;
class CGraph;
class CTrack;

class CSeries {
public:
    explicit CSeries(CGraph* graph);
    virtual ~CSeries();
    CSeries(const CSeries&) = delete;
    CSeries& operator=(const CSeries&) = delete;

    // A copy for another chart (printing): every setting, a new marker of the same kind; not in a
    // track or a data set yet.
    virtual std::unique_ptr<CSeries> Clone(CGraph* graph) const;
    // Rebuilds the pen for a device of this resolution and resets the dashed-drawing phase.
    virtual void RefreshFor(int dpiX, int dpiY, bool printer);
    virtual void SetName(const std::string& name);
    // The pen for a device: another style than solid gives a 1-pixel pen of that style; a screen
    // gets `width` pixels, a printer LOGPIXELSY x 0.01 x width.
    virtual QPen CreatePen(int dpiY, bool printer) const;

    void SetColor(const QColor& c);
    void SetOverlayColor(const QColor& c);
    void SetOverlayWidth(int w);
    // Redraws the series' track (unless notify is set or the layout is pending) after telling the
    // listeners; nothing when unchanged.
    void SetVisible(bool visible);
    // Takes over a marker (none removes it), sized for the chart's device.
    void SetMarker(std::unique_ptr<CMarker> marker);
    // The marker of a kind number (MarkerKind); any other number removes the marker.
    void SetMarker(int kind);
    // "name unit" when the chart shows units in names, else the name.
    std::string LegendName() const;
    // Pen as the dialogs rebuild it: (style, style != solid ? 1 : width, colour).
    void RebuildPen();

    CGraph* Graph() const { return graph_; }
    // The colour the curve is drawn in: the stored one, made readable on a dark chart.
    QColor ShownColor() const;
    const std::string& Name() const { return name; }
    CMarker* Marker() const { return marker.get(); }
    virtual bool IsNonConnected() const { return false; }
    virtual bool IsOverlay() const { return false; }

    QColor color{0, 0, 0};
    std::string name;
    std::string unit;
    int precision = 1;
    bool visible = true;
    QColor overlayColor{0, 0, 0};
    int overlayWidth = 1;
    Qt::PenStyle penStyle = Qt::SolidLine;
    bool digitalVisible = true;
    bool canBeZeroed = false;
    bool canBeZeroedWithPressure = false;
    std::unique_ptr<CMarker> marker;
    double xOffset = 0;
    QPen pen;
    // The pen's colour and whether it draws as a one-pixel solid line, kept with the pen so that
    // drawing need not ask the pen for every segment.
    QRgb penRgb = 0;
    bool penDirect = false;
    double valueOffset = 0;
    int width = 1;
    bool notify = true;
    CTrack* track = nullptr;

    // Drawing state of the plotter (under the graph lock).
    bool hasLast = false;
    double lastX = 0;
    double lastY = 0;
    double gapDone = 0;
    double dashDone = 0;

protected:
    void CopySettingsTo(CSeries& copy) const;
    void SetPen(const QPen& p);
    void TellListeners();
    CGraph* graph_;
};

// A series of unconnected points (the wellbore plot): each point is drawn as the series' marker.
// Copies made for printing share the point buffer.
class CNonConnectedSeries : public CSeries {
public:
    struct Point {
        double x = 0;      // on the vertical axis (depth or time)
        double value = 0;  // on the track's value axis
    };
    static constexpr std::size_t kInitialCapacity = 1024;
    static constexpr std::size_t kMaxCapacity = 8192;

    CNonConnectedSeries(CGraph* graph, CAxis* vertical);
    std::unique_ptr<CSeries> Clone(CGraph* graph) const override;
    QPen CreatePen(int dpiY, bool printer) const override;
    bool IsNonConnected() const override { return true; }

    // Stores a point; past 8192 points the oldest 1024 are dropped.
    void Append(double x, double value);
    // Draws the points from `from` to the drawing end that lie inside the vertical range,
    // clipped to the track's data rectangle.
    void Draw(QPainter& painter, std::size_t from);
    // After a change of the vertical range: one past the last point inside it.
    void RecomputeDrawingEnd();
    // Clear Chart: no points, the buffer back to its first size.
    void Reset();

    std::size_t Count() const;
    std::size_t Capacity() const;
    std::size_t DrawingEnd() const;
    std::size_t LastDrawn() const;
    std::vector<Point> Points() const;
    void SetVerticalAxis(CAxis* axis) { vertical_ = axis; }

private:
    struct Buffer {
        std::mutex lock;
        std::size_t capacity = kInitialCapacity;
        std::vector<Point> points;  // count = size
    };
    bool InsideRange(double x) const;
    std::shared_ptr<Buffer> buffer_;
    CAxis* vertical_;
    std::size_t first_ = 0;
    std::size_t lastDrawn_ = 0;
    std::size_t drawingEnd_ = 0;
};

// A series of the overlay: drawn dashed from the overlay's data set; never tells the listeners.
class COverlaySeries : public CSeries {
public:
    explicit COverlaySeries(CGraph* graph);
    std::unique_ptr<CSeries> Clone(CGraph* graph) const override;
    bool IsOverlay() const override { return true; }
};

}  // namespace Graph
