#pragma once
// The one form in which a failure crosses a subsystem boundary: whether something failed, the
// system's or protocol's code, and the text the user is shown.
#include <cstdint>
#include <mutex>
#include <string>

namespace platform {

struct ErrorRecord {
    bool failed = false;
    std::int32_t code = 0;
    std::string message;

    void Set(std::int32_t c, std::string text) {
        failed = true;
        code = c;
        message = std::move(text);
    }
    void Clear() { *this = {}; }
};

// An error record written by one thread and read by others (a device, a driver).
class SharedErrorRecord {
public:
    ErrorRecord Get() const {
        std::lock_guard lock(mutex_);
        return record_;
    }
    void Set(std::int32_t code, std::string text) {
        std::lock_guard lock(mutex_);
        record_.Set(code, std::move(text));
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        record_.Clear();
    }

private:
    mutable std::mutex mutex_;
    ErrorRecord record_;
};

}  // namespace platform
