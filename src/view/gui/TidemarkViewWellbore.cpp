// CTidemarkView: the wellbore plot. Eleven point series, one per completion component, stand on
// the zero line of the configured track at the depths the document read from the wellbore file.
#include <algorithm>

#include "chart/gui/MarkerShapes.h"
#include "view/gui/TidemarkView.h"

namespace {

struct ComponentLook {
    int marker;
    QColor color;
};

// By component index (kWellboreNames).
const std::array<ComponentLook, kWellboreComponentCount> kLooks = {{
    {Graph::kMarkerCollar, QColor(255, 0, 155)},           // collar
    {Graph::kMarkerCross, QColor(255, 0, 155)},            // cross over
    {Graph::kMarkerSlidingSideDoor, QColor(255, 0, 0)},    // gas lift mandrel
    {Graph::kMarkerValve, QColor(255, 0, 155)},            // valve
    {Graph::kMarkerValve, QColor(255, 0, 0)},              // safety valve
    {Graph::kMarkerNipple, QColor(255, 0, 0)},             // nipple
    {Graph::kMarkerNipple, QColor(0, 0, 0)},               // landing nipple
    {Graph::kMarkerNipple, QColor(0, 255, 0)},             // ported nipple
    {Graph::kMarkerRectangle, QColor(0, 0, 0)},            // production packer
    {Graph::kMarkerSlidingSideDoor, QColor(255, 0, 155)},  // sliding side door
    {Graph::kMarkerVenturi, QColor(0, 0, 0)},              // wireline entry guide
}};

}  // namespace

void CTidemarkView::CreateWellboreSeries() {
    wellbore_.fill(nullptr);
    if (!graph_ || graph_->TrackCount() == 0) return;
    const WellboreSettings& settings = app_.Wellbore();
    const int track = std::clamp(settings.trackNumber - 1, 0, graph_->TrackCount() - 1);
    graph_->Track(track)->variableNames.push_back("Wellbore");
    for (std::size_t i = 0; i < kLooks.size(); ++i) {
        auto s = std::make_unique<Graph::CNonConnectedSeries>(graph_, graph_->VerticalAxis());
        s->SetColor(kLooks[i].color);
        s->SetMarker(kLooks[i].marker);
        if (!settings.visible) s->SetVisible(false);
        Graph::CNonConnectedSeries* raw = s.get();
        if (graph_->AddNonConnectedSeries(std::move(s))) wellbore_[i] = raw;
    }
}

void CTidemarkView::RefillWellboreSeries() {
    if (!graph_) return;
    const WellboreDepthLists depths = doc_.WellboreDepths();
    for (std::size_t i = 0; i < wellbore_.size(); ++i) {
        Graph::CNonConnectedSeries* s = wellbore_[i];
        if (!s) continue;
        s->Reset();
        for (double d : depths[i]) s->Append(d, 0);
    }
    graph_->RequestRepaint(Graph::PaintRequest::Full);
    graph_->update();
}
