#pragma once
// An operator comment shown in a chart track: the record time (or depth) it belongs to and its text.
#include <cstdint>
#include <string>
#include <tuple>

struct DataComment {
    std::int64_t time = 0;  // seconds since 1970, local wall-clock time
    double depth = 0;
    std::string text;
    friend bool operator==(const DataComment&, const DataComment&) = default;
    // Sorted by time, then depth, then text.
    friend bool operator<(const DataComment& a, const DataComment& b) {
        return std::tie(a.time, a.depth, a.text) < std::tie(b.time, b.depth, b.text);
    }
};
