/*
 * Connects a CTidemarkDriver to the logger over TCP and keeps the latest header and newest record
 * it delivers, for callers that poll WaitHeader and TakeRecord. Start opens the device outside the
 * lock but publishes it in connecting_, so Cancel from another thread can interrupt the connect.
 * Once cancelled_ is set, every later Start and wait returns nothing. The driver's callbacks fill
 * the header and record slots under m_ and notify cv_.
 */
#include "modbus/StravikCollector.h"

#include <chrono>

#include "link/TcpDevice.h"

namespace modbus {

CSensorCalibrationStravikDriver::CSensorCalibrationStravikDriver(const TcpOptions& options)
    : options_(options) {}

CSensorCalibrationStravikDriver::~CSensorCalibrationStravikDriver() {
    Stop();
}

bool CSensorCalibrationStravikDriver::Start(std::string& error) {
    {
        std::lock_guard lock(m_);
        // Cancelled before it began (the acquisition is already stopping), or started before.
        if (cancelled_ || driver_) return false;
    }
    auto device = std::make_unique<CTcpDevice>(options_);
    device->SetConnectTimeout(kConnectTimeoutMs);
    device->SetReceiveTimeout(kReceiveTimeoutMs);
    device->SetQuietTimeoutMessage(true);
    {
        std::lock_guard lock(m_);
        connecting_ = device.get();
    }
    platform::ErrorRecord e;
    // Opened without m_ held, so Cancel can take the lock and cancel this connect while it blocks.
    const bool opened = device->Open(e);
    {
        std::lock_guard lock(m_);
        connecting_ = nullptr;
        // A cancel that came during the connect wins even when the open succeeded; the device is
        // then destroyed with its unique_ptr.
        if (cancelled_) return false;
    }
    if (!opened) {
        error = e.message;
        return false;
    }
    driver_ = std::make_unique<CTidemarkDriver>(this, std::move(device), CTidemarkDriver::kLoggerMode);
    if (!driver_->Start()) {
        error = driver_->GetError().message;
        driver_.reset();
        return false;
    }
    return true;
}

void CSensorCalibrationStravikDriver::Stop() {
    Cancel();
    if (driver_) {
        driver_->Stop();
        driver_.reset();
    }
}

void CSensorCalibrationStravikDriver::Cancel() {
    std::lock_guard lock(m_);
    cancelled_ = true;
    if (connecting_) connecting_->Cancel(1);
    cv_.notify_all();
}

std::optional<JobHeader> CSensorCalibrationStravikDriver::WaitHeader(int timeoutMs) {
    std::unique_lock lock(m_);
    // A header, once received, stays, so later calls return it without waiting.
    cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return header_ || cancelled_; });
    if (cancelled_) return std::nullopt;
    return header_;
}

std::optional<Data> CSensorCalibrationStravikDriver::TakeRecord(int timeoutMs) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return record_ || cancelled_; });
    if (cancelled_) return std::nullopt;
    // Taking the record empties the slot, so the next call waits for a newer one.
    std::optional<Data> out = std::move(record_);
    record_.reset();
    return out;
}

void CSensorCalibrationStravikDriver::OnData(const Data* record) {
    std::lock_guard lock(m_);
    record_ = *record;
    cv_.notify_all();
}

void CSensorCalibrationStravikDriver::OnHeader(JobHeader* header) {
    std::lock_guard lock(m_);
    header_ = *header;
    cv_.notify_all();
}

void CSensorCalibrationStravikDriver::OnStopped(bool) {
    // A lost logger leaves the waits to their time-outs, which name it.
}

}  // namespace modbus
