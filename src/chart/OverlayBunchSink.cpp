#include "chart/OverlayBunchSink.h"

#include <algorithm>

#include "chart/SeriesBunch.h"

namespace Graph {

void COverlayBunchSink::OnOverlayHeader(const JobHeader& header) {
    if (CSeriesBunch* b = Target()) b->SetWidth(std::max({header.varCount, b->SeriesCount(), 1}));
}

void COverlayBunchSink::OnOverlayRecords(const Data* records, std::size_t count) {
    CSeriesBunch* b = Target();
    std::int64_t first = -1;
    const std::size_t stored = b ? b->AppendRecords(records, count, first) : 0;
    // AppendRecords stores a prefix: everything after the first failure is refused.
    refused_ += count - stored;
}

}  // namespace Graph
