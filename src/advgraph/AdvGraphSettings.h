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

// The time range shown: the last zoom minutes up to the newest record while following (or the
// fixed range when not), an end not after the start widened to start + 60 s.
struct TimeRange {
    double from = 0;
    double to = 0;
};
TimeRange ShownRange(const AdvGraphSettings& s, std::int64_t newest);

}  // namespace advgraph
