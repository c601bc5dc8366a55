#pragma once
// Whoever wants the raw items of the WITS0 frames a source receives (the Modbus register server).
// Called on the receiving thread with each complete frame's item lines (views that end with the
// call); must not block for long.
#include <string_view>
#include <vector>

namespace wits {

class IWitsItemSink {
public:
    virtual ~IWitsItemSink() = default;
    // source: 0 for the serial input, the source's position for a network source.
    virtual void OnWitsFrame(int source, const std::vector<std::string_view>& itemLines) = 0;
};

}  // namespace wits
