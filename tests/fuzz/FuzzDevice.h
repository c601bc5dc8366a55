#pragma once
// A device over bytes in memory for the fuzz targets: reads hand out at most `piece` bytes at a
// time (so a line end may fall between two reads), then the end of the data.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "link/Device.h"
#include "link/DeviceOptions.h"

namespace fuzz {

class MemoryDevice : public CDevice {
public:
    MemoryDevice(std::string_view bytes, int piece) : CDevice(TcpOptions()), bytes_(bytes), piece_(piece) {}
    bool Open(platform::ErrorRecord&) override {
        state_ = kOpen;
        return true;
    }
    void Close() override { state_ = kClosed; }
    int Read(void* buffer, int length) override {
        if (stopped_) return -2;
        if (at_ >= bytes_.size()) {
            endOfData_ = true;
            SetError(0, "end of data");
            return 0;
        }
        const std::size_t n = std::min(
            {bytes_.size() - at_, static_cast<std::size_t>(length), static_cast<std::size_t>(piece_)});
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<int>(n);
    }
    int Write(const void*, int length) override { return length; }
    void Cancel(int code) override {
        stopped_ = true;
        CDevice::Cancel(code);
    }

private:
    std::string_view bytes_;
    int piece_;
    std::size_t at_ = 0;
    std::atomic<bool> stopped_{false};
};

}  // namespace fuzz
