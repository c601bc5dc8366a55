#pragma once
// The calibration jobs' dialogs: "Sensor Calibration" (the lab sensor calibration's meters, the
// logger and the Modbus slave), "Pressure Switch Calibration" (the pressure's source and the
// logger) and "Deadweight Pressure" (the dead-weight tester's set pressure while a job runs).
// The port choices are kept in the profile.
#include <QDialog>
#include <array>
#include <string>
#include <vector>

#include "calibration/CalibrationSettings.h"
#include "calibration/SensorCalibration.h"
#include "modbus/ModbusSettings.h"
#include "platform/UiHost.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;
namespace modbus {
class CModbusGrid;
}
namespace platform {
class ProfileStore;
}

namespace calibration {

// The ports the dialogs offer: the system's serial ports, or count fallback names when it has none.
std::vector<std::string> CalibrationPorts(const std::vector<std::string>& system, int fallbackCount);

class CSensorCalibrationDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kFallbackPorts = 10;
    enum Combo { kPressure, kPressureOutput, kTemperatureOutput, kTemperature, kModbus, kCombos };

    CSensorCalibrationDlg(platform::ProfileStore& profile, const modbus::ModbusSettings& modbusSettings,
                          const std::vector<std::string>& ports, platform::IUiHost& ui,
                          QWidget* parent = nullptr);

    void accept() override;
    // What OK accepted: the job's options (the Modbus options with the fifth port at 9600 baud).
    const SensorCalibOptions& Options() const { return options_; }

    QComboBox* PortBox(Combo c) const { return combos_[static_cast<std::size_t>(c)]; }
    QCheckBox* LoggerBox() const { return logger_; }
    QLineEdit* AddressEdit() const { return address_; }
    QCheckBox* ModbusBox() const { return modbus_; }
    QSpinBox* SlaveBox() const { return slave_; }
    modbus::CModbusGrid* Grid() const { return grid_; }

private:
    platform::ProfileStore& profile_;
    platform::IUiHost& ui_;
    modbus::ModbusSettings modbusSettings_;
    SensorCalibOptions options_;
    std::array<QComboBox*, kCombos> combos_{};
    QCheckBox* logger_;
    QLineEdit* address_;
    QCheckBox* modbus_;
    QSpinBox* slave_;
    modbus::CModbusGrid* grid_;
};

class CPressureCalibrationDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kFallbackPorts = 8;

    CPressureCalibrationDlg(platform::ProfileStore& profile, const std::vector<std::string>& ports,
                            platform::IUiHost& ui, QWidget* parent = nullptr);

    void accept() override;
    const SensorCalibOptions& Options() const { return options_; }

    QRadioButton* UseLoggerButton() const { return useLogger_; }
    QRadioButton* UseMeterButton() const { return useMeter_; }
    QComboBox* PortBox() const { return port_; }
    QLineEdit* AddressEdit() const { return address_; }

private:
    platform::ProfileStore& profile_;
    platform::IUiHost& ui_;
    SensorCalibOptions options_;
    QRadioButton* useLogger_;
    QRadioButton* useMeter_;
    QComboBox* port_;
    QLineEdit* address_;
};

// "Deadweight Pressure": one edit "Range:" in psi, read in the user's locale (a decimal point is
// understood too).
class CDeadZone : public QDialog {
    Q_OBJECT
public:
    CDeadZone(double psi, platform::IUiHost& ui, QWidget* parent = nullptr);
    void accept() override;
    double Value() const { return value_; }
    QLineEdit* RangeEdit() const { return range_; }

private:
    platform::IUiHost& ui_;
    double value_;
    QLineEdit* range_;
};

}  // namespace calibration
