#include "RecordClock.h"

std::unique_ptr<ILoggerClock> MakeRecordLoggerClock() {
    // The logger's configuration-protocol client is wired in here once it is part of the build.
    return nullptr;
}
