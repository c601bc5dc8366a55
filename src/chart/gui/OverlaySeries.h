#pragma once
// The chart's side of an overlay load: the dashed series made from the overlay's header, and the
// sink that puts the loader's records into the overlay's data set (bunch B).
//
// Threads: the sink runs on the loader's thread. Series are added under the graph lock and the
// data set's writer gate (CGraph::AddOverlaySeries), records through the gate (AppendRecord), so
// painters of the GUI thread and the loader never meet inside bunch B. A header then narrows bunch B
// to the overlay's columns (COverlayBunchSink). The curve settings are a
// copy taken on the GUI thread before the load; defaults made for unknown variables are handed
// back (CreatedDefaults) for the GUI thread to store.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "app/CurveSettings.h"
#include "chart/OverlayBunchSink.h"
#include "document/OverlayReader.h"

namespace Graph {

class CGraph;

// Makes a COverlaySeries for each variable k of the header (at most 32) for which the chart has
// no overlay series at position k yet: colour and width from the variable's overlay settings,
// placed in the first track that lists the name, else in the configured track (the last track
// for -1 or one beyond the last), bound to bunch B, visible as configured. A variable without
// settings gets defaults (colour of position k, visible, track min(k, 3)), added to `curves` and
// to `created`.
void ApplyOverlayHeader(CGraph& graph, const JobHeader& header, CurveSettingsMap& curves,
                        CurveSettingsMap* created = nullptr);

// Records go to bunch B in batches (COverlayBunchSink); Refused() counts what it refused.
class COverlayChartSink : public COverlayBunchSink {
public:
    COverlayChartSink(CGraph& graph, CurveSettingsMap curves);
    void OnOverlayHeader(const JobHeader& header) override;

    CurveSettingsMap CreatedDefaults() const;

protected:
    CSeriesBunch* Target() override;

private:
    CGraph& graph_;
    CurveSettingsMap curves_;
    mutable std::mutex m_;
    CurveSettingsMap created_;
};

}  // namespace Graph
