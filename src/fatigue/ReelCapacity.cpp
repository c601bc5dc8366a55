/*
 * Computes a reel's tubing capacity from a fixed table of per-diameter packing factors, and a
 * string's inner volume summed over its segments.
 */
#include "fatigue/ReelCapacity.h"

#include <algorithm>
#include <array>
#include <numbers>
#include <utility>

#include "fatigue/MaterialCatalog.h"

namespace fatigue {

double MaxReelLength(int flangeDiaIn, int coreDiaIn, int widthIn, double odMetres) {
    static const std::array<std::pair<double, double>, 9> kPacking = {{
        {0.03175, 260.4},
        {0.0381, 179.8},
        {0.04445, 133.3},
        {0.0508, 102.3},
        {0.060325, 71.92},
        {0.073025, 49.14},
        {0.08255, 38.42},
        {0.0889, 33.13},
        {0.1143, 20.04},
    }};
    double k = 0;
    for (const auto& [od, factor] : kPacking)
        if (SameDiameter(od, odMetres)) k = factor;
    const double h = (flangeDiaIn - coreDiaIn) * 0.5 - 1.15 * std::min(odMetres, 0.0381);
    // Equal core and flange diameters, for example 50 and 50, give h = −1.15 × min(od, 0.0381),
    // which is below zero, so the result is 0.
    if (h <= 0) return 0;  // no room between core and flange
    const double capacity = (h + coreDiaIn) * h * widthIn * k * 12;
    return capacity < 0 ? 0 : capacity;
}

double StringVolume(const StringDefinition& string) {
    double sum = 0;
    for (const StringSegment& s : string.segments) {
        const double id = string.od - 2 * s.thickness;
        // A wall of half the od or more leaves no bore, so such a segment adds nothing.
        if (id <= 0) continue;
        sum += std::numbers::pi / 4 * id * id * s.length;
    }
    return sum;
}

}  // namespace fatigue
