#include "chart/StopEvent.h"

namespace Graph {

platform::Event& ProcessStopEvent() {
    // Manual reset and never destroyed: threads that outlive main's locals may still wait on it.
    static auto* event = new platform::Event(platform::Event::ResetMode::Manual, false);
    return *event;
}

}  // namespace Graph
