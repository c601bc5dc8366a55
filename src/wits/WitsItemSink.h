#pragma once
// Whoever wants the raw items of the WITS0 frames a source receives (the Modbus register server).
// Called on the receiving thread with each complete frame's item lines (views that end with the
// call); must not block for long.
#include <string>
#include <string_view>
#include <vector>

#include "platform/ErrorRecord.h"

namespace wits {

class IWitsItemSink {
public:
    virtual ~IWitsItemSink() = default;
    // source: 0 for the serial input, the source's position for a network source.
    virtual void OnWitsFrame(int source, const std::vector<std::string_view>& itemLines) = 0;
};

// A sink that serves what it sees on a listening port (the WITS-to-Modbus server): the WITS0
// input starts, moves and stops it as its configuration says, without knowing the protocol.
class IWitsItemServer : public IWitsItemSink {
public:
    // Listens on bindAddress ("ALL" or "": every local address) and port (0: the system chooses).
    virtual platform::ErrorRecord Start(const std::string& bindAddress, int port) = 0;
    virtual void Stop() = 0;
    virtual bool Running() const = 0;
};

}  // namespace wits
