/*
 * Runs the calibration dialogs and starts the chosen job as the view's source, remembering the
 * job's device and the connection number the document should give it. Running() compares that
 * number with the document's current one, so the raw device pointer is used only while that
 * connection lasts. SetView must come before Start, which refuses without a view, and it reroutes
 * the view's Zero Totals button to OnZeroTotals.
 */
#include "shell/CalibrationCommands.h"

#include <QPushButton>

#include "app/AppCore.h"
#include "app/Config.h"
#include "calibration/CalibrationJob.h"
#include "calibration/gui/CalibrationDialogs.h"
#include "document/TidemarkDoc.h"
#include "platform/Messages.h"
#include "platform/UiHost.h"
#include "view/gui/TidemarkView.h"

CCalibrationCommands::CCalibrationCommands(AppCore& app, CTidemarkDoc& doc, platform::IUiHost& ui,
                                           std::function<modbus::ModbusSettings()> modbusSettings)
    : app_(app), doc_(doc), ui_(ui), modbusSettings_(std::move(modbusSettings)) {}

void CCalibrationCommands::SetView(CTidemarkView* view) {
    view_ = view;
    if (!view_) return;
    if (QPushButton* zero = view_->Button(cmd::kZeroTotals)) {
        // The button asks here first: a running calibration job has no totals to zero.
        QObject::disconnect(zero, &QPushButton::clicked, view_, nullptr);
        connect(zero, &QPushButton::clicked, this, [this] { OnZeroTotals(); });
    }
}

namespace {

std::vector<std::string> PortNames() {
    std::vector<std::string> ports;
    for (const platform::SerialPortInfo& p : ListSerialPorts()) ports.push_back(p.name);
    return ports;
}

}  // namespace

std::unique_ptr<CDevice> CCalibrationCommands::MakeDevice(const calibration::SensorCalibOptions& options) {
    std::unique_ptr<calibration::CSensorCalibrationDevice> device =
        calibration::MakeCalibrationDevice(options, &app_.Profile());
    // The returned unique_ptr owns the device; device_ only borrows it and is checked through
    // Running() before use.
    device_ = device.get();
    // The connection this device is about to get (the document counts them).
    connection_ = doc_.ConnectionId() + 1;
    return device;
}

bool CCalibrationCommands::Start(const calibration::SensorCalibOptions& given, int command) {
    if (!view_) return false;
    calibration::SensorCalibOptions options = given;
    // Works on a copy so the caller's options keep their own log folder; the lambda below captures
    // this copy for reconnections too.
    options.logFolder = app_.Folders().base;
    return calibration::StartCalibrationJob(
        doc_, options, &app_.Profile(), [this, options, command](std::unique_ptr<CDevice> device) {
            device_ = static_cast<calibration::CSensorCalibrationDevice*>(device.get());
            // Same numbering as MakeDevice: if the document's ConnectionId() is 7 now, the job's
            // connection is expected to be 8, and Running() holds only while the id stays 8.
            connection_ = doc_.ConnectionId() + 1;
            // A click on the label, or automatic reconnection, starts the job again the same way.
            auto remake = [this, options]() { return MakeDevice(options); };
            return view_->ConnectDeviceSource(QString::fromLatin1(kSourceLabel), command, std::move(device),
                                              remake);
        });
}

bool CCalibrationCommands::Running() const {
    // A later connection of any other source changes the document's id away from connection_, so
    // this turns false even though device_ still points at the old device.
    return device_ && doc_.IsConnected() && doc_.ConnectionId() == connection_;
}

void CCalibrationCommands::OnLabSensorCalibration() {
    const modbus::ModbusSettings modbusSettings =
        modbusSettings_ ? modbusSettings_() : modbus::ModbusSettings{};
    calibration::CSensorCalibrationDlg dlg(app_.Profile(), modbusSettings, PortNames(), ui_, view_);
    if (dlg.exec() != QDialog::Accepted) return;
    const calibration::SensorCalibOptions& options = dlg.Options();
    // The Modbus inputs chosen here become the document's Modbus settings.
    modbus::ModbusSettings kept = modbusSettings;
    kept.fields = options.modbus.fields;
    if (!options.modbusPort.empty()) kept.comport = options.modbusPort;
    // Written and saved only when the fields or port actually differ; an empty chosen port keeps
    // the stored one.
    if (kept != modbusSettings) {
        modbus::WriteModbusSettings(app_.Configuration(), kept);
        if (!app_.Configuration().SaveConfig())
            ui_.SetStatusText("The Modbus settings could not be saved in the configuration file.");
    }
    Start(options, cmd::kLabSensorCalibration);
}

void CCalibrationCommands::OnPressureSwitchCalibration() {
    calibration::CPressureCalibrationDlg dlg(app_.Profile(), PortNames(), ui_, view_);
    if (dlg.exec() != QDialog::Accepted) return;
    Start(dlg.Options(), cmd::kPressureSwitchCalibration);
}

void CCalibrationCommands::OnZeroTotals() {
    if (!Running()) {
        if (view_) view_->OnZero(false);
        return;
    }
    calibration::CDeadZone dlg(device_->DeadWeightPressure(), ui_, view_);
    if (dlg.exec() != QDialog::Accepted) return;
    // The job may have ended while the dialog was open.
    if (Running()) device_->SetDeadWeightPressure(dlg.Value());
    // The value is kept in the profile even when the job ended meanwhile and the device was not
    // updated.
    if (!calibration::WriteDeadWeightPressure(app_.Profile(), dlg.Value()))
        ui_.SetStatusText("The dead-weight pressure could not be saved.");
}
