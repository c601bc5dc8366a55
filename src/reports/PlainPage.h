#pragma once
// A chart page drawn without a window system: the curves of a period on a white page with a grid,
// time running down the page like a well log, each curve scaled to its own range over the page's
// width. Used where no chart control exists (the command line); PNG bytes out.
#include <cstdint>
#include <string>
#include <vector>

#include "reports/ReportStatistics.h"

namespace reports {

struct PlainCurve {
    int column = 0;         // 1-based column of the record
    std::uint32_t rgb = 0;  // 0xRRGGBB
    double min = 0;         // the value at the page's left edge
    double max = 0;         // the value at its right edge (max <= min: found from the period)
};

// Draws the records with from <= time <= to on a width x height page.
std::string RenderPlainPage(const IRecordSource& records, std::int64_t from, std::int64_t to,
                            const std::vector<PlainCurve>& curves, int width, int height);

// Reference curves drawn dashed over the page (10 pixels drawn, 4 skipped along the line): the
// records of an overlay, each placed at its time + shift.
struct PlainOverlay {
    const IRecordSource* records = nullptr;
    std::int64_t shift = 0;
    std::vector<PlainCurve> curves;  // min < max: the range of the live curve it goes with
};
std::string RenderPlainPage(const IRecordSource& records, std::int64_t from, std::int64_t to,
                            const std::vector<PlainCurve>& curves, int width, int height,
                            const PlainOverlay& overlay);

// A picture as PNG: 8-bit RGB rows (width * 3 bytes each).
std::string EncodePng(const std::vector<std::uint8_t>& rgb, int width, int height);

}  // namespace reports
