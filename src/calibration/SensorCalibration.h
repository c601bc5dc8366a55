#pragma once
// The calibration jobs as a data source. A lab sensor calibration reads the bench meters once a
// second and writes, on one time-stamped line, the dead-weight tester's set pressure, the reference
// pressure and temperature, the sensor's two 4-20 mA outputs, the enabled Modbus inputs and the
// logger's own values; a pressure-switch calibration records the pressure and the logger's
// "PresSwitch1".."PresSwitch8" inputs and writes a comment line when a switch trips. Both read
// like a logger (a job header, then data lines), so the ordinary logger-text driver records them.
//
// Threads: Open runs on the caller's thread and only opens local ports (no exchange, no network).
// The first Read, on the driver's reader thread, initialises the meters and connects the logger;
// every further Read waits for the 1 s timer, reads each meter on a short-lived thread of its own
// (all joined before the line is formed) and polls the Modbus slave. Cancel may come from any
// thread and wakes every wait.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "calibration/Meter.h"
#include "jobdata/Data.h"
#include "jobdata/JobHeader.h"
#include "link/Device.h"
#include "link/PendingText.h"
#include "modbus/ModbusSettings.h"
#include "platform/PeriodicTimer.h"

class CSimpleLogFile;
namespace platform {
class ProfileStore;
}
namespace modbus {
class CModbusDevice;
class CSensorCalibrationStravikDriver;
}  // namespace modbus

namespace calibration {

inline constexpr int kLoggerPort = 5000;
inline constexpr const char* kDefaultLoggerAddress = "192.168.0.5";

struct SensorCalibOptions : DeviceOptions {
    std::unique_ptr<DeviceOptions> Clone() const override {
        return std::make_unique<SensorCalibOptions>(*this);
    }

    std::string pressurePort;           // "" : no pressure meter
    std::string pressureOutputPort;     // multimeter on the sensor's pressure output
    std::string temperatureOutputPort;  // multimeter on the sensor's temperature output
    std::string temperaturePort;
    std::string modbusPort;
    std::string loggerAddress = kDefaultLoggerAddress;
    int loggerPort = kLoggerPort;
    bool connectToLogger = false;
    bool pressureSwitchMode = false;  // selects CPressureSwitchCalibDevice
    bool useLoggerPressure = false;   // pressure-switch mode: no pressure meter
    bool useModbus = false;
    modbus::ModbusSettings modbus;
    std::string logFolder;  // base folder of the diagnostic log ("" : no log)
    // The dead-weight pressure to start with instead of the profile's (a run from the command line).
    std::optional<double> deadWeight;
};

class CSensorCalibrationDevice : public CDevice {
public:
    enum Slot {
        kPressureSlot = 0,
        kTemperatureSlot = 1,
        kPressureOutputSlot = 2,
        kTemperatureOutputSlot = 3
    };
    static constexpr int kPeriodMs = 1000;
    static constexpr int kHeaderWaitMs = 5000;
    static constexpr int kRecordWaitMs = 2000;

    // profile holds "SensorCalib"/"DeadPressure" (may be null: 0).
    explicit CSensorCalibrationDevice(const SensorCalibOptions& options,
                                      platform::ProfileStore* profile = nullptr);
    ~CSensorCalibrationDevice() override;

    bool Open(platform::ErrorRecord& out) override;
    void Close() override;
    // The header first, then one data line per second (pieces of at most length bytes).
    int Read(void* buffer, int length) override;
    void Cancel(int code) override;

    virtual double LoadDeadWeightPressure();
    virtual void AppendDeadWeight(std::string& line);
    virtual std::string BuildHeaderText();
    virtual std::string OwnUnit(int i) const;
    virtual std::string OwnName(int i) const;
    // -1 when the logger's header is acceptable, otherwise the index of what is missing.
    virtual int CheckHeader(const JobHeader& loggerHeader) const;

    // "Zero Totals" while the job runs: the next line carries the new value.
    void SetDeadWeightPressure(double psi) { deadWeight_ = psi; }
    double DeadWeightPressure() const { return deadWeight_; }
    const SensorCalibOptions& Options() const { return options_; }
    int OwnVariableCount() const { return ownCount_; }
    // The header as built by the first Read.
    const JobHeader& Header() const { return header_; }
    // The diagnostic log's path ("" when there is none).
    std::string LogPath() const;

protected:
    CSensorCalibrationDevice(const SensorCalibOptions& options, platform::ProfileStore* profile, int slots,
                             int ownCount);
    int Fail(std::int32_t code, const std::string& text);
    void Log(const std::string& text);
    bool ConnectAndBuildHeader();
    // One data line (time, own values, Modbus values, logger values); -2 when stopped.
    int NextLine(std::string& out);
    virtual void AppendOwnValues(std::string& line);

    SensorCalibOptions options_;
    platform::ProfileStore* profile_;
    int slotCount_;
    int ownCount_;
    std::array<std::unique_ptr<CMeter>, 4> meters_;
    std::array<double, 4> values_{};
    std::atomic<double> deadWeight_{0.0};
    std::unique_ptr<modbus::CModbusDevice> modbus_;
    std::unique_ptr<modbus::CSensorCalibrationStravikDriver> logger_;
    std::mutex loggerMutex_;  // Cancel reaches the logger link from other threads
    std::unique_ptr<CSimpleLogFile> log_;
    platform::PeriodicTimer timer_;
    std::atomic<bool> stopped_{false};
    bool headerSent_ = false;
    JobHeader loggerHeader_;
    JobHeader header_;
    std::optional<Data> lastRecord_;  // the logger's record of the latest line
    CPendingText pending_;
};

class CPressureSwitchCalibDevice : public CSensorCalibrationDevice {
public:
    static constexpr int kSwitchCount = 8;

    explicit CPressureSwitchCalibDevice(const SensorCalibOptions& options,
                                        platform::ProfileStore* profile = nullptr);

    int Read(void* buffer, int length) override;
    double LoadDeadWeightPressure() override { return 0; }
    void AppendDeadWeight(std::string&) override {}
    std::string BuildHeaderText() override;
    std::string OwnUnit(int i) const override;
    std::string OwnName(int i) const override;
    int CheckHeader(const JobHeader& loggerHeader) const override;

protected:
    void AppendOwnValues(std::string& line) override;

private:
    std::string comments_;  // comment lines not handed out yet
};

// "PresSwitch%d variable not found. ..." for the switch at index (0 for "PresSwitch1").
std::string MissingSwitchMessage(int index);

// The device for options: the pressure-switch device in pressure-switch mode.
std::unique_ptr<CSensorCalibrationDevice> MakeCalibrationDevice(const SensorCalibOptions& options,
                                                                platform::ProfileStore* profile);

}  // namespace calibration
