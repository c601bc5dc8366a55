#pragma once
// The Tools menu's calibration jobs ("Lab Sensor Calibration...", "Pressure Switch Calibration...")
// and "Zero Totals" while one runs, which then sets the dead-weight tester's pressure instead of
// zeroing the logger's totals.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

#include "calibration/SensorCalibration.h"
#include "modbus/ModbusSettings.h"

class AppCore;
class CTidemarkDoc;
class CTidemarkView;
namespace platform {
class IUiHost;
}

class CCalibrationCommands : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSourceLabel = "Sensor";

    // modbusSettings gives the document's Modbus settings (the dialog's grid starts from them).
    CCalibrationCommands(AppCore& app, CTidemarkDoc& doc, platform::IUiHost& ui,
                         std::function<modbus::ModbusSettings()> modbusSettings);

    // The view whose source label shows the job and whose "Zero Totals" button this takes over.
    void SetView(CTidemarkView* view);

    void OnLabSensorCalibration();
    void OnPressureSwitchCalibration();
    // "Zero Totals": the dead-weight dialog while a calibration job runs, else the view's own.
    void OnZeroTotals();

    // Starts a job with options as the view's source; true when connected.
    bool Start(const calibration::SensorCalibOptions& options, int command);
    // Whether the current source is a calibration job started here.
    bool Running() const;
    calibration::CSensorCalibrationDevice* RunningDevice() const { return Running() ? device_ : nullptr; }

private:
    std::unique_ptr<CDevice> MakeDevice(const calibration::SensorCalibOptions& options);

    AppCore& app_;
    CTidemarkDoc& doc_;
    platform::IUiHost& ui_;
    std::function<modbus::ModbusSettings()> modbusSettings_;
    CTidemarkView* view_ = nullptr;
    // The device of the connection numbered connection_; the driver owns it while that
    // connection lasts (both change only on the GUI thread).
    calibration::CSensorCalibrationDevice* device_ = nullptr;
    std::int64_t connection_ = -1;
};
