#pragma once
// The logger collector: a logger-link driver over TCP whose consumer keeps only the logger's job
// header and its newest data record, for sources that merge the logger's values into their own
// lines (the Modbus master, the calibration jobs). The driver's threads hand both over under the
// collector's lock; the record is a single slot (a newer one replaces an untaken one).
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "link/DataHandler.h"
#include "link/DeviceOptions.h"
#include "link/TidemarkDriver.h"

namespace modbus {

class CSensorCalibrationStravikDriver : public IDataHandler {
public:
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kReceiveTimeoutMs = 10000;

    explicit CSensorCalibrationStravikDriver(const TcpOptions& options);
    ~CSensorCalibrationStravikDriver() override;

    // Connects and starts the driver, once; false with the link's error text (or without one
    // when cancelled).
    bool Start(std::string& error);
    void Stop();

    // The logger's header, waiting up to timeoutMs for it; nothing when none arrived.
    std::optional<JobHeader> WaitHeader(int timeoutMs);
    // The newest record not taken yet, waiting up to timeoutMs for one; nothing when none came.
    std::optional<Data> TakeRecord(int timeoutMs);
    // Wakes the waits and a connection in progress at once (they answer nothing).
    void Cancel();

    void OnData(const Data* record) override;
    void OnHeader(JobHeader* header) override;
    void OnComment(const std::string&) override {}
    void OnStopped(bool) override;
    void OnError(const std::string&) override {}

private:
    TcpOptions options_;
    std::unique_ptr<CTidemarkDriver> driver_;
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<JobHeader> header_;
    std::optional<Data> record_;
    bool cancelled_ = false;
    CDevice* connecting_ = nullptr;  // the device while Start connects it (Cancel wakes it)
};

}  // namespace modbus
