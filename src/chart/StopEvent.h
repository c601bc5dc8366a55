#pragma once
// The process-wide stop event: set once when the application shuts down, it ends every wait of
// the chart (the data sets' readers-writer gates), so no thread stays blocked on a painter or a
// writer that will never come back.
#include "platform/Event.h"

namespace Graph {

platform::Event& ProcessStopEvent();

}  // namespace Graph
