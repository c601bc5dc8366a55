/*
 * Runs the Modbus serial command. It shows the dialog with the current settings and the serial
 * port names found. When the dialog is accepted, StartModbusInput receives the dialog's settings
 * and Connect as its means of attaching a device to the view.
 */
#include "shell/ModbusCommands.h"

#include "app/AppCore.h"
#include "modbus/gui/ModbusInputDlg.h"
#include "platform/Messages.h"
#include "view/gui/TidemarkView.h"

namespace modbus {

CModbusCommands::CModbusCommands(AppCore& app, CTidemarkDoc& doc, platform::IUiHost& ui)
    : ui_(ui), input_(app, doc) {}

void CModbusCommands::OnFromModbusSerial() {
    std::vector<std::string> ports;
    for (const platform::SerialPortInfo& p : ListSerialPorts()) ports.push_back(p.name);
    CModbusInputDlg dlg(input_.Settings(), ports, ui_, view_);
    // Cancelling leaves the settings and the current source untouched.
    if (dlg.exec() != QDialog::Accepted) return;
    input_.StartModbusInput(dlg.Settings(),
                            [this](std::unique_ptr<CDevice> d) { return Connect(std::move(d)); });
}

bool CModbusCommands::Connect(std::unique_ptr<CDevice> device) {
    // Without a view nothing can be connected, so the device is refused.
    if (!view_) return false;
    // A click on the label, or automatic reconnection, opens the slave again with the settings
    // as they are then.
    return view_->ConnectDeviceSource(QString::fromLatin1(kSourceLabel), cmd::kFromModbusSerial,
                                      std::move(device),
                                      [this]() -> std::unique_ptr<CDevice> { return input_.MakeDevice(); });
}

}  // namespace modbus
