#pragma once
// One column of the chart: its value axis, grid pens, the variables that belong to it and the
// series drawn in it; draws its grid, value labels, title and comments.
#include <QPen>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "chart/Axis.h"
#include "chart/DataComment.h"
#include "chart/Labels.h"

class QPainter;

namespace Graph {

class CGraph;
class CSeries;

class CTrack {
public:
    CTrack(CGraph* graph, int index, double min, double max);
    CTrack(CGraph* graph, int index, const CAxis& axis);
    // A copy for another chart: axis, pens and variable names (no series).
    std::unique_ptr<CTrack> Clone(CGraph* graph) const;

    // Grid, value labels, title and comments into the track's column (clipped to it).
    void Draw(QPainter& painter);
    // The title: the legend name of the first visible series (", ...." when there are more);
    // without one the name of the first visible non-connected series.
    std::string Title() const;
    bool ListsVariable(const std::string& name) const;
    // Major grid (3 pixels) and minor grid (1 pixel) pens from the configuration.
    void SetGridPens(const QColor& majorColor, int majorWidth, const QColor& minorColor, int minorWidth);
    // Where each of the track's comments inside the vertical range is drawn: leader start y and
    // label box, stacked downward so none overlaps another. Each keeps its own copy of the comment:
    // the graph hands its comment lists out by value, so a pointer into one would dangle.
    struct PlacedComment {
        int y = 0;
        Rect box;
        DataComment comment;
    };
    std::vector<PlacedComment> PlaceComments(const std::vector<DataComment>& comments) const;
    // The value labels under the data rectangle as they are drawn: the ruler's first, last and
    // zero labels, each box as wide as the text in the label font. A label that would come closer
    // than a space to one kept before it is left out (kept in the order first, last, zero), so two
    // numbers never run together.
    std::vector<LabelBox> ValueLabelBoxes() const;

    CGraph* graph;
    std::atomic<bool> dirty{true};
    int index = 0;
    QPen majorPen;
    QPen minorPen;
    QPen zeroPen;
    QPen framePen;
    std::unique_ptr<CAxis> axis;
    std::vector<std::string> variableNames;
    std::vector<CSeries*> series;
    std::vector<CSeries*> overlays;
    std::vector<CSeries*> nonConnected;

private:
    void InitPens();
    void DrawGrid(QPainter& painter, const Rect& data);
    void DrawComments(QPainter& painter);
};

}  // namespace Graph
