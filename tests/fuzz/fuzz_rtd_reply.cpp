// A sensor-interface board's reply from any bytes: the first byte chooses how many registers were
// asked for, the rest is the reply. The checks must never crash, never read past the frame, and
// hand back registers only for a read reply of the asked length; the access-code text parser takes
// the same bytes as text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "modbus/RtdBoard.h"

namespace rtd = modbus::rtd;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int count = 1 + data[0] % 62;
    // The frame in a buffer of its own size, so a read past it is caught under ASan.
    const std::vector<std::uint8_t> frame(data + 1, data + size);
    const int framed = rtd::CheckFrame(frame.data(), frame.size());
    Check(framed == 0 || framed == rtd::kOtherSlave || framed == rtd::kCrcError);
    std::vector<std::uint16_t> regs;
    int exception = -1;
    const int r = rtd::CheckReadReply(frame.data(), frame.size(), count, regs, &exception);
    if (r >= 0) {
        Check(r == count && regs.size() == static_cast<std::size_t>(count));
        Check(frame.size() >= static_cast<std::size_t>(5 + 2 * count) && frame[1] == 0x03);
    } else {
        Check(regs.empty());
        Check(r == rtd::kByteCount || r == rtd::kFunction || r == rtd::kException);
        if (r == rtd::kException) Check(exception == frame[2]);
    }
    const int w = rtd::CheckWriteReply(frame.data(), frame.size(), count, &exception);
    Check(w == count || w == rtd::kCountEcho || w == rtd::kFunction || w == rtd::kException ||
          (count < 2 && w >= 0));
    const long long code = rtd::ParseAccessCode(std::string(reinterpret_cast<const char*>(data), size));
    Check(code >= 0);
    return 0;
}
