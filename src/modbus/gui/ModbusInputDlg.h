#pragma once
// "Modbus Input" (dialog 701): the serial port and speed, the slave ID, the register grid
// (CModbusGrid) and the logger to merge in. OK refuses a register number that two rows share.
#include <QDialog>
#include <string>
#include <vector>

#include "modbus/ModbusSettings.h"
#include "platform/UiHost.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace modbus {

inline constexpr int kModbusBaudRates[] = {110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// The grid: a header row and the columns "Acquire", "Variable Name", "Unit", "Modbus Reg #" and
// "Data Type" (relative widths 70, 120, 60, 100, 110).
class CModbusGrid : public QWidget {
    Q_OBJECT
public:
    enum Column : int { kAcquire, kName, kUnit, kRegNo, kType, kColumns };
    explicit CModbusGrid(QWidget* parent = nullptr);
    void SetFields(const std::vector<ModbusField>& fields);
    std::vector<ModbusField> Fields() const;
    QTableWidget* Table() const { return table_; }
    QSpinBox* RegisterBox(int row) const;
    QComboBox* TypeBox(int row) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableWidget* table_;
};

class CModbusInputDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 701;

    // ports: the serial ports present (device paths); the configured one is offered too.
    CModbusInputDlg(const ModbusSettings& settings, std::vector<std::string> ports, platform::IUiHost& ui,
                    QWidget* parent = nullptr);

    // What OK accepted.
    const ModbusSettings& Settings() const { return settings_; }
    void accept() override;

    QComboBox* PortBox() const { return port_; }
    QComboBox* BaudBox() const { return baud_; }
    QSpinBox* SlaveBox() const { return slave_; }
    CModbusGrid* Grid() const { return grid_; }
    QCheckBox* StravikBox() const { return stravik_; }
    QLineEdit* AddressEdit() const { return ip_; }
    QPushButton* ResetButton() const { return reset_; }

private:
    void OnReset();

    ModbusSettings settings_;
    platform::IUiHost& ui_;
    QComboBox* port_;
    QComboBox* baud_;
    QSpinBox* slave_;
    CModbusGrid* grid_;
    QCheckBox* stravik_;
    QLineEdit* ip_;
    QPushButton* reset_;
};

}  // namespace modbus
