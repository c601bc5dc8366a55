#pragma once
// The logger-clock step of headless recording. The configuration-protocol client is linked in by
// MakeRecordLoggerClock; until one is available the step reports that it could not be done.
#include <memory>

#include "document/DocumentInterfaces.h"

// The client that sets a logger's clock, or nullptr when this build has none.
std::unique_ptr<ILoggerClock> MakeRecordLoggerClock();
