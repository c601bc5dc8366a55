#pragma once
// Small helpers shared by the chart model's tests.
#include <cstdint>
#include <initializer_list>

#include "chart/Ruler.h"
#include "jobdata/Data.h"

namespace charttest {

inline Data Record(std::int64_t time, std::initializer_list<double> values) {
    Data d;
    d.time = time;
    for (double v : values) d.values[static_cast<std::size_t>(d.count++)] = v;
    return d;
}

// Text 8 pixels per character and 14 high in every font.
class FixedMeasure : public Graph::ITextMeasure {
public:
    Graph::Size TextExtent(Graph::FontRole, std::string_view text) const override {
        return {static_cast<int>(text.size()) * 8, 14};
    }
};

}  // namespace charttest
