/*
 * Draws one chart column: the grid clipped to the data rectangle, value labels under it, a title
 * below the ruler, and comment labels with leader lines. Draw takes the column and data rectangles
 * for this track's index from the graph's layout and stores the data rectangle in the axis. It
 * then runs DrawGrid and DrawComments inside a painter state that is saved and clipped to the
 * column. ValueLabelBoxes and PlaceComments only compute geometry, and both return empty when the
 * index is past the layout's track count.
 */
#include "chart/gui/Track.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "chart/Labels.h"
#include "chart/gui/Graph.h"
#include "chart/gui/Series.h"

namespace Graph {

namespace {

// The one grey that all four default pens share.
const QColor kGridGrey(128, 128, 128);

// Rect keeps edges, while QRect wants a width and a height.
QRect ToQRect(const Rect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// The comparisons are strict, so boxes that only share an edge do not overlap; a comment moved to
// start at another's bottom is then clear of it.
bool Overlap(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

// min and max become both the axis range and its homeMin/homeMax.
CTrack::CTrack(CGraph* g, int i, double min, double max)
    : graph(g), index(i), axis(std::make_unique<CAxis>(g, kHorizontalAxis)) {
    axis->SetRange(min, max);
    axis->homeMin = min;
    axis->homeMax = max;
    InitPens();
}

// The axis is copied, then its owner is pointed at this track's graph rather than the graph of the
// source axis.
CTrack::CTrack(CGraph* g, int i, const CAxis& a) : graph(g), index(i), axis(std::make_unique<CAxis>(a)) {
    axis->owner = g;
    InitPens();
}

// Series, overlay and non-connected lists are not copied, and dirty starts true, so the copy is
// drawn once before it counts as clean.
std::unique_ptr<CTrack> CTrack::Clone(CGraph* g) const {
    auto copy = std::make_unique<CTrack>(g, index, *axis);
    copy->majorPen = majorPen;
    copy->minorPen = minorPen;
    copy->zeroPen = zeroPen;
    copy->framePen = framePen;
    copy->variableNames = variableNames;
    return copy;
}

void CTrack::InitPens() {
    // A flat cap makes the 3-pixel major line end exactly at its endpoints.
    majorPen = QPen(kGridGrey, 3, Qt::SolidLine, Qt::FlatCap);
    // Width 0 is Qt's cosmetic one-pixel pen.
    minorPen = QPen(kGridGrey, 0, Qt::SolidLine);
    zeroPen = QPen(kGridGrey, 0, Qt::DashDotDotLine);
    framePen = QPen(kGridGrey, 0, Qt::SolidLine);
}

void CTrack::SetGridPens(const QColor& majorColor, int majorWidth, const QColor& minorColor, int minorWidth) {
    majorPen = QPen(majorColor, std::max(1, majorWidth), Qt::SolidLine, Qt::FlatCap);
    // A minor width of 0 or 1 both map to the cosmetic width 0, and a major width below 1 becomes
    // 1.
    minorPen = QPen(minorColor, minorWidth <= 1 ? 0 : minorWidth, Qt::SolidLine);
}

bool CTrack::ListsVariable(const std::string& name) const {
    return std::find(variableNames.begin(), variableNames.end(), name) != variableNames.end();
}

std::string CTrack::Title() const {
    const CSeries* first = nullptr;
    bool more = false;
    // The loop stops at the second visible connected series, which is enough to know that ", ...."
    // is needed.
    for (const CSeries* s : series) {
        if (!s->visible || s->IsNonConnected()) continue;
        if (first) {
            more = true;
            break;
        }
        first = s;
    }
    if (first) return first->LegendName() + (more ? ", ...." : "");
    for (const CSeries* s : nonConnected)
        if (s->visible) return s->name;
    return {};
}

void CTrack::Draw(QPainter& painter) {
    const ChartLayout& layout = graph->Layout();
    // Past the layout's track count nothing is drawn and dirty stays set.
    if (index >= layout.tracks) return;
    const Rect& data = layout.data[static_cast<std::size_t>(index)];
    const Rect& column = layout.column[static_cast<std::size_t>(index)];
    // Set on each draw so that ValueToPixel and the ruler work against the current layout.
    axis->rect = data;
    painter.save();
    painter.setClipRect(ToQRect(column));
    DrawGrid(painter, data);

    // The title, centred under the ruler's labels.
    painter.setFont(graph->Font(FontRole::Title));
    painter.setPen(graph->Colors().text);
    // Without a ruler, the title starts right at the data rectangle's bottom.
    const int rulerHeight = axis->ruler ? axis->ruler->height : 0;
    const int titleTop = data.bottom + rulerHeight;
    painter.drawText(QRect(column.left, titleTop, column.Width(), column.bottom - titleTop),
                     Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(Title()));

    DrawComments(painter);
    painter.restore();
    dirty = false;
}

void CTrack::DrawGrid(QPainter& painter, const Rect& data) {
    painter.save();
    painter.setClipRect(ToQRect(data));
    painter.setPen(framePen);
    // One pixel is taken off the width and height so the right and bottom frame lines stay inside
    // the clip, which ends at data.right and data.bottom.
    painter.drawRect(data.left, data.top, data.Width() - 1, data.Height() - 1);

    const CAxis* vertical = graph->VerticalAxis();
    if (vertical && vertical->ruler) {
        for (const Tick& t : vertical->ruler->Ticks()) {
            painter.setPen(t.major ? majorPen : minorPen);
            painter.drawLine(data.left, t.pixel, data.right - 1, t.pixel);
        }
    }
    std::vector<Tick> ticks;
    if (axis->ruler) ticks = axis->ruler->Ticks();
    for (const Tick& t : ticks) {
        // Any tick within 0.1 of zero, such as one at -0.05, is drawn with the dashed zero pen.
        painter.setPen(std::fabs(t.value) <= 0.1 ? zeroPen : minorPen);
        painter.drawLine(t.pixel, data.top, t.pixel, data.bottom - 1);
    }
    // When no tick marks zero, a zero line is drawn anyway at ValueToPixel(0); if that falls
    // outside the data rectangle, the clip hides it.
    if (!HasZeroTick(ticks)) {
        painter.setPen(zeroPen);
        const int x = axis->ValueToPixel(0);
        painter.drawLine(x, data.top, x, data.bottom - 1);
    }
    painter.restore();

    // Value labels under the data rectangle.
    painter.setFont(graph->Font(FontRole::Label));
    painter.setPen(graph->Colors().text);
    for (const LabelBox& label : ValueLabelBoxes()) {
        Qt::Alignment align = Qt::AlignTop;
        align |= label.align == LabelAlign::Left    ? Qt::AlignLeft
                 : label.align == LabelAlign::Right ? Qt::AlignRight
                                                    : Qt::AlignHCenter;
        // Each box is cut to the exact text width, so TextDontClip keeps a glyph from being
        // trimmed at the edge.
        painter.drawText(ToQRect(label.box), align | Qt::TextDontClip, QString::fromStdString(label.text));
    }
}

std::vector<LabelBox> CTrack::ValueLabelBoxes() const {
    std::vector<LabelBox> kept;
    const ChartLayout& layout = graph->Layout();
    if (index >= layout.tracks) return kept;
    const Rect& data = layout.data[static_cast<std::size_t>(index)];
    const QFontMetrics m(graph->Font(FontRole::Label));
    // A space's width, and never less than 2 pixels.
    const int gap = std::max(2, m.horizontalAdvance(QLatin1Char(' ')));
    for (LabelBox label : ValueLabels(*axis, data, *graph)) {
        const int w = m.horizontalAdvance(QString::fromStdString(label.text));
        Rect& b = label.box;
        if (label.align == LabelAlign::Left) {
            b.right = b.left + w;
        } else if (label.align == LabelAlign::Right) {
            b.left = b.right - w;
        } else {
            // For example, a box from 100 to 140 with text 20 wide has its centre at 120 and
            // becomes 110 to 130.
            const int centre = (b.left + b.right) / 2;
            b.left = centre - w / 2;
            b.right = b.left + w;
        }
        // With a kept box from 0 to 30 and a gap of 4, a box starting at 32 is dropped, since 32 <
        // 34.
        const bool crowded = std::any_of(kept.begin(), kept.end(), [&](const LabelBox& k) {
            return b.left < k.box.right + gap && k.box.left < b.right + gap;
        });
        if (!crowded) kept.push_back(std::move(label));
    }
    return kept;
}

std::vector<CTrack::PlacedComment> CTrack::PlaceComments(const std::vector<DataComment>& comments) const {
    std::vector<PlacedComment> placed;
    const CAxis* vertical = graph->VerticalAxis();
    if (!vertical || index >= graph->Layout().tracks) return placed;
    const Rect& data = graph->Layout().data[static_cast<std::size_t>(index)];
    // The height is measured from a string of every letter, which gives a full line height.
    const int h =
        graph->TextExtent(FontRole::Comment, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz").height;
    const bool timeMode = graph->TimeMode();
    for (const DataComment& c : comments) {
        const double key = timeMode ? static_cast<double>(c.time) : c.depth;
        // Comments outside the vertical axis range are skipped.
        if (key < vertical->min || key > vertical->max) continue;
        PlacedComment p;
        p.y = vertical->ValueToPixel(key);
        p.comment = c;
        // The box starts 10 pixels inside the data edge, leaving room for the leader, and is
        // centred on y.
        p.box = Rect{data.left + 10, p.y - h / 2, data.right, p.y - h / 2 + h};
        // Pushed below every label drawn already that it would overlap.
        for (bool moved = true; moved;) {
            moved = false;
            for (const PlacedComment& other : placed) {
                if (Overlap(p.box, other.box)) {
                    p.box.top = other.box.bottom;
                    p.box.bottom = p.box.top + h;
                    moved = true;
                }
            }
        }
        placed.push_back(p);
    }
    return placed;
}

void CTrack::DrawComments(QPainter& painter) {
    const auto placed = PlaceComments(graph->CommentsOf(index));
    if (placed.empty()) return;
    const Rect& data = graph->Layout().data[static_cast<std::size_t>(index)];
    painter.save();
    painter.setFont(graph->Font(FontRole::Comment));
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(graph->Colors().text);
    for (const PlacedComment& p : placed) {
        const int centre = (p.box.top + p.box.bottom) / 2;
        // The leader runs from the comment's own y at the data edge, bends to the box's centre
        // line, and reaches the box's left edge at +10.
        const QPoint leader[] = {{data.left, p.y}, {data.left + 5, centre}, {data.left + 10, centre}};
        painter.drawPolyline(leader, 3);
        painter.drawText(ToQRect(p.box), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QString::fromStdString(p.comment.text));
    }
    painter.restore();
}

}  // namespace Graph
