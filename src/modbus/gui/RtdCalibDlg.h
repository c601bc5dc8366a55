#pragma once
// "RTD Board Calibration": a Modbus master on one serial port talking to the sensor-interface
// board. The worker reads the live values once a second and runs the read and write tasks; its
// results reach this window as queued calls. "Sensor Calibration" asks the access code.
#include <QDialog>
#include <QTableWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "modbus/RtdCalibration.h"
#include "platform/SerialPorts.h"

class CSerialDevice;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace platform {
class ProfileStore;
}

namespace modbus::rtd {

// The access-code dialog.
class CSensorUnlockDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSensorUnlockDlg(QWidget* parent = nullptr);
    QString Text() const;

private:
    QLineEdit* edit_;
};

// One table of points: "Calibrate" check box, "Point #", set point, "ADC Value".
class CRTDCalibGrid : public QTableWidget {
    Q_OBJECT
public:
    CRTDCalibGrid(int rows, const QString& valueTitle, QWidget* parent = nullptr);
    void Load(const std::vector<Point>& points);
    // The stored points with the set points the user typed into checked rows taken over on uncheck.
    const std::vector<Point>& Stored() const { return stored_; }
    int CheckedRow() const { return checked_; }
    void SetChecked(int row, bool on);
    void UncheckAll();
    // Shows a captured ADC value in the checked row, the background alternating with each update.
    void ShowCapture(int row, float adc, bool green);
    void MarkCaptureFailed(int row);
    // Whether any row's cells differ from the stored points (as shown, two decimals).
    bool AnyRowDiffers() const;
    void SetGridEnabled(bool on);

signals:
    void rowChecked(int row, bool checked);

private:
    void OnItemChanged(QTableWidgetItem* item);
    bool RowDiffers(int row) const;
    void Paint();
    std::vector<Point> stored_;
    int checked_ = -1;
    bool loading_ = false;
};

class CRtdCalibDlg : public QDialog, private IRtdListener {
    Q_OBJECT
public:
    // ports: the serial-port list (the fallback names when none is found); profile keeps the
    // chosen port ("RTDCalib", "SerialPort"), may be null; accessCode: the configured code the
    // user must type before a write, which also unlocks the board.
    CRtdCalibDlg(platform::IUiHost& ui, std::vector<platform::SerialPortInfo> ports,
                 platform::ProfileStore* profile, std::uint16_t accessCode, QWidget* parent = nullptr);
    ~CRtdCalibDlg() override;

    // The access code's source (the dialog by default); nullopt means Cancel.
    void SetAccessCodeSource(std::function<std::optional<QString>()> source) { askCode_ = std::move(source); }
    // The worker's tick (1,000 ms by default); tests use a shorter one.
    void SetPeriodMs(int ms) { periodMs_ = ms; }
    QComboBox* PortList() const { return portList_; }
    // The port to open: a listed one by its shown name, or the typed device ("" when none).
    std::string ChosenPort() const;
    CRTDCalibGrid* PressureGrid() const { return pressure_; }
    CRTDCalibGrid* TemperatureGrid() const { return temperature_; }
    QPushButton* OpenButton() const { return open_; }
    QPushButton* ClosePortButton() const { return closePort_; }
    QPushButton* ReadButton() const { return read_; }
    QPushButton* WritePressureButton() const { return writePressure_; }
    QPushButton* WriteTemperatureButton() const { return writeTemperature_; }
    QLineEdit* LiveBox(int id) const;  // 1203 to 1206

    void OnOpen();
    void OnClosePort();
    void OnRead();
    void OnWrite(TableKind kind);

protected:
    void reject() override;

private:
    // IRtdListener, on the worker thread.
    void OnTaskFailed(int kind, int code, const std::vector<int>& differing) override;
    void OnLiveValues(const BoardClient::Live& live) override;
    void OnLiveFailed() override;
    void OnPointsRead(const std::vector<Point>& pressure, const std::vector<Point>& temperature) override;
    void OnTableWritten(TableKind kind) override;

    void OnRowChecked(TableKind kind, int row, bool checked);
    void SetTaskButtons(bool enabled);
    void StopWorker();

    platform::IUiHost& ui_;
    platform::ProfileStore* profile_;
    std::vector<platform::SerialPortInfo> ports_;
    std::function<std::optional<QString>()> askCode_;
    std::uint16_t accessCode_;
    int periodMs_ = 1000;
    QComboBox* portList_;
    QPushButton* open_;
    QPushButton* closePort_;
    QPushButton* read_;
    QPushButton* writePressure_;
    QPushButton* writeTemperature_;
    CRTDCalibGrid* pressure_;
    CRTDCalibGrid* temperature_;
    QLineEdit* live_[4];
    std::vector<Point> pressurePoints_;
    std::vector<Point> temperaturePoints_;
    int capturePressure_ = -1;
    int captureTemperature_ = -1;
    bool blink_ = false;
    std::unique_ptr<CSerialDevice> line_;
    std::unique_ptr<RtdCalibrationWorker> worker_;
};

}  // namespace modbus::rtd
