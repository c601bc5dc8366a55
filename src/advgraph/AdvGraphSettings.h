#pragma once
// What the Advanced Graph window shows besides the data: its titles and its time range. Kept by
// the main view for the window; the chart options edit them.
#include <array>
#include <cstdint>
#include <string>

namespace advgraph {

struct AdvGraphSettings {
    static constexpr std::size_t kSubTitleCapacity = 127;
    static constexpr int kDefaultZoomMinutes = 20;
    std::string subTitle;
    std::array<std::string, 4> trackTitles;
    // The fixed time range shown when autoScale is off (local calendar seconds).
    std::int64_t xStart = 0;
    std::int64_t xEnd = 0;
    int zoomMinutes = kDefaultZoomMinutes;  // the span shown while following the newest record
    bool autoScale = true;                  // follow the newest record
    friend bool operator==(const AdvGraphSettings&, const AdvGraphSettings&) = default;
};

}  // namespace advgraph
