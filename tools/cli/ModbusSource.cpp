// modbus:DEVICE sources: a Modbus RTU slave read with the Modbus settings of the configuration
// (HELMSCOPE_HOME, set by --home), on DEVICE instead of the configured port when DEVICE is given.
#include "ModbusSource.h"

#include "app/AppCore.h"
#include "modbus/ModbusDevice.h"
#include "platform/ScriptedUiHost.h"

bool MakeModbusSource(const std::string& port, std::unique_ptr<CDevice>& out, std::string& error) {
    platform::ScriptedUiHost ui(platform::MsgAnswer::Ok, stderr);
    AppCore app(ui);
    app.Start();
    modbus::ModbusSettings settings = modbus::ReadModbusSettings(app.Configuration());
    if (!port.empty()) settings.comport = port;
    if (settings.comport.empty()) {
        error = "a Modbus source is modbus:DEVICE (or a port in the configuration's modbus/serial)";
        return false;
    }
    out = std::make_unique<modbus::CModbusDevice>(settings);
    return true;
}
