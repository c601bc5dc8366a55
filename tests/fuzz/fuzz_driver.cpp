// The logger-link driver over any byte stream, in pieces of any size, as a live logger or as a
// data file (CSV mode): the reader and dispatch threads run as in the program. Nothing may crash
// or hang, every record stays within its bounds, and the driver ends by itself at the end of the
// stream.
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include "FuzzDevice.h"
#include "link/TidemarkDriver.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

class Checker : public IDataHandler {
public:
    void OnData(const Data* record) override { Check(record->count >= 0 && record->count <= kMaxVariables); }
    void OnHeader(JobHeader* header) override { Check(header != nullptr); }
    void OnComment(const std::string&) override {}
    void OnStopped(bool) override {
        std::lock_guard lock(m_);
        stopped_ = true;
        cv_.notify_all();
    }
    void OnError(const std::string&) override {}
    void WaitStopped() {
        std::unique_lock lock(m_);
        // An input of a few kilobytes is read in far less; past this the driver hangs.
        Check(cv_.wait_for(lock, std::chrono::seconds(20), [&] { return stopped_; }));
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool stopped_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte: CSV mode (a data file's header) and the device's piece size.
    const bool csv = data[0] & 1;
    const int piece = (data[0] >> 1) % 64 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    Checker checker;
    auto device = std::make_unique<fuzz::MemoryDevice>(bytes, piece);
    platform::ErrorRecord error;
    device->Open(error);
    CTidemarkDriver driver(&checker, std::move(device), CTidemarkDriver::kLoggerMode);
    driver.SetCsvMode(csv);
    if (!driver.Start()) return 0;
    checker.WaitStopped();
    driver.Stop();
    return 0;
}
