// CGraph: moving a series between tracks.
#include <algorithm>

#include "chart/gui/Graph.h"
#include "chart/gui/Series.h"
#include "chart/gui/Track.h"

namespace Graph {

// Moves a series from its current track to the track at `index`, and does nothing when the series
// is null, the index gives no track, or the series is already there. Under the graph lock it
// removes the series from the old track's list and appends it to the new one. The list is chosen
// by the series' kind: non-connected, overlay, or ordinary. Both tracks and the layout are marked
// dirty, and a full repaint is requested once the lock is released.
void CGraph::MoveToTrack(CSeries* s, int index) {
    CTrack* to = Track(index);
    if (!s || !to || s->track == to) return;
    {
        std::unique_lock lock(lock_);
        const auto listOf = [&](CTrack* t) {
            // Every series kind has exactly one list on a track, so the same lambda serves both
            // removal and insertion.
            return s->IsNonConnected() ? &t->nonConnected : s->IsOverlay() ? &t->overlays : &t->series;
        };
        if (CTrack* from = s->track) {
            auto* list = listOf(from);
            list->erase(std::remove(list->begin(), list->end(), s), list->end());
            // The name stays listed where another series of that name still is.
            const bool stillThere = std::any_of(from->series.begin(), from->series.end(),
                                                [&](const CSeries* o) { return o->name == s->name; }) ||
                                    std::any_of(from->nonConnected.begin(), from->nonConnected.end(),
                                                [&](const CSeries* o) { return o->name == s->name; });
            // Overlays are never listed by name, and the name check looks only at the ordinary and
            // non-connected lists, so overlays sharing the name do not keep it listed.
            if (!stillThere && !s->IsOverlay()) {
                auto& names = from->variableNames;
                names.erase(std::remove(names.begin(), names.end(), s->name), names.end());
            }
            from->dirty = true;
        }
        listOf(to)->push_back(s);
        // The name is appended unless the new track's `ListsVariable` already reports it, so a
        // name is never added twice here.
        if (!s->IsOverlay() && !to->ListsVariable(s->name)) to->variableNames.push_back(s->name);
        s->track = to;
        to->dirty = true;
        // The track index of the last non-connected series moved is remembered as the wellbore
        // track.
        if (s->IsNonConnected()) wellboreTrack_ = index;
        layoutDirty_ = true;
    }
    // The lock's scope has ended here, so the repaint request is made without holding the graph
    // lock.
    RequestRepaint(PaintRequest::Full);
}

}  // namespace Graph
