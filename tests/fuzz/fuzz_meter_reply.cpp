// Bench meters' replies: the gauge's text, the multimeter's answer and the temperature meter's
// 16 bytes. A reading is a finite number, or the reply is refused with a text that quotes it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "calibration/Meter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    double value = 0;
    std::string error;
    if (calibration::ParsePressureReply(text, value, error)) {
        if (!std::isfinite(value) || text.find("PSI") == std::string::npos) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    error.clear();
    if (calibration::ParseCurrentReply(text, value, error)) {
        if (!std::isfinite(value)) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    if (size >= 16) {
        const double t = calibration::DecodeTemperature(data);
        // Two bytes and a carry: at most 1310.71 degrees either way.
        if (!(std::fabs(t) <= 1310.71)) std::abort();
    }
    return 0;
}
