/*
 * Keeps the document's Modbus settings in step with the configuration: the constructor reads them
 * and registers a reader that rereads modbus/serial for each new document, and StartModbusInput
 * saves the dialog's settings before it connects a device built from them.
 */
#include "modbus/ModbusInput.h"

#include "app/AppCore.h"
#include "app/Config.h"
#include "document/TidemarkDoc.h"

namespace modbus {

ModbusInput::ModbusInput(AppCore& app, CTidemarkDoc& doc) : app_(app), doc_(doc) {
    settings_ = ReadModbusSettings(app_.Configuration());
    doc_.SetSectionReader(CTidemarkDoc::LaterSection::kModbusSerial, [this](const Config& config) {
        // The slave ID is not in the file: it stays as the user last chose it.
        const int slave = settings_.slaveId;
        settings_ = ReadModbusSettings(config);
        settings_.slaveId = slave;
    });
}

ModbusInput::~ModbusInput() {
    // Clears the reader, because the registered lambda holds this object.
    doc_.SetSectionReader(CTidemarkDoc::LaterSection::kModbusSerial, nullptr);
}

bool ModbusInput::StartModbusInput(const ModbusSettings& settings, const Connect& connect) {
    settings_ = settings;
    WriteModbusSettings(app_.Configuration(), settings_);
    bool ok = app_.Configuration().SaveConfig();
    if (doc_.IsConnected()) return ok;
    if (settings_.stravik) app_.SetLoggerAddress(settings_.ip + ":" + std::to_string(settings_.port));
    // connect runs even when saving failed; the save result only decides the value returned.
    return connect(MakeDevice()) && ok;
}

}  // namespace modbus
